// The format engine: turns a template into text.
//
// Ordinary characters are copied; a `#` opens an escape (`##`, `#,`, `#}`), a one-letter
// alias (`#S` is the session name, ...), a style run copied as written (`#[` to `]`), a
// shell-command reference that produces nothing (`#(` to `)`) or an expansion item (`#{` to
// its matching `}`) whose body may carry modifiers, conditions, comparisons and loops.
// Values come from a `FormatVariables` source. Expansion never fails: unknown variables
// give empty text, unterminated items end the expansion with the text produced so far,
// nesting stops at a depth of 100, and one expansion does a bounded amount of work (at most
// 100,000 nested templates and 4 MiB of templates read and text produced).
//
// Thread-safety: the engine keeps no state between calls; concurrent expansions are safe
// when each has its own `FormatExpandState` and the source may be read concurrently.
#pragma once

#include <cstddef>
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
    // Bytes of templates and variable values read and of text built so far in this
    // expansion, nested ones included. Bounded so that a short template cannot build
    // gigabytes (a substitution that puts a long text in place of every character of
    // another, for example).
    std::size_t bytes = 0;
};

namespace formats {

// Nesting limit: an expansion that would go deeper gives empty text.
inline constexpr std::uint32_t kMaxFormatDepth = 100;

// Work limit of one expansion: once this many nested templates have been expanded, further
// ones give empty text. Real templates stay far below it.
inline constexpr std::uint32_t kMaxFormatExpansions = 100000;

// Byte limit of one expansion: every template it expands and every variable value it uses
// counts its length, and so does every text that a substitution, padding or quoting builds
// (copying a nested result into its parent counts nothing more). The text that reaches the
// limit is cut there, at a character boundary, and everything after it in the expansion
// gives empty text, so no result is longer than the limit. Real templates read and build a
// few kilobytes.
inline constexpr std::size_t kMaxFormatBytes = std::size_t{4} << 20;

// Expands a template. The entry point of every caller.
std::string format_expand1(FormatExpandState& state, std::string_view template_text, const FormatVariables& variables);

// Expands a template with a fresh state.
std::string format_expand(std::string_view template_text, const FormatVariables& variables);

// The text that replaces one expansion item, given its body (between `#{` and `}`).
std::string format_replace(FormatExpandState& state, std::string_view body, const FormatVariables& variables);

// The byte index of the first of `delimiters` that stands outside any nested expansion
// item and is not escaped (`##`, `#,`, `#:`, `#}`), or nothing.
std::optional<std::size_t> format_skip(std::string_view text, std::string_view delimiters);
inline std::optional<std::size_t> format_skip_delimiter(std::string_view text, std::string_view delimiters) {
    return format_skip(text, delimiters);
}

// The truth rule of the format and command languages: true when not empty and not "0".
inline bool format_true(std::string_view text) { return !text.empty() && text != "0"; }

// "1" or "0".
inline std::string bool_value(bool value) { return value ? "1" : "0"; }

}  // namespace formats
}  // namespace zenk::core
