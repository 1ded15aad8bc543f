// StoredCell: how a grid keeps one column of a visible line, in 8 bytes: the
// character (a code point, or the number of a multi-code-point cluster in the
// grid's cluster table), its width, its flags and the number of its style
// (colours, link, attributes) in the grid's style table.
//
// Numbers only mean something in the grid that made the cell; readers turn a
// cell into a GridCell through its grid (Grid::expand). Plain value; safe for
// concurrent use when not shared mutably.
#pragma once

#include <cstdint>

#include "zenk/core/grid/grid_cell.hpp"

namespace zenk::core {

struct StoredCell {
    // bits 0-20: code point or cluster number; bit 21: cluster; bits 22-23:
    // width; bits 24-29: flags (cell_flags).
    static constexpr std::uint32_t kContentMask = 0x1FFFFF;
    static constexpr std::uint32_t kClusterBit = 1u << 21;
    static constexpr unsigned kWidthShift = 22;
    static constexpr unsigned kFlagsShift = 24;
    static constexpr std::uint32_t kFlagsMask = 0x3Fu << kFlagsShift;
    // A pristine blank: " ", width 1, cleared.
    static constexpr std::uint32_t kBlankBits =
        std::uint32_t{' '} | (1u << kWidthShift) | (std::uint32_t{cell_flags::cleared} << kFlagsShift);

    std::uint32_t bits = kBlankBits;
    std::uint32_t style = 0;  // 0 is always the default style

    // A character (a Unicode scalar value; anything else is stored as U+FFFD,
    // and U+0000 as a blank).
    static constexpr StoredCell character(char32_t ch, std::uint8_t width, std::uint32_t style,
                                          std::uint8_t flags = 0) {
        if (ch == 0) ch = ' ';
        if (ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) ch = 0xFFFD;
        return {static_cast<std::uint32_t>(ch) | (std::uint32_t{width & 3u} << kWidthShift) |
                    (std::uint32_t{flags & 0x3Fu} << kFlagsShift),
                style};
    }
    static constexpr StoredCell cluster(std::uint32_t number, std::uint8_t width, std::uint32_t style,
                                        std::uint8_t flags = 0) {
        return {(number & kContentMask) | kClusterBit | (std::uint32_t{width & 3u} << kWidthShift) |
                    (std::uint32_t{flags & 0x3Fu} << kFlagsShift),
                style};
    }
    // A blank as erasing leaves it, in a style whose only colour is a background.
    static constexpr StoredCell blank(std::uint32_t style = 0) { return {kBlankBits, style}; }
    // The padding cell right of a wide character: " ", width 0, its style.
    static constexpr StoredCell padding_for(StoredCell owner) {
        return {std::uint32_t{' '} | (std::uint32_t{cell_flags::padding} << kFlagsShift), owner.style};
    }

    bool is_cluster() const { return (bits & kClusterBit) != 0; }
    char32_t code() const { return bits & kContentMask; }         // when not a cluster
    std::uint32_t cluster_number() const { return bits & kContentMask; }  // when a cluster
    std::uint8_t width() const { return static_cast<std::uint8_t>((bits >> kWidthShift) & 3u); }
    std::uint8_t flags() const { return static_cast<std::uint8_t>((bits >> kFlagsShift) & 0x3Fu); }
    bool is_padding() const { return (bits & (std::uint32_t{cell_flags::padding} << kFlagsShift)) != 0; }
    // Width 1 and not padding.
    bool is_narrow() const {
        constexpr std::uint32_t kMask = (3u << kWidthShift) | (std::uint32_t{cell_flags::padding} << kFlagsShift);
        return (bits & kMask) == (1u << kWidthShift);
    }

    void set_width(std::uint8_t width) {
        bits = (bits & ~(3u << kWidthShift)) | (std::uint32_t{width & 3u} << kWidthShift);
    }
    void set_flags(std::uint8_t flags) {
        bits = (bits & ~kFlagsMask) | (std::uint32_t{flags & 0x3Fu} << kFlagsShift);
    }
    void add_flags(std::uint8_t flags) { bits |= std::uint32_t{flags & 0x3Fu} << kFlagsShift; }
    // The content (character or cluster) of another cell, keeping width, flags and style.
    void set_content(std::uint32_t content_bits) {
        bits = (bits & ~(kContentMask | kClusterBit)) | (content_bits & (kContentMask | kClusterBit));
    }

    // Exactly what a line implies past its stored cells.
    bool is_implied_blank() const { return bits == kBlankBits && style == 0; }
    // " " in the default style, width 1, cleared and not padding; the selected
    // flag (and the unused ones) do not matter.
    bool is_pristine_blank() const {
        constexpr std::uint32_t kMask = kContentMask | kClusterBit | (3u << kWidthShift) |
                                        (std::uint32_t{cell_flags::cleared | cell_flags::padding} << kFlagsShift);
        return style == 0 && (bits & kMask) == kBlankBits;
    }

    friend bool operator==(const StoredCell&, const StoredCell&) = default;
};

static_assert(sizeof(StoredCell) == 8, "visible lines and their copies hold many cells");

}  // namespace zenk::core
