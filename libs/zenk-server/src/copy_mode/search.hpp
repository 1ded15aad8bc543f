// Copy-mode search: the matches of a text in the whole copy, history
// included, found line by line (a match never spans two lines), and the
// cursor moved from match to match in either direction, wrapping around.
//
// A search ignores case unless its text holds an ASCII capital letter.
// Literal searches compare the lower-case forms; others use a regular
// expression (RE2), compiled once per search. A regular expression that
// does not compile finds nothing and is no error. Empty occurrences are not
// matches.
//
// A move reads lines outward from where it starts and stops at the first
// match, so its cost follows the distance to that match, not the length of
// the history. The number of matches is found only when it is asked for
// (the position indicator shows it), once per search and copy, and stops
// at kMaxSearchMatches (a partial count then).
//
// Thread-safety: none; they change the state they are given.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <optional>
#include <vector>

#include "copy_mode/copy_mode_data.hpp"

namespace zenk::server::copy_search {

inline constexpr std::size_t kMaxSearchMatches = 100'000;

// True when the text holds any of $ ( ) * + . ? [ \ ] ^ { | }.
bool pattern_looks_like_regex(std::string_view text);

// Every match in order, up to the bound (for tests and the kept place).
std::vector<SearchMatch> all_matches(const CopyModeData& d);
// The number of matches, counted on first use.
SearchCount count_matches(const CopyModeData& d);
// The text of the current match, if there is one.
std::optional<std::string> current_match_text(const CopyModeData& d);

// Around a change of the copy (refresh, resize): before it, the current
// match's place among all matches is kept; after it the pattern is matched
// as text exactly when it does not look like a regular expression, and the
// next move goes on from the kept place.
void before_change(CopyModeData& d);
void after_change(CopyModeData& d);

// Makes `pattern` the search and moves to its first match in the direction.
void perform_search(CopyModeData& d, std::string pattern, bool reverse, bool literal);
// To the next match in a direction (after the last comes the first).
void advance_search_match(CopyModeData& d, bool reverse);
// search-again and search-reverse: on in the last search's direction, or
// against it.
void search_again(CopyModeData& d);
void search_reverse(CopyModeData& d);
// The incremental searches, as an incremental prompt drives them: "=text"
// after every change of the text looks for it in the search's direction
// from where the search started; "-text" and "+text" go on to the previous
// or next match; a text without a sign is read as "=text". An empty text
// clears the search and starts a new one from the cursor in the command's
// own direction (`command_reverse`).
void incremental_search(CopyModeData& d, std::string_view argument, bool command_reverse);

}  // namespace zenk::server::copy_search
