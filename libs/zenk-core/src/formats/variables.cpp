// Built-in variable names, the interface's default answers and the plain pair list.
#include "zenk/core/formats/variables.hpp"

#include <array>
#include <ranges>

namespace zenk::core {

namespace {

// An entry's position is the numeric value of its FormatVariable, because both lookups below cast
// between the two. Reordering or inserting a name here without the same change to the enum would
// give variables the wrong names.
constexpr std::array<std::string_view, 20> kVariableNames = {
    "session_name", "session_windows", "session_attached", "session_width",    "session_height",
    "window_index", "window_id",       "window_name",      "window_raw_flags", "window_panes",
    "window_width", "window_height",   "window_layout",    "window_active",    "window_last_flag",
    "pane_index",   "pane_id",         "pane_active",      "pane_width",       "pane_height",
};

}  // namespace

std::optional<FormatVariable> format_variable_from_name(std::string_view name) {
    for (std::size_t i = 0; i < kVariableNames.size(); ++i) {
        if (kVariableNames[i] == name) return static_cast<FormatVariable>(i);
    }
    return std::nullopt;
}

// A value past the end of the table makes at() throw std::out_of_range instead of reading beyond
// it.
std::string_view format_variable_name(FormatVariable variable) {
    return kVariableNames.at(static_cast<std::size_t>(variable));
}

std::optional<bool> FormatVariables::format_name_exists(std::optional<char>, std::string_view) const {
    return std::nullopt;
}

std::optional<std::string> FormatVariables::format_loop(char, const FormatLoopBody&, bool) const {
    return std::nullopt;
}

std::optional<std::uint64_t> FormatVariables::format_search_content(std::string_view, bool, bool) const {
    return std::nullopt;
}

void FormatValueList::add(std::string name, std::string value) {
    pairs_.emplace_back(std::move(name), std::move(value));
}

std::optional<std::string> FormatValueList::format_value(FormatVariable) const { return std::nullopt; }

// Wraps the pairs in a temporary span so both types share one lookup rule; the result owns its
// string and outlives the wrapper.
std::optional<std::string> FormatValueList::format_value_by_name(std::string_view name) const {
    return FormatValueSpan(pairs_).format_value_by_name(name);
}

std::optional<std::string> FormatValueSpan::format_value(FormatVariable) const { return std::nullopt; }

std::optional<std::string> FormatValueSpan::format_value_by_name(std::string_view name) const {
    // Searched from the back so that the latest pair wins: after adding ("a", "1") and then ("a",
    // "2"), looking up "a" gives "2".
    for (const auto& [key, value] : std::views::reverse(pairs_)) {
        if (key == name) return value;
    }
    return std::nullopt;
}

}  // namespace zenk::core
