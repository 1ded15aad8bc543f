#include "zenk/core/grid/grid_cell.hpp"

#include "utf8/utf8_codec.hpp"

namespace zenk::core {

void GridCell::encode_non_ascii(char32_t character) { utf8_codec::encode(character, text_); }

}  // namespace zenk::core
