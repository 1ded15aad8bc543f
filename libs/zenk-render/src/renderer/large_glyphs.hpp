// The areas that clock mode and display-panes draw over, and the 5 x 5 block
// glyphs of their large digits.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zenk::core {
struct Session;
struct Pane;
}  // namespace zenk::core

namespace zenk::render {

struct StatusGeometry;

// A pane's rectangle on the client's terminal.
struct PaneArea {
    std::uint16_t column = 0;
    std::uint16_t row = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};

// The pane's area in the session's current window: in a zoomed window only
// the active pane has one, the whole pane area; otherwise the pane's
// rectangle cut to the pane rows.
std::optional<PaneArea> pane_area(const core::Session& session, const StatusGeometry& geometry,
                                  const core::Pane& pane);

inline constexpr std::size_t kGlyphSize = 5;
// Each glyph takes this many columns: its five and a blank one.
inline constexpr std::size_t kGlyphAdvance = 6;

using Glyph = std::array<std::string_view, kGlyphSize>;

// The glyph of 0-9, ':', 'A', 'P' or 'M' ('#' filled, '.' blank); none for
// any other character.
inline const Glyph* large_glyph(char c) {
    static constexpr std::array<Glyph, 14> glyphs{{
        {"#####", "#...#", "#...#", "#...#", "#####"},
        {"....#", "....#", "....#", "....#", "....#"},
        {"#####", "....#", "#####", "#....", "#####"},
        {"#####", "....#", "#####", "....#", "#####"},
        {"#...#", "#...#", "#####", "....#", "....#"},
        {"#####", "#....", "#####", "....#", "#####"},
        {"#####", "#....", "#####", "#...#", "#####"},
        {"#####", "....#", "....#", "....#", "....#"},
        {"#####", "#...#", "#####", "#...#", "#####"},
        {"#####", "#...#", "#####", "....#", "#####"},
        {".....", "..#..", ".....", "..#..", "....."},
        {"#####", "#...#", "#####", "#...#", "#...#"},
        {"#####", "#...#", "#####", "#....", "#...."},
        {"#...#", "##.##", "#.#.#", "#...#", "#...#"},
    }};
    if (c >= '0' && c <= '9') return &glyphs[static_cast<std::size_t>(c - '0')];
    switch (c) {
        case ':': return &glyphs[10];
        case 'A': return &glyphs[11];
        case 'P': return &glyphs[12];
        case 'M': return &glyphs[13];
        default: return nullptr;
    }
}

}  // namespace zenk::render
