// Shell-style pattern matching for session and window names, environment
// variable patterns and terminal names.
//
// A pattern matches the whole text. "*" matches any run of characters (several
// in a row act as one), "?" exactly one character, "[...]" one character of a
// set ("!" or "^" first negates it, the first member is literal so "]" may be
// it, "x-y" is an inclusive range unless y is "]"; without a closing "]" the
// "[" is literal), "\" makes the next character literal (a trailing "\" is a
// literal backslash); everything else matches itself, case-sensitively. "/"
// and a leading "." are ordinary. Matching works on Unicode characters, not
// bytes, and runs in time proportional to pattern length times text length
// (patterns come from clients, so no backtracking blow-up).
//
// Pure functions; safe for concurrent use.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace zenk::core::glob {

// True when the text, from text_pos on, matches the pattern from pattern_pos on.
// Positions past the end count as the end.
bool fnmatch_from(std::span<const char32_t> pattern, std::span<const char32_t> text,
                  std::size_t pattern_pos, std::size_t text_pos);

// True when the whole UTF-8 text matches the whole UTF-8 pattern. Invalid
// UTF-8 decodes to U+FFFD per maximal invalid subpart (text::to_scalars,
// which also builds the arrays fnmatch_from takes).
bool fnmatch(std::string_view pattern, std::string_view text);

// The Unicode characters of a UTF-8 text, decoded lossily as fnmatch does;
// for callers that match many texts against prebuilt arrays.
std::vector<char32_t> to_chars(std::string_view text);

}  // namespace zenk::core::glob

namespace zenk::core {

inline bool fnmatch(std::string_view pattern, std::string_view text) {
    return glob::fnmatch(pattern, text);
}

}  // namespace zenk::core
