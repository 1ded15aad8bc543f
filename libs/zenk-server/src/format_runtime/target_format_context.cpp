/*
 * Turns a target into a format context, and a context into the list of values a command parser
 * gets before it parses. The target is first checked against the live state from session to window
 * to pane, and the first missing level ends the call with an error naming it. Collection then asks
 * a provider for the current file, a fixed set of enum variables and a long list of names, keeping
 * those that have a value. The parser receives the finished list, so parsing works from a snapshot
 * and not from the state.
 */
#include "format_runtime/target_format_context.hpp"

#include <array>

#include "state/server_state.hpp"

namespace zenk::server::format_context {

namespace {

// Every runtime variable a parse may see, in the order they are asked.
constexpr std::array<std::string_view, 192> kRuntimeNames{
    "active_window_index", "alternate_on", "alternate_saved_x", "alternate_saved_y", "bracket_paste_flag",
    "buffer_created", "buffer_full", "buffer_mode_format", "buffer_name", "buffer_sample", "buffer_size",
    "client_activity", "client_cell_height", "client_cell_width", "client_control_mode", "client_created",
    "client_discarded", "client_flags", "client_height", "client_key_table", "client_last_session",
    "client_mode_format", "client_name", "client_pid", "client_prefix", "client_readonly", "client_session",
    "client_termfeatures", "client_termname", "client_termtype", "client_theme", "client_tty", "client_uid",
    "client_user", "client_utf8", "client_width", "client_written", "config_files", "cursor_blinking",
    "cursor_character", "cursor_colour", "cursor_flag", "cursor_shape", "cursor_very_visible", "cursor_x",
    "cursor_y", "history_all_bytes", "history_bytes", "history_limit", "history_size", "host", "host_short",
    "insert_flag", "keypad_cursor_flag", "keypad_flag", "last_window_index", "loop_last_flag", "mouse_all_flag",
    "mouse_any_flag", "mouse_button_flag", "mouse_hyperlink", "mouse_line", "mouse_pane", "mouse_sgr_flag",
    "mouse_standard_flag", "mouse_status_line", "mouse_status_range", "mouse_utf8_flag", "mouse_word", "mouse_x",
    "mouse_y", "next_session_id", "origin_flag", "pane_active", "pane_at_bottom", "pane_at_left", "pane_at_right",
    "pane_at_top", "pane_bg", "pane_bottom", "pane_current_command", "pane_current_path", "pane_dead",
    "pane_dead_signal", "pane_dead_status", "pane_dead_time", "pane_fg", "pane_flags", "pane_floating_flag",
    "pane_format", "pane_height", "pane_id", "pane_in_mode", "pane_index", "pane_input_off", "pane_key_mode",
    "pane_last", "pane_left", "pane_marked", "pane_marked_set", "pane_mode", "pane_path", "pane_pb_progress",
    "pane_pb_state", "pane_pid", "pane_pipe", "pane_pipe_pid", "pane_right", "pane_search_string",
    "pane_start_command", "pane_start_path", "pane_synchronized", "pane_tabs", "pane_title", "pane_top", "pane_tty",
    "pane_unseen_changes", "pane_width", "pane_zoomed_flag", "pid", "scroll_region_lower", "scroll_region_upper",
    "server_sessions", "session_active", "session_activity", "session_activity_flag", "session_alert",
    "session_alerts", "session_attached", "session_attached_list", "session_bell_flag", "session_created",
    "session_format", "session_group", "session_group_attached", "session_group_attached_list", "session_group_list",
    "session_group_many_attached", "session_group_size", "session_grouped", "session_id", "session_last_attached",
    "session_many_attached", "session_marked", "session_name", "session_path", "session_silence_flag",
    "session_stack", "session_windows", "sixel_support", "socket_path", "start_time", "synchronized_output_flag",
    "tree_mode_format", "uid", "user", "version", "window_active", "window_active_clients",
    "window_active_clients_list", "window_active_sessions", "window_active_sessions_list", "window_activity",
    "window_activity_flag", "window_bell_flag", "window_bigger", "window_cell_height", "window_cell_width",
    "window_end_flag", "window_flags", "window_format", "window_height", "window_id", "window_index",
    "window_last_flag", "window_layout", "window_linked", "window_linked_sessions", "window_linked_sessions_list",
    "window_marked_flag", "window_name", "window_offset_x", "window_offset_y", "window_panes", "window_raw_flags",
    "window_silence_flag", "window_stack_index", "window_start_flag", "window_visible_layout", "window_width",
    "window_zoomed_flag", "wrap_flag"
};

// These are asked through the enum and not by name, and their order here is their order in the
// collected list. An entry added here is collected ahead of the runtime names.
constexpr core::FormatVariable kFixedVariables[] = {
    core::FormatVariable::SessionName,    core::FormatVariable::SessionWindows, core::FormatVariable::SessionAttached,
    core::FormatVariable::SessionWidth,   core::FormatVariable::SessionHeight,  core::FormatVariable::WindowIndex,
    core::FormatVariable::WindowId,       core::FormatVariable::WindowName,     core::FormatVariable::WindowRawFlags,
    core::FormatVariable::WindowPanes,    core::FormatVariable::WindowWidth,    core::FormatVariable::WindowHeight,
    core::FormatVariable::WindowLayout,   core::FormatVariable::WindowActive,   core::FormatVariable::WindowLastFlag,
    core::FormatVariable::PaneIndex,      core::FormatVariable::PaneId,         core::FormatVariable::PaneActive,
    core::FormatVariable::PaneWidth,      core::FormatVariable::PaneHeight,
};

// Builds the target text used in error messages: session "work" and window 2 give "work:2". A
// missing pane has its index appended by the caller, as in "work:2.1".
std::string window_text(const proto::SessionName& session, std::uint32_t window) {
    return std::string(session.str()) + ":" + std::to_string(window);
}

}  // namespace

proto::Result<RuntimeFormatContext> format_context_for_target(const ServerState& state, const proto::Target& target,
                                                              std::uint64_t attached, bool read_only,
                                                              std::span<const FormatValuePair> hook_values) {
    const proto::SessionName& name = target.session_name();
    const core::Session* session = state.sessions.session(name);
    // This check runs for each kind of target, and the window and pane checks below rely on it
    // when they dereference the session.
    if (session == nullptr) return std::unexpected(proto::ZenkError::session_not_found(name.str()));
    // A session target matches neither branch and needs no further check here; which window and
    // pane it stands for is left to for_target.
    if (const auto* window_target = std::get_if<proto::WindowTarget>(&target.value)) {
        if (session->window_at(window_target->window_index) == nullptr) {
            return std::unexpected(proto::ZenkError::invalid_target(
                window_text(name, window_target->window_index), "window index does not exist in session"));
        }
    } else if (const auto* pane_target = std::get_if<proto::PaneTarget>(&target.value)) {
        const core::Window* window = session->window_at(pane_target->window_index);
        // The window is tested before its pane, both because the pane lookup needs it and so that
        // the error names the outermost part that is missing, without the pane index.
        if (window == nullptr) {
            return std::unexpected(proto::ZenkError::invalid_target(window_text(name, pane_target->window_index),
                                                                    "window index does not exist in session"));
        }
        if (window->pane(pane_target->pane_index) == nullptr) {
            return std::unexpected(proto::ZenkError::invalid_target(
                window_text(name, pane_target->window_index) + "." + std::to_string(pane_target->pane_index),
                "pane index does not exist in session"));
        }
    }
    // Holds a count for this one session only. It is a local whose address goes into the
    // requester, so it exists only until this function returns: for_target has to take what it
    // needs from it during the call.
    const SessionAttachedCounts counts{{name, attached}};
    return RuntimeFormatContext::for_target(
        state, target, FormatRequester{.attached = &counts, .read_only = read_only, .hook_values = hook_values});
}

std::vector<std::pair<std::string, std::string>> collect_parse_time_values(const core::FormatVariables& provider) {
    std::vector<std::pair<std::string, std::string>> values;
    // Placed first so that the file name leads the list. It is not among the runtime names, so it
    // appears at most once.
    if (auto file = provider.format_value_by_name("current_file")) values.emplace_back("current_file", std::move(*file));
    for (const core::FormatVariable variable : kFixedVariables) {
        // Variables without a value are left out instead of being added as empty text. A value
        // that is an empty string does count as present and is kept, so the parser can tell the
        // two apart.
        if (auto value = provider.format_value(variable)) {
            values.emplace_back(std::string(core::format_variable_name(variable)), std::move(*value));
        }
    }
    // Only listed names are asked, so a variable the provider could answer but that is missing
    // from the list stays unknown to the parse. Nothing here removes names already collected in
    // the loop above; a repeated name is simply appended again.
    for (const std::string_view name : kRuntimeNames) {
        if (auto value = provider.format_value_by_name(name)) values.emplace_back(std::string(name), std::move(*value));
    }
    return values;
}

// The span views a constant array that lasts as long as the program, so callers may keep it. Its
// order is the order in which the names are collected.
std::span<const std::string_view> parse_time_runtime_names() { return kRuntimeNames; }

core::command_parser::CommandParser parser_with_parse_time_context(core::command_parser::CommandParser parser,
                                                                   const core::FormatVariables& provider) {
    // The provider is read in full before the new parser exists, so changes made to the state
    // afterwards do not show up in the parse. Collection also runs whether or not the text
    // contains a format, so each call pays for the whole list.
    return parser.with_format_values(collect_parse_time_values(provider));
}

}  // namespace zenk::server::format_context
