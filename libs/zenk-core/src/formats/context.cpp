// FormatContext's answers and the table of variable names the system knows.
#include "zenk/core/formats/context.hpp"

#include <algorithm>
#include <array>
#include <ranges>

#include "zenk/core/session/session.hpp"
#include "zenk/core/window/window.hpp"

namespace zenk::core {

namespace {

std::string decimal(std::uint64_t n) { return std::to_string(n); }

std::string flag(bool b) { return b ? "1" : "0"; }

// Applies f to a field that is set and passes an unset one through as no value. This keeps "not
// known in this context" apart from a known value that happens to be empty, zero or false.
template <typename T, typename F>
std::optional<std::string> map(const std::optional<T>& field, F&& f) {
    if (!field) return std::nullopt;
    return f(*field);
}

// Every variable name the system knows, in byte order (searched by binary search).
constexpr std::array<std::string_view, 192> kKnownNames = {
    "active_window_index",
    "alternate_on",
    "alternate_saved_x",
    "alternate_saved_y",
    "bracket_paste_flag",
    "buffer_created",
    "buffer_full",
    "buffer_mode_format",
    "buffer_name",
    "buffer_sample",
    "buffer_size",
    "client_activity",
    "client_cell_height",
    "client_cell_width",
    "client_control_mode",
    "client_created",
    "client_discarded",
    "client_flags",
    "client_height",
    "client_key_table",
    "client_last_session",
    "client_mode_format",
    "client_name",
    "client_pid",
    "client_prefix",
    "client_readonly",
    "client_session",
    "client_termfeatures",
    "client_termname",
    "client_termtype",
    "client_theme",
    "client_tty",
    "client_uid",
    "client_user",
    "client_utf8",
    "client_width",
    "client_written",
    "config_files",
    "cursor_blinking",
    "cursor_character",
    "cursor_colour",
    "cursor_flag",
    "cursor_shape",
    "cursor_very_visible",
    "cursor_x",
    "cursor_y",
    "history_all_bytes",
    "history_bytes",
    "history_limit",
    "history_size",
    "host",
    "host_short",
    "insert_flag",
    "keypad_cursor_flag",
    "keypad_flag",
    "last_window_index",
    "loop_last_flag",
    "mouse_all_flag",
    "mouse_any_flag",
    "mouse_button_flag",
    "mouse_hyperlink",
    "mouse_line",
    "mouse_pane",
    "mouse_sgr_flag",
    "mouse_standard_flag",
    "mouse_status_line",
    "mouse_status_range",
    "mouse_utf8_flag",
    "mouse_word",
    "mouse_x",
    "mouse_y",
    "next_session_id",
    "origin_flag",
    "pane_active",
    "pane_at_bottom",
    "pane_at_left",
    "pane_at_right",
    "pane_at_top",
    "pane_bg",
    "pane_bottom",
    "pane_current_command",
    "pane_current_path",
    "pane_dead",
    "pane_dead_signal",
    "pane_dead_status",
    "pane_dead_time",
    "pane_fg",
    "pane_flags",
    "pane_floating_flag",
    "pane_format",
    "pane_height",
    "pane_id",
    "pane_in_mode",
    "pane_index",
    "pane_input_off",
    "pane_key_mode",
    "pane_last",
    "pane_left",
    "pane_marked",
    "pane_marked_set",
    "pane_mode",
    "pane_path",
    "pane_pb_progress",
    "pane_pb_state",
    "pane_pid",
    "pane_pipe",
    "pane_pipe_pid",
    "pane_right",
    "pane_search_string",
    "pane_start_command",
    "pane_start_path",
    "pane_synchronized",
    "pane_tabs",
    "pane_title",
    "pane_top",
    "pane_tty",
    "pane_unseen_changes",
    "pane_width",
    "pane_zoomed_flag",
    "pid",
    "scroll_region_lower",
    "scroll_region_upper",
    "server_sessions",
    "session_active",
    "session_activity",
    "session_activity_flag",
    "session_alert",
    "session_alerts",
    "session_attached",
    "session_attached_list",
    "session_bell_flag",
    "session_created",
    "session_format",
    "session_group",
    "session_group_attached",
    "session_group_attached_list",
    "session_group_list",
    "session_group_many_attached",
    "session_group_size",
    "session_grouped",
    "session_id",
    "session_last_attached",
    "session_many_attached",
    "session_marked",
    "session_name",
    "session_path",
    "session_silence_flag",
    "session_stack",
    "session_windows",
    "sixel_support",
    "socket_path",
    "start_time",
    "synchronized_output_flag",
    "tree_mode_format",
    "uid",
    "user",
    "version",
    "window_active",
    "window_active_clients",
    "window_active_clients_list",
    "window_active_sessions",
    "window_active_sessions_list",
    "window_activity",
    "window_activity_flag",
    "window_bell_flag",
    "window_bigger",
    "window_cell_height",
    "window_cell_width",
    "window_end_flag",
    "window_flags",
    "window_format",
    "window_height",
    "window_id",
    "window_index",
    "window_last_flag",
    "window_layout",
    "window_linked",
    "window_linked_sessions",
    "window_linked_sessions_list",
    "window_marked_flag",
    "window_name",
    "window_offset_x",
    "window_offset_y",
    "window_panes",
    "window_raw_flags",
    "window_silence_flag",
    "window_stack_index",
    "window_start_flag",
    "window_visible_layout",
    "window_width",
    "window_zoomed_flag",
    "wrap_flag",
};

}  // namespace

// Begins with a default context and fills in the session part alone; window values have to be
// added with with_window.
FormatContext FormatContext::from_session(const Session& session) { return FormatContext().with_session(session); }

// The builder steps run on a temporary and move it into their result, so calls can be chained
// without copying the context. A named context has to be passed through std::move first.
FormatContext FormatContext::with_session(const Session& session) && {
    // Fetched before the first assignment, so a throw here leaves the fields of this context as
    // they were.
    const Window& active = session.window();  // throws when the active window is missing
    session_name = session.name.str();
    session_windows = session.windows.size();
    // The size reported for a session is that of its active window.
    session_size = TerminalSize{active.width, active.height};
    return std::move(*this);
}

// The index and the active and last flags come from the caller; the rest is read from the window.
// The layout is dumped during this call, so a later change to the window does not show up in the
// context.
FormatContext FormatContext::with_window(std::uint32_t index, const Window& window, bool active, bool last) && {
    window_index = index;
    window_id = window.id;
    window_name = window.name;
    window_panes = window.panes.size();
    window_size = TerminalSize{window.width, window.height};
    window_layout = window.layout_dump();
    window_active = active;
    window_last = last;
    return std::move(*this);
}

// Appends without looking for an earlier entry of the same name. Both stay in the list, and
// format_value_by_name picks the later one.
FormatContext FormatContext::with_named_value(std::string name, std::string value) && {
    named_values.emplace_back(std::move(name), std::move(value));
    return std::move(*this);
}

// Does the same append on a context the caller keeps, and returns a reference to it so that calls
// can be chained.
FormatContext& FormatContext::add_named_value(std::string name, std::string value) {
    named_values.emplace_back(std::move(name), std::move(value));
    return *this;
}

// Turns the field behind a variable into text. No value means the field was not set, which differs
// from empty text; each case keeps that difference by going through map or by testing the fields
// itself.
std::optional<std::string> FormatContext::format_value(FormatVariable variable) const {
    // Width and height are read from one stored size, so the two are either both present or both
    // absent.
    auto cols = [](TerminalSize s) { return decimal(s.cols); };
    auto rows = [](TerminalSize s) { return decimal(s.rows); };
    auto number = [](std::uint64_t n) { return decimal(n); };
    auto text = [](const std::string& s) { return s; };
    switch (variable) {
        case FormatVariable::SessionName: return map(session_name, text);
        case FormatVariable::SessionWindows: return map(session_windows, number);
        case FormatVariable::SessionAttached: return map(session_attached, number);
        case FormatVariable::SessionWidth: return map(session_size, cols);
        case FormatVariable::SessionHeight: return map(session_size, rows);
        case FormatVariable::WindowIndex: return map(window_index, number);
        // Ids are written by their own proto::to_string overload and not as a bare number through
        // decimal.
        case FormatVariable::WindowId: return map(window_id, [](proto::WindowId id) { return proto::to_string(id); });
        case FormatVariable::WindowName: return map(window_name, text);
        case FormatVariable::WindowRawFlags:
            // There is no value just when both flags are unset. If one of them is set, the other
            // counts as false below.
            if (!window_active && !window_last) return std::nullopt;
            // Active is tested first, so a window marked both active and last shows `*`.
            if (window_active.value_or(false)) return "*";
            if (window_last.value_or(false)) return "-";
            // The window is known to be neither, which is a real answer: with active false and
            // last unset the result is empty text, not a missing value.
            return "";
        case FormatVariable::WindowPanes: return map(window_panes, number);
        case FormatVariable::WindowWidth: return map(window_size, cols);
        case FormatVariable::WindowHeight: return map(window_size, rows);
        case FormatVariable::WindowLayout: return map(window_layout, text);
        // A false flag gives the text "0", which is present, while an unset flag gives no value.
        case FormatVariable::WindowActive: return map(window_active, flag);
        case FormatVariable::WindowLastFlag: return map(window_last, flag);
        case FormatVariable::PaneIndex: return map(pane_index, number);
        case FormatVariable::PaneId: return map(pane_id, [](proto::PaneId id) { return proto::to_string(id); });
        case FormatVariable::PaneActive: return map(pane_active, flag);
        case FormatVariable::PaneWidth: return map(pane_size, cols);
        case FormatVariable::PaneHeight: return map(pane_size, rows);
    }
    // Reached for a variable that matches none of the cases above.
    return std::nullopt;
}

// Named values are searched first and from the newest back. After adding x as 1 and then as 2, the
// lookup gives 2. A named value also hides a built-in variable of the same name, even when the
// named value is empty.
std::optional<std::string> FormatContext::format_value_by_name(std::string_view name) const {
    for (const auto& [key, value] : std::views::reverse(named_values)) {
        if (key == name) return value;
    }
    // A name that is recognised but whose field is unset gives nothing, just like an unknown name.
    // To tell the two apart, use is_known_format_variable_name.
    if (auto variable = format_variable_from_name(name)) return format_value(*variable);
    return std::nullopt;
}

namespace formats {

// Answers whether the name exists at all, without asking for a value. Names added to a context
// through its named values are not considered.
bool is_known_format_variable_name(std::string_view name) {
    // Binary search can miss names in an unsorted table, so a name added in the wrong place stops
    // the build. So does an array size larger than the number of names, since the unfilled entries
    // at the end are empty and sort before the rest.
    static_assert(std::ranges::is_sorted(kKnownNames));
    // Either source is enough, so a variable that format_variable_from_name accepts counts as
    // known even if the table lacks it.
    return format_variable_from_name(name).has_value() || std::ranges::binary_search(kKnownNames, name);
}

}  // namespace formats

}  // namespace zenk::core
