// The format engine: turns a template into text.
//
// Ordinary characters are copied; a `#` opens an escape (`##`, `#,`, `#}`), a one-letter
// alias (`#S` is the session name, ...), a style run copied as written (`#[` to `]`), a
// shell-command reference that produces nothing (`#(` to `)`) or an expansion item (`#{` to
// its matching `}`) whose body may carry modifiers, conditions, comparisons and loops.
// Values come from a `FormatVariables` source. Expansion never fails: unknown variables
// give empty text, unterminated items end the expansion with the text produced so far, and
// nesting stops at a depth of 100.
//
// Thread-safety: the engine keeps no state between calls; concurrent expansions are safe
// when each has its own `FormatExpandState` and the source may be read concurrently.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zenk/core/formats/variables.hpp"

namespace zenk::core {

// The state that travels through one top-level expansion and all its nested expansions.
// Start every expansion with the default value (depth 0, expand time off).
struct FormatExpandState {
  // Number of `format_expand1` calls currently active in this expansion.
  std::uint32_t depth = 0;
  // When set, every template is first run through date and time formatting.
  bool expand_time = false;
  // Number of `format_expand1` calls made so far in this expansion. Bounded so that a
  // template that refers to itself more than once per level (which the depth limit alone
  // would let grow as 2^100) ends quickly.
  std::uint32_t expansions = 0;
};

namespace formats {

// Nesting limit: an expansion that would go deeper gives empty text.
inline constexpr std::uint32_t kMaxFormatDepth = 100;

// Work limit of one expansion: once this many nested templates have been expanded, further
// ones give empty text. Real templates stay far below it.
inline constexpr std::uint32_t kMaxFormatExpansions = 100000;

// Expands a template. The entry point of every caller.
std::string format_expand1(FormatExpandState& state, std::string_view template_text,
                           const FormatVariables& variables);

// Expands a template with a fresh state.
std::string format_expand(std::string_view template_text, const FormatVariables& variables);

// The text that replaces one expansion item, given its body (between `#{` and `}`).
std::string format_replace(FormatExpandState& state, std::string_view body,
                           const FormatVariables& variables);

// The byte index of the first of `delimiters` that stands outside any nested expansion
// item and is not escaped (`##`, `#,`, `#:`, `#}`), or nothing.
std::optional<std::size_t> format_skip(std::string_view text, std::string_view delimiters);
inline std::optional<std::size_t> format_skip_delimiter(std::string_view text,
                                                        std::string_view delimiters) {
  return format_skip(text, delimiters);
}

// The truth rule of the format and command languages: true when not empty and not "0".
inline bool format_true(std::string_view text) { return !text.empty() && text != "0"; }

// "1" or "0".
inline std::string bool_value(bool value) { return value ? "1" : "0"; }

}  // namespace formats
}  // namespace zenk::core
