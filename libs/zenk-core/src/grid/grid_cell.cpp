#include "zenk/core/grid/grid_cell.hpp"

#include "utf8/utf8_codec.hpp"

namespace zenk::core {

GridCell GridCell::from_state(char32_t character, std::uint8_t width, const Pen& pen, std::uint8_t flags) {
    GridCell cell;
    cell.set_char(character);
    cell.fg = pen.fg;
    cell.bg = pen.bg;
    cell.us = pen.us;
    cell.link = pen.link;
    cell.attributes = pen.attributes;
    cell.width = width & 3;
    cell.flags = flags & ~cell_flags::cleared & 0x3F;
    return cell;
}

void GridCell::set_char(char32_t character) {
    std::memset(text_, 0, text_capacity);
    if (character == 0) {
        text_[0] = ' ';  // cell text never holds a NUL byte
        return;
    }
    utf8_codec::encode(character, text_);
}

}  // namespace zenk::core
