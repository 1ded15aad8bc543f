// ESC[row;colH for 0-based screen coordinates, written plus one with the sum
// saturating at 65535.
#pragma once

#include <cstddef>
#include <string>

namespace zenk::render {

inline std::size_t screen_coordinate_plus_one(std::size_t value) { return value >= 65535 ? 65535 : value + 1; }

inline void append_cursor_position(std::string& out, std::size_t row, std::size_t column) {
    out += "\x1b[";
    out += std::to_string(screen_coordinate_plus_one(row));
    out += ';';
    out += std::to_string(screen_coordinate_plus_one(column));
    out += 'H';
}

}  // namespace zenk::render
