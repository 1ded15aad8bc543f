// Unicode White_Space: classification, trimming and splitting.
//
// White_Space is the Unicode property (tab..carriage return, space, U+0085,
// U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000),
// not the C library's isspace, which depends on the locale and misses most
// of these. Texts are UTF-8; invalid bytes are never white space.
//
// Pure functions; safe from any thread.
#pragma once

#include <string_view>
#include <vector>

namespace zenk::text {

bool is_white_space(char32_t c);

std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// The non-empty runs between white space, in order.
std::vector<std::string_view> split_whitespace(std::string_view text);

}  // namespace zenk::text
