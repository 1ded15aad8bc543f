/*
 * Gathers the values that a format template can name and expands templates against them. A pane's
 * context is built in layers: first the session's values, then those of its window, then the
 * pane's own, including how its process ended. The finished context then goes to the renderer,
 * which needs no further access to the server state.
 */
#include "runtime_format_minimal.hpp"

#include "zenk/core/formats/expand.hpp"
#include "zenk/core/session/session.hpp"
#include "zenk/server/handler_state.hpp"

namespace zenk::server {

core::FormatContext session_format_context(const HandlerState& state, const core::Session& session,
                                           std::optional<std::size_t> attached) {
    core::FormatContext context = core::FormatContext::from_session(session);
    context.add_named_value("session_id", proto::to_string(session.id));
    context.add_named_value("session_created", std::to_string(session.created));
    context.add_named_value("session_activity", std::to_string(session.activity));
    context.add_named_value("session_grouped", session.group ? "1" : "0");
    // A session without a group still defines this name, as an empty text, while the last-attached
    // time and the path below are added only when the session has them.
    context.add_named_value("session_group", session.group.value_or(""));
    if (session.last_attached) context.add_named_value("session_last_attached", std::to_string(*session.last_attached));
    // A given count is stored twice, in the context's own field and as a named value. Without one
    // only the named value is set, to "0".
    if (attached) {
        context.session_attached = *attached;
        context.add_named_value("session_attached", std::to_string(*attached));
    } else {
        context.add_named_value("session_attached", "0");
    }
    if (session.cwd) context.add_named_value("session_path", *session.cwd);
    (void)state;
    return context;
}

// Resolves the target from the outside in, session, window, then pane, and returns the error of
// the first level that is not found.
proto::Result<core::FormatContext> pane_format_context(const HandlerState& state, const proto::PaneTarget& target) {
    const core::Session* session = state.sessions.session(target.session_name);
    if (!session) return std::unexpected(proto::ZenkError::session_not_found(target.session_name.str()));
    const core::Window* window = session->window_at(target.window_index);
    if (!window) {
        return std::unexpected(core::invalid_window_target_with_reason(target.session_name, target.window_index,
                                                                       core::kWindowIndexMissing));
    }
    const core::Pane* pane = window->pane(target.pane_index);
    if (!pane) {
        return std::unexpected(core::invalid_pane_target(target.session_name, target.window_index, target.pane_index,
                                                         core::kPaneIndexMissing));
    }
    // No attached count is passed, so session_attached reads "0" in a pane's context.
    core::FormatContext context =
        session_format_context(state, *session, std::nullopt)
            .with_window(target.window_index, *window, session->active_window == target.window_index,
                         session->last_window == target.window_index);
    context.pane_index = pane->index;
    context.pane_id = pane->id;
    context.pane_size = TerminalSize{pane->width, pane->height};
    // Activity is relative to the window: its active pane counts as active even when another
    // window is the session's active one.
    context.pane_active = window->active_pane == pane->index;
    // Exit data is looked up by the pane's id, not by the index the target gave.
    if (auto dead = state.pane_exit_metadata(target.session_name, pane->id)) {
        context.add_named_value("pane_dead", "1");
        // An absent exit code or signal becomes an empty text: a process that exited with 2 and no
        // signal shows status "2" and an empty signal.
        context.add_named_value("pane_dead_status", dead->exit_code ? std::to_string(*dead->exit_code) : "");
        context.add_named_value("pane_dead_signal", dead->signal ? std::to_string(*dead->signal) : "");
        context.add_named_value("pane_dead_time", std::to_string(dead->time));
    } else {
        context.add_named_value("pane_dead", "0");
    }
    return context;
}

std::string render_runtime_template(std::string_view text, const core::FormatContext& context, bool expand_time) {
    core::FormatExpandState state;
    state.expand_time = expand_time;
    return core::formats::format_expand1(state, text, context);
}

}  // namespace zenk::server
