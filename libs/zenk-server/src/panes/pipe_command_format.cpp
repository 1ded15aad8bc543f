/*
 * Expands a pipe-pane command template, quoting the values that the pane's program can set.
 * expand_pipe_pane_command wraps the caller's variables in PipeCommandVariables for the length of
 * one call. Both value lookups there ask the wrapped source first and then quote the answer if the
 * name is on the list below.
 */
#include "panes/pipe_command_format.hpp"

#include <algorithm>
#include <array>

#include "zenk/core/formats/expand.hpp"
#include "zenk/core/formats/transforms.hpp"

namespace zenk::server {

namespace {

// Names are matched exactly. A new variable that the pane's program can influence has to be added
// here, or its value enters the command unquoted.
constexpr std::array<std::string_view, 13> kPaneControlled = {
    "buffer_sample",        "copy_cursor_hyperlink", "copy_cursor_line", "copy_cursor_word",
    "cursor_character",     "mouse_hyperlink",       "mouse_line",       "mouse_word",
    "pane_current_command", "pane_current_path",     "pane_path",        "pane_title",
    "window_name",
};

std::optional<std::string> quoted(std::optional<std::string> value) {
    // An absent value stays absent rather than becoming a quoted empty string, so the caller can
    // still tell the two apart.
    if (!value) return value;
    return quote_pane_value_for_shell(*value);
}

}  // namespace

bool is_pane_controlled_format_variable(std::string_view name) {
    return std::find(kPaneControlled.begin(), kPaneControlled.end(), name) != kPaneControlled.end();
}

std::string quote_pane_value_for_shell(std::string_view value) {
    // Quoting comes first, so that the backslashes added below are not themselves quoted.
    std::string escaped = core::formats::shell_quote(value);
    // A bare line feed would end the command; escaped, the shell drops it.
    std::string out;
    out.reserve(escaped.size());
    for (char c : escaped) {
        if (c == '\n' || c == '\r') out += '\\';
        out += c;
    }
    return out;
}

std::optional<std::string> PipeCommandVariables::format_value(core::FormatVariable variable) const {
    auto value = inner_.format_value(variable);
    // The enum is turned into its name so that both lookups share one list.
    if (is_pane_controlled_format_variable(core::format_variable_name(variable))) return quoted(std::move(value));
    return value;
}

std::optional<std::string> PipeCommandVariables::format_value_by_name(std::string_view name) const {
    auto value = inner_.format_value_by_name(name);
    if (is_pane_controlled_format_variable(name)) return quoted(std::move(value));
    return value;
}

std::optional<bool> PipeCommandVariables::format_name_exists(std::optional<char> kind, std::string_view name) const {
    return inner_.format_name_exists(kind, name);
}

std::string expand_pipe_pane_command(std::string_view command, const core::FormatVariables& variables) {
    return core::formats::format_expand(command, PipeCommandVariables(variables));
}

}  // namespace zenk::server
