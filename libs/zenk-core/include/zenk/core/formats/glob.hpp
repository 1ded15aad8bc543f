// The glob match of the format language's `m` comparison.
//
// Unlike the shell-style matcher used for names (`glob::fnmatch`), a pattern character is
// first compared with the text character as it is: a `*` or `[` that faces the same
// character in the text matches it literally. Only then do `*` (any run), `?` (any one
// character) and `[set]` (with ranges and `!`/`^` negation) act. There is no escape
// character. Characters are Unicode scalar values.
//
// Thread-safety: pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zenk::core::formats {

// Work limit of one match: a pattern and text that would need more steps than this (long
// runs retried after every `*`) count as not matching. Real matches take a few hundred.
inline constexpr std::uint64_t kMaxGlobSteps = 20000000;

// True when the pattern matches the whole text.
bool glob_match(std::string_view pattern, std::string_view text);

// `glob_match`, on lower-cased pattern and text when the first argument contains `i`; with
// `r` in it, a regular-expression search instead (`regex_search`).
bool format_fnmatch(std::string_view pattern, std::string_view text, const std::vector<std::string>& arguments);

}  // namespace zenk::core::formats
