// UTF-8 steps the emulator's text modules (style, utf8, vis, grid) need on
// their hot paths: decoding in place over a view (lossy, by the shared text
// conventions of zenk-text) and encoding into a fixed inline buffer, which
// cell text uses so that writing a character never allocates.
//
// Pure functions; safe for concurrent use.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "zenk/text/utf8.hpp"

namespace zenk::core::utf8_codec {

inline constexpr char32_t replacement = 0xFFFD;

// Decodes the character at `pos` and advances `pos` past it (past the maximal
// invalid subpart, giving U+FFFD, when the bytes there do not form one).
inline char32_t decode_next(std::string_view s, std::size_t& pos) {
    std::size_t invalid = 1;
    if (const auto decoded = ::zenk::text::decode_scalar(s, pos, &invalid)) {
        pos += decoded->length;
        return decoded->scalar;
    }
    pos += invalid;
    return replacement;
}

// Writes the UTF-8 form of `cp` (a Unicode scalar value; anything else is
// written as U+FFFD) to `out` and returns its length (1 to 4).
inline std::size_t encode(char32_t cp, char* out) {
    if (cp >= 0xD800 && (cp <= 0xDFFF || cp > 0x10FFFF)) cp = replacement;
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

inline std::size_t encoded_length(char32_t cp) {
    if (cp < 0x80) return 1;
    if (cp < 0x800) return 2;
    if (cp < 0x10000 || cp > 0x10FFFF) return 3;
    return 4;
}

inline std::size_t count_chars(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < s.size(); ++n) decode_next(s, pos);
    return n;
}

}  // namespace zenk::core::utf8_codec
