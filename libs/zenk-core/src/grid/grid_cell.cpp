/*
 * Hands a character to the UTF-8 writer with the cell's text buffer.
 */
#include "zenk/core/grid/grid_cell.hpp"

#include "zenk/text/utf8.hpp"

namespace zenk::core {

void GridCell::encode_non_ascii(char32_t character) { text::write_utf8(character, text_); }

}  // namespace zenk::core
