// Text transforms applied by format modifiers: quoting, truncation by characters, removal
// of escapes and regular-expression substitution.
//
// Characters are Unicode scalar values of UTF-8 text, never bytes or display columns.
//
// Thread-safety: pure functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zenk::core::formats {

// A backslash before each of |&;<>()$`\"'*?[# =% ; everything else is copied.
std::string shell_quote(std::string_view text);

// Every `#` doubled, so the text is shown literally inside style markup.
std::string style_quote(std::string_view text);

// The first / the last `count` characters; shorter text is returned unchanged.
std::string truncate_left(std::string_view text, std::size_t count);
std::string truncate_right(std::string_view text, std::size_t count);

// Removes the escapes `##`, `#,`, `#:`, `#}` and `#{` at the outer level; text inside
// nested expansion items stays as written.
std::string format_unescape(std::string_view text);

// Whether the regular expression (RE2 syntax) matches somewhere in `text`, ignoring case
// when asked; a pattern that does not compile matches nothing. The `m` comparison with
// the `r` flag.
bool regex_search(std::string_view pattern, std::string_view text, bool ignore_case);

// The `s` modifier: arguments pattern, replacement and optional flags (`i` ignores case).
// Every match of the regular expression is replaced; in the replacement `$N`, `$name`,
// `${N}` and `${name}` insert a capture group (nothing for an unknown one) and `$$` a `$`.
// A pattern that does not compile is replaced literally. Fewer than two arguments leave
// the value unchanged. Building stops soon after the result passes `limit` bytes; the caller
// cuts it.
std::string apply_substitution(std::string_view value, const std::vector<std::string>& arguments,
                               std::size_t limit = static_cast<std::size_t>(-1));

}  // namespace zenk::core::formats
