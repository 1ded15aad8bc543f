// GridCell: one column of a grid line as readers see it: the character (with
// anything joined to it) as UTF-8, colours, hyperlink number, attributes,
// width and flags. Grids store cells more compactly (StoredCell, FrozenLine)
// and hand them out as GridCells.
//
// The text (at most 21 bytes) is stored inline, padded with NUL bytes, so a
// cell is a 40-byte trivially copyable value that needs no allocation. Cell
// text never holds a NUL byte. Plain value; safe for concurrent use when not
// shared mutably.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>

#include "zenk/core/grid/pen.hpp"
#include "zenk/core/style/attributes.hpp"
#include "zenk/core/style/colour.hpp"

namespace zenk::core {

namespace cell_flags {
inline constexpr std::uint8_t padding = 0x01;   // right half of a wide character
inline constexpr std::uint8_t cleared = 0x02;   // written by an erase or a new line
inline constexpr std::uint8_t selected = 0x10;  // inside the current selection
}  // namespace cell_flags

struct GridCell {
    static constexpr std::size_t text_capacity = 21;

    Colour fg = colour::default_colour;
    Colour bg = colour::default_colour;
    Colour us = colour::default_colour;
    std::uint32_t link = 0;  // hyperlink number, 0 = none
    Attributes attributes = 0;
    std::uint8_t width : 2 = 1;  // 0 for padding, 1, 2, or 3
    std::uint8_t flags : 6 = cell_flags::cleared;

    // A default cell is a pristine blank: " ", default colours, cleared.
    GridCell() = default;

    // A blank cell as erasing leaves it, with background `bg`.
    static GridCell blank(Colour bg) {
        GridCell cell;
        cell.bg = bg;
        return cell;
    }

    // The padding cell to the right of `owner`, a wide character.
    static GridCell padding_for(const GridCell& owner) {
        GridCell cell;
        cell.fg = owner.fg;
        cell.bg = owner.bg;
        cell.us = owner.us;
        cell.link = owner.link;
        cell.attributes = owner.attributes;
        cell.width = 0;
        cell.flags = cell_flags::padding;
        return cell;
    }

    // A printed character with the pen's colours, link and attributes; the
    // cleared flag is never stored by a character.
    static GridCell from_state(char32_t character, std::uint8_t width, const Pen& pen, std::uint8_t flags) {
        GridCell cell;
        cell.set_state(character, width, pen, flags);
        return cell;
    }

    // from_state written in place: the emulator's write path uses this so that
    // no temporary cell is built and copied.
    void set_state(char32_t character, std::uint8_t new_width, const Pen& pen, std::uint8_t new_flags) {
        fg = pen.fg;
        bg = pen.bg;
        us = pen.us;
        link = pen.link;
        attributes = pen.attributes;
        width = new_width & 3;
        flags = new_flags & ~cell_flags::cleared & 0x3F;
        set_char(character);
    }

    std::string_view text() const {
        // Most cells hold one ASCII character.
        if (text_[1] == '\0' && text_[0] != '\0') return {text_, 1};
        const void* end = std::memchr(text_, 0, text_capacity);
        return {text_, end ? static_cast<std::size_t>(static_cast<const char*>(end) - text_) : text_capacity};
    }

    // Replaces the text; false (and nothing changes) when it is longer than 21
    // bytes. Text is cut at a NUL byte.
    bool set_text(std::string_view text) {
        if (text.size() > text_capacity) return false;
        std::memset(text_, 0, text_capacity);
        std::memcpy(text_, text.data(), text.size());
        return true;
    }

    // Replaces the text by one character (U+0000 is stored as a blank).
    void set_char(char32_t character) {
        std::memset(text_, 0, text_capacity);
        if (character >= 0x80) {
            encode_non_ascii(character);
        } else {
            text_[0] = character == 0 ? ' ' : static_cast<char>(character);
        }
    }

    bool is_padding() const { return (flags & cell_flags::padding) != 0; }

    // The same text as `other` (the text is padded with NUL bytes, so equal
    // texts are equal buffers).
    bool same_text(const GridCell& other) const { return std::memcmp(text_, other.text_, text_capacity) == 0; }

    // The colours, link and attributes.
    Pen style() const { return Pen{fg, bg, us, link, attributes}; }
    void set_style(const Pen& pen) {
        fg = pen.fg;
        bg = pen.bg;
        us = pen.us;
        link = pen.link;
        attributes = pen.attributes;
    }

    // Text " ", default colours, no link, no attributes, width 1, cleared and
    // not padding (the selected flag does not matter): what reflow and
    // rendering drop from the end of a line.
    bool is_pristine_blank() const {
        return text_[0] == ' ' && text_[1] == 0 && fg == colour::default_colour &&
               bg == colour::default_colour && us == colour::default_colour && link == 0 &&
               attributes == 0 && width == 1 && (flags & cell_flags::cleared) &&
               !(flags & cell_flags::padding);
    }

    friend bool operator==(const GridCell&, const GridCell&) = default;

private:
    void encode_non_ascii(char32_t character);

    char text_[text_capacity] = {' '};
};

static_assert(sizeof(GridCell) == 40, "readers copy cells by the line");

}  // namespace zenk::core
