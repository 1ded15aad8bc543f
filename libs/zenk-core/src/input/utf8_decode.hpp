// Small UTF-8 helpers for the parser: strict decoding of one assembled
// character; lossy decoding of string sequences (one U+FFFD per maximal
// invalid subpart) is zenk-text's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zenk/text/utf8.hpp"

namespace zenk::core::detail {

// The scalar encoded by exactly these bytes, or none when they are not one
// valid UTF-8 character (overlong, surrogate, above U+10FFFF, bad continuation).
inline std::optional<char32_t> decode_utf8_char(const std::uint8_t* b, std::size_t n) {
    char32_t ch;
    char32_t min;
    if (n == 2 && (b[0] & 0xE0) == 0xC0) {
        ch = b[0] & 0x1F;
        min = 0x80;
    } else if (n == 3 && (b[0] & 0xF0) == 0xE0) {
        ch = b[0] & 0x0F;
        min = 0x800;
    } else if (n == 4 && (b[0] & 0xF8) == 0xF0) {
        ch = b[0] & 0x07;
        min = 0x10000;
    } else {
        if (n == 1 && b[0] < 0x80) return b[0];
        return std::nullopt;
    }
    for (std::size_t i = 1; i < n; ++i) {
        if ((b[i] & 0xC0) != 0x80) return std::nullopt;
        ch = (ch << 6) | (b[i] & 0x3F);
    }
    if (ch < min || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return std::nullopt;
    return ch;
}

using text::decode_utf8_lossy;

}  // namespace zenk::core::detail
