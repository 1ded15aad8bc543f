// The `C` format modifier's search of a pane's text (find-window's default
// match): the first line that holds a pattern.
//
// Thread-safety: a pure function.
#pragma once

#include <cstdint>
#include <string_view>

namespace zenk::server::format_runtime {

// The number, from 1, of the first line of `text` (lines end with "\n") that
// holds `pattern`: plain text, or a regular expression with `regex`; in any
// case with `ignore_case`. 0 when no line does, the pattern is empty or the
// expression does not compile.
std::uint64_t first_line_holding(std::string_view text, std::string_view pattern, bool regex, bool ignore_case);

}  // namespace zenk::server::format_runtime
