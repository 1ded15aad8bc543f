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

// Decodes the valid multi-byte characters at the start of [p, end) into
// out[0 .. limit), stopping at anything else (ASCII, an invalid or incomplete
// character): how many were decoded; p moves past them. Each as
// decode_utf8_char would decode it.
inline std::size_t decode_utf8_run(const std::uint8_t*& p, const std::uint8_t* end, char32_t* out,
                                   std::size_t limit) {
    std::size_t count = 0;
    while (count < limit && p != end) {
        const std::uint8_t b0 = p[0];
        const std::size_t left = static_cast<std::size_t>(end - p);
        char32_t ch;
        if (b0 >= 0xC2 && b0 < 0xE0) {
            if (left < 2 || (p[1] & 0xC0) != 0x80) break;
            ch = (char32_t{b0 & 0x1Fu} << 6) | (p[1] & 0x3Fu);
            p += 2;
        } else if (b0 >= 0xE0 && b0 < 0xF0) {
            if (left < 3 || ((p[1] & 0xC0) | ((p[2] & 0xC0) << 8)) != 0x8080) break;
            ch = (char32_t{b0 & 0x0Fu} << 12) | (char32_t{p[1] & 0x3Fu} << 6) | (p[2] & 0x3Fu);
            if (ch < 0x800 || (ch >= 0xD800 && ch <= 0xDFFF)) break;
            p += 3;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            if (left < 4 || ((p[1] & 0xC0) | ((p[2] & 0xC0) << 8) | ((p[3] & 0xC0) << 16)) != 0x808080) break;
            ch = (char32_t{b0 & 0x07u} << 18) | (char32_t{p[1] & 0x3Fu} << 12) | (char32_t{p[2] & 0x3Fu} << 6) |
                 (p[3] & 0x3Fu);
            if (ch < 0x10000 || ch > 0x10FFFF) break;
            p += 4;
        } else {
            break;
        }
        out[count++] = ch;
    }
    return count;
}

using text::decode_utf8_lossy;

}  // namespace zenk::core::detail
