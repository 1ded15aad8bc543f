// Small UTF-8 helpers for the parser: strict decoding of one assembled
// character and lossy decoding of string sequences (one U+FFFD per maximal
// invalid subpart).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zenk::core::detail {

// The scalar encoded by exactly these bytes, or none when they are not one
// valid UTF-8 character (overlong, surrogate, above U+10FFFF, bad continuation).
std::optional<char32_t> decode_utf8_char(const std::uint8_t* bytes, std::size_t length);

// Appends the UTF-8 encoding of a scalar value.
void append_utf8(std::string& out, char32_t ch);

// Replaces every maximal invalid subpart by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace zenk::core::detail
