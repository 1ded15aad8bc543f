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

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zenk::text {

// The simple (one-character) lower-case mapping; `c` itself if it has none.
char32_t to_lower_simple(char32_t c);

// The full lower-case form of UTF-8 text. Invalid bytes become U+FFFD.
std::string to_lower(std::string_view text);

// Where one character of a text and its lower-case form start.
struct LoweredCharacter {
    std::size_t source = 0;   // byte offset in the text
    std::size_t lowered = 0;  // byte offset in the lower-case form
    friend bool operator==(const LoweredCharacter&, const LoweredCharacter&) = default;
};

// to_lower, also filling `characters` with one entry per character of `text`
// (an invalid subpart counts as one) and a last entry for the two ends, so
// that a range of the lower-case form can be traced back to the text.
std::string to_lower_mapped(std::string_view text, std::vector<LoweredCharacter>& characters);

// Lower-cases A-Z only and leaves every other byte alone: for protocol words,
// host names and keyword matching, where Unicode rules must not apply.
std::string ascii_lower(std::string_view text);

bool is_cased(char32_t c);
bool is_case_ignorable(char32_t c);

}  // namespace zenk::text
