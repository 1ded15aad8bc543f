// Styled format drawing: one line of expanded format text with embedded
// "#[...]" style directives laid out into exactly `width` columns, and the
// bytes that draw it.
//
// Directives choose colours and attributes, alignment (left, centre, right,
// absolute-centre), a scrolling list with a focus and markers shown when the
// list is cut, a fill colour, and ranges that tag columns for the mouse
// (left, right, pane, window, session, user, control). Text that does not fit
// is trimmed bucket by bucket; a list too wide for its space scrolls to keep
// its focus visible. "##" draws "#", and "#[" is a directive unless escaped.
// Expanding "#{...}" happens before; only "#[" is read here.
//
// Pure functions over plain values; safe for concurrent use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zenk/core/style/style.hpp"

namespace zenk::core {
class Utf8Config;
}

namespace zenk::render {

// A compact copy of a style's range: kind and number (pane, window or
// session id, control number; 0 for the others, so user ranges compare equal
// whatever their text).
struct RangeKey {
    core::StyleRange::Kind kind = core::StyleRange::Kind::None;
    std::uint32_t argument = 0;

    static RangeKey of(const core::StyleRange& range);
    friend bool operator==(const RangeKey&, const RangeKey&) = default;
};

// One drawn character: its text (with any zero-width characters that
// followed it), the style it was read in, its range and its width (>= 1).
struct DrawCell {
    std::string text;
    core::Style style;
    RangeKey range;
    std::uint8_t width = 1;
};

// One column of a laid-out line: the head of a character, a column emptied
// when a later bucket overwrote part of a wide character, or the second or
// later column of a wide character (pointing at its head).
struct CanvasCell {
    enum class Kind : std::uint8_t { Drawn, Empty, Continuation };
    Kind kind = Kind::Empty;
    DrawCell cell;           // Drawn
    std::size_t head = 0;    // Continuation
};

// Columns `first` to `last` (inclusive) carry the range.
struct FormatRange {
    core::StyleRange::Kind kind = core::StyleRange::Kind::Left;  // never None
    std::uint32_t argument = 0;
    std::uint16_t first = 0;
    std::uint16_t last = 0;
    std::uint8_t end_exclusive = 0;  // always 0: `last` belongs to the range

    friend bool operator==(const FormatRange&, const FormatRange&) = default;
};

struct FormattedLine {
    std::vector<CanvasCell> cells;  // exactly `width`
    std::vector<FormatRange> ranges;
    std::size_t width = 0;
    // The style of the line's blank columns: the base style with the line's
    // fill colour. Empty columns are drawn as a space in it, so a drawn line
    // always covers its width.
    core::Style blank_style;

    // Without the first column when it holds a lone ASCII space.
    FormattedLine trim_leading_ascii_space() const;

    // The characters as drawn (continuations add nothing, empty columns a
    // space).
    std::string text() const;
};

// Parses and lays out one line; a width of 0 gives an empty line.
FormattedLine format_draw_line(std::string_view text, const core::Style& base, std::size_t width,
                               const core::Utf8Config& utf8);

// Appends the bytes that draw the line with its first column at screen column
// x, row y (0-based); nothing for a line of width 0.
void render_formatted_line(std::string& out, std::uint16_t x, std::uint16_t y, const FormattedLine& line);

// The text cut to what draws in `max_width` columns: style directives
// ("#[...]") take no columns and are kept whole, "##" draws one "#".
std::string truncate_markup_to_width(std::string_view text, std::size_t max_width, const core::Utf8Config& utf8);

// The width of everything the text draws (markers and after-list text
// included), before any layout.
std::size_t format_draw_content_width(std::string_view text, const core::Style& base,
                                      const core::Utf8Config& utf8);

}  // namespace zenk::render
