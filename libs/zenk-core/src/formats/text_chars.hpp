// Character helpers for the format language's UTF-8 text (internal).
//
// Texts reaching the engine are valid UTF-8; a stray byte is treated as one character so
// that malformed input never reads out of bounds.
#pragma once

#include <cstddef>
#include <string_view>

namespace zenk::core::formats::detail {

// Length in bytes of the character that starts at `text[pos]`.
inline std::size_t char_length(std::string_view text, std::size_t pos) {
    auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (pos + len > text.size()) return 1;
    for (std::size_t i = 1; i < len; ++i) {
        if ((static_cast<unsigned char>(text[pos + i]) & 0xC0) != 0x80) return 1;
    }
    return len;
}

inline std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); pos += char_length(text, pos)) ++count;
    return count;
}

}  // namespace zenk::core::formats::detail
