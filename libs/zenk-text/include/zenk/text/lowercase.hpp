// Full Unicode lower-casing.
//
// Follows the Unicode default case conversion: the simple mapping of every
// character, the unconditional multi-character mappings (U+0130 becomes
// "i" + U+0307), and the one context rule that is not language-specific:
// capital sigma becomes final sigma at the end of a word. Tables are
// generated from the Unicode Character Database (tools/).
//
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace zenk::text {

// The simple (one-character) lower-case mapping; `c` itself if it has none.
char32_t to_lower_simple(char32_t c);

// The full lower-case form of UTF-8 text. Invalid bytes become U+FFFD.
std::string to_lower(std::string_view text);

// Lower-cases A-Z only and leaves every other byte alone: for protocol words,
// host names and keyword matching, where Unicode rules must not apply.
std::string ascii_lower(std::string_view text);

bool is_cased(char32_t c);
bool is_case_ignorable(char32_t c);

}  // namespace zenk::text
