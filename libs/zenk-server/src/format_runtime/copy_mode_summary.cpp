/*
 * Answers copy-mode format variables from a summary through one table that pairs each name with a
 * small function. Both lookups binary-search that table, so its name order is what makes them
 * correct. A function may itself give nothing when the summary lacks the part, as with a selection
 * that doesn't exist.
 */
#include "format_runtime/copy_mode_summary.hpp"

#include <algorithm>
#include <array>

namespace zenk::server {

namespace {

using Value = std::optional<std::string>;

std::string flag(bool value) { return value ? "1" : "0"; }

std::string_view mode_name(CopySelectionMode mode) {
    switch (mode) {
        case CopySelectionMode::Character: return "char";
        case CopySelectionMode::Word: return "word";
        case CopySelectionMode::Line: return "line";
    }
    // Reached only by a value outside the enumeration; it reads as character mode.
    return "char";
}

// `x` chooses the column, otherwise the line. A missing position gives no value rather than 0,
// which would look like a real coordinate.
Value coordinate(const std::optional<CopyPosition>& position, bool x) {
    if (!position) return std::nullopt;
    return x ? std::to_string(position->x) : std::to_string(position->line);
}

// The functions capture nothing, so they convert to plain pointers and the table can be built at
// compile time.
struct CopyVariable {
    std::string_view name;
    Value (*value)(const CopyModeSummary&);
};

// Sorted by name.
constexpr std::array<CopyVariable, 21> kCopyVariables{{
    {"copy_cursor_hyperlink", [](const CopyModeSummary& s) -> Value { return s.cursor_hyperlink.value_or(std::string()); }},
    {"copy_cursor_line", [](const CopyModeSummary& s) -> Value { return s.cursor_line_text; }},
    {"copy_cursor_word", [](const CopyModeSummary& s) -> Value { return s.cursor_word; }},
    {"copy_cursor_x", [](const CopyModeSummary& s) -> Value { return std::to_string(s.cursor_x); }},
    {"copy_cursor_y", [](const CopyModeSummary& s) -> Value { return std::to_string(s.cursor_line); }},
    {"pane_search_string", [](const CopyModeSummary& s) -> Value { return s.search_pattern; }},
    {"rectangle_toggle", [](const CopyModeSummary& s) -> Value { return flag(s.rectangle); }},
    {"scroll_position", [](const CopyModeSummary& s) -> Value { return std::to_string(s.scroll_position); }},
    {"search_count", [](const CopyModeSummary& s) -> Value { return std::to_string(s.search_count); }},
    {"search_count_partial", [](const CopyModeSummary& s) -> Value { return flag(s.search_count_partial); }},
    {"search_match", [](const CopyModeSummary& s) -> Value { return s.search_match; }},
    {"search_present", [](const CopyModeSummary& s) -> Value { return flag(s.search_present); }},
    {"search_timed_out", [](const CopyModeSummary& s) -> Value { return flag(s.search_timed_out); }},
    {"selection_active", [](const CopyModeSummary& s) -> Value { return flag(s.selection_active); }},
    {"selection_end_x", [](const CopyModeSummary& s) { return coordinate(s.selection_end, true); }},
    {"selection_end_y", [](const CopyModeSummary& s) { return coordinate(s.selection_end, false); }},
    {"selection_mode",
     [](const CopyModeSummary& s) -> Value {
         // Without a selection mode there is no value, not the "char" default.
         if (!s.selection_mode) return std::nullopt;
         return std::string(mode_name(*s.selection_mode));
     }},
    {"selection_present", [](const CopyModeSummary& s) -> Value { return flag(s.selection_present); }},
    {"selection_start_x", [](const CopyModeSummary& s) { return coordinate(s.selection_start, true); }},
    {"selection_start_y", [](const CopyModeSummary& s) { return coordinate(s.selection_start, false); }},
    {"top_line_time", [](const CopyModeSummary& s) -> Value { return std::to_string(s.top_line_time); }},
}};

// An entry added out of order fails the build here instead of making some names impossible to
// find.
static_assert(std::ranges::is_sorted(kCopyVariables, {}, &CopyVariable::name));

}  // namespace

std::optional<std::string> copy_mode_variable(const CopyModeSummary& summary, std::string_view name) {
    auto it = std::ranges::lower_bound(kCopyVariables, name, {}, &CopyVariable::name);
    // The search gives the first name not below the one asked for: "copy_cursor_z" lands on
    // "pane_search_string", so the name must still be compared.
    if (it == kCopyVariables.end() || it->name != name) return std::nullopt;
    return it->value(summary);
}

// Needed beside `copy_mode_variable` because that returns nothing both for an unknown name and for
// a known variable without a value. This one tells them apart without a summary.
bool is_copy_mode_variable(std::string_view name) {
    auto it = std::ranges::lower_bound(kCopyVariables, name, {}, &CopyVariable::name);
    return it != kCopyVariables.end() && it->name == name;
}

}  // namespace zenk::server
