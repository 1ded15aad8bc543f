// The hit-test layout of a session's current window.
#include "attach/mouse_layout.hpp"

#include <string>
#include <vector>

#include "state/server_state.hpp"
#include "views/attach_target_composition.hpp"
#include "zenk/render/renderer/status.hpp"

namespace zenk::server::mouse_layout {

namespace {

using core::mouse::MouseLayout;
using core::mouse::PaneMouseTarget;
using core::mouse::StatusRange;
using proto::OptionName;

// An unset option matches no word, so the chained tests below treat it like an unrecognised value
// and end at 0 or false.
bool option_is(std::optional<std::string_view> value, std::string_view wanted) { return value && *value == wanted; }

// The clickable ranges of the status line as the client draws it.
std::vector<StatusRange> status_ranges(const ServerState& state, const core::Session& drawn, std::uint64_t attached) {
    const RuntimeFormatExpander expander(state, attached);
    std::vector<StatusRange> out;
    for (const render::FormatRange& range :
         render::status_line_layout(drawn, state.options, attached, std::nullopt, expander)) {
        StatusRange converted;
        converted.kind = static_cast<std::uint8_t>(range.kind);
        // The cast keeps only the low eight bits, so an argument of 300 gives index 44; value is
        // assigned the same argument without a cast.
        converted.index = static_cast<std::uint8_t>(range.argument);
        converted.value = range.argument;
        converted.start = range.first;
        converted.end = range.last;
        converted.end_exclusive = range.end_exclusive != 0;
        out.push_back(converted);
    }
    return out;
}

// A pane's scrollbar. In copy mode the slider stands at the view's top line,
// counted from the top of the history.
core::mouse::PaneScrollbar scrollbar_of(const ServerState& state, const proto::SessionName& session,
                                        std::uint32_t window_index, const core::Pane& pane, std::uint8_t scrollbars,
                                        bool left) {
    // Options are looked up by the pane's index in its window, the screen and history by its id;
    // the two must not be swapped.
    const auto style = core::mouse::parse_scrollbar_style(
        state.options.resolve_for_pane(session, window_index, pane.index, OptionName::PaneScrollbarsStyle));
    const auto screen = state.pane_screen_state(session, pane.id);
    const auto history = state.pane_history_stats(session, pane.id);
    // Without history stats the size counts as 0, which also forces the copy position to 0.
    const std::uint64_t history_size = history ? history->size : 0;
    std::optional<std::uint64_t> copy_position;
    if (const auto copy = state.pane_copy_mode_summary(session, pane.id)) {
        // The scroll position counts lines back from the live view, so it is turned round here:
        // history 100 and position 30 give 70. A position at or past the size gives 0, since the
        // unsigned subtraction could otherwise wrap. Outside copy mode the value stays empty,
        // which is distinct from 0.
        copy_position = copy->scroll_position < history_size ? history_size - copy->scroll_position : 0;
    }
    return core::mouse::pane_scrollbar(style, scrollbars, left, screen && screen->alternate_on, pane.height,
                                       history_size, copy_position);
}

}  // namespace

std::optional<MouseLayout> layout_for_session(const ServerState& state, const proto::SessionName& session_name,
                                              std::uint64_t attached) {
    const core::Session* session = state.sessions.session(session_name);
    if (session == nullptr) return std::nullopt;
    const std::uint32_t window_index = session->active_window;
    const core::Window* window = session->window_at(window_index);
    if (window == nullptr) return std::nullopt;

    MouseLayout layout;
    layout.session_name = session_name.str();
    layout.session_id = session->id.value;
    // A window with no active pane still gets a layout; active_pane then keeps its default.
    if (const core::Pane* active = window->active()) layout.active_pane = active->id.value;
    layout.focus_follows_mouse = option_is(state.options.resolve(&session_name, OptionName::FocusFollowsMouse), "on");
    const auto border_status = state.options.resolve_for_window(session_name, window_index, OptionName::PaneBorderStatus);
    // Encoded as 1 for top, 2 for bottom and 0 for anything else, an unset option included.
    layout.border_status = option_is(border_status, "top") ? 1 : option_is(border_status, "bottom") ? 2 : 0;

    // The status line takes a row of the client's terminal, above or below
    // the panes.
    const core::Session drawn = session_as_drawn(state, *session);
    // Geometry and ranges are worked out from the same drawn copy, so the row and the ranges on it
    // describe one state of the session.
    const render::StatusGeometry geometry = render::StatusGeometry::for_session(drawn, state.options);
    if (geometry.status_row) {
        layout.status_shown = true;
        // Panes that start below row 0 leave room above them for the line: pane_top 1 gives true,
        // pane_top 0 gives false.
        layout.status_top = geometry.pane_top > 0;
        layout.status_row = *geometry.status_row;
        layout.status_lines = 1;
        layout.status_ranges = status_ranges(state, drawn, attached);
    }

    const auto scrollbars_option = state.options.resolve_for_window(session_name, window_index, OptionName::PaneScrollbars);
    // Encoded as 2 for on, 1 for modal and 0 for anything else.
    const std::uint8_t scrollbars = option_is(scrollbars_option, "on") ? 2 : option_is(scrollbars_option, "modal") ? 1 : 0;
    const bool left =
        option_is(state.options.resolve_for_window(session_name, window_index, OptionName::PaneScrollbarsPosition), "left");
    // The window-wide scrollbar options are resolved once above and captured by reference; only
    // the style is looked up again for each pane.
    auto add_pane = [&](const core::Pane& pane) {
        PaneMouseTarget target;
        target.session_name = session_name.str();
        target.window_index = window_index;
        target.pane_index = pane.index;
        target.xoff = pane.x;
        target.yoff = pane.y;
        target.sx = pane.width;
        target.sy = pane.height;
        target.pane_id = pane.id.value;
        target.window_id = window->id.value;
        target.scrollbar = scrollbar_of(state, session_name, window_index, pane, scrollbars, left);
        layout.panes.push_back(std::move(target));
    };
    if (window->zoomed) {
        // A zoomed window without an active pane yields a layout with an empty pane list, not a
        // missing layout.
        if (const core::Pane* active = window->active()) add_pane(*active);
    } else {
        for (const core::Pane& pane : window->panes) add_pane(pane);
    }
    return layout;
}

}  // namespace zenk::server::mouse_layout
