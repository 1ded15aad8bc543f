// split-window: a pane divided in two, the new half running its own program.
#include "handling/road.hpp"
#include "format_runtime/runtime_format_context.hpp"
#include "zenk/core/lifecycle/lifecycle_event.hpp"
#include "zenk/proto/request_payload.hpp"
#include "hooks/hook_runtime.hpp"
#include "state/pane_spawning.hpp"
#include "hooks/lifecycle_emit.hpp"
#include "commands/pane_exit.hpp"
#include "views/attach_refresh.hpp"

namespace zenk::server {

namespace asio = boost::asio;
using proto::Response;
using proto::SessionName;
using proto::ZenkError;
using road::error_response;

// Splits a pane and reports the new one. The plain request is rewritten as an extended one, so
// both forms share a single path: resolve the place, settle the command, split under the state
// lock, then queue the hook, emit the layout event and redraw the session. The follow-up runs
// after the lock callback has returned and only when the split succeeded.
asio::awaitable<HandleOutcome> commands::split_window(const ServerContext& server, proto::SplitWindowRequest request,
                                                      const RequestOrigin& origin) {
    // Fields not copied below keep the extended request's defaults.
    proto::SplitWindowExtRequest ext;
    ext.target = std::move(request.target);
    ext.direction = request.direction;
    ext.before = request.before;
    ext.environment = std::move(request.environment);
    auto response = co_await split_window_ext(server, std::move(ext), origin);
    co_return response;
}

asio::awaitable<HandleOutcome> commands::split_window_ext(const ServerContext& server,
                                                          proto::SplitWindowExtRequest request,
                                                          const RequestOrigin& origin) {
    // A pane target fills in both session and pane; a session target leaves place.pane empty,
    // which later decides how the start directory is expanded.
    SplitPlace place;
    if (const auto* pane = std::get_if<proto::PaneTarget>(&request.target.value)) {
        place.session = pane->session_name;
        place.pane = std::pair{pane->window_index, pane->pane_index};
    } else {
        place.session = std::get<SessionName>(request.target.value);
    }
    const std::string socket = server.socket_path();
    // An explicit process command wins; the legacy command field is read only when there is none.
    std::optional<proto::ProcessCommand> command =
        request.process_command ? request.process_command : proto::ProcessCommand::from_legacy_command(request.command);
    // Refused before the state is touched. Having no command at all is allowed and passes this
    // check.
    if (command && process_command_is_empty(*command)) co_return error_response(ZenkError::empty_process_command());

    const bool horizontal = request.direction == proto::SplitDirection::Horizontal;
    auto split = co_await road::under_state_lock(server, [&](ServerState& state) {
        // The start directory is a format (`-c "#{pane_current_path}"`),
        // expanded for the pane split.
        if (request.start_directory) {
            // Formats are expanded for the named pane, or for the session when no pane was given.
            const proto::Target about = place.pane ? proto::Target{proto::PaneTarget{place.session, place.pane->first,
                                                                                    place.pane->second}}
                                                   : proto::Target{place.session};
            // This must precede the spawn request, which takes its directory from the same field;
            // otherwise the unexpanded format would be passed on.
            request.start_directory = format_runtime::render_runtime_template(
                *request.start_directory, RuntimeFormatContext::for_target(state, about), false);
        }
        PaneSpawnRequest spawn{socket, request.environment, command, request.start_directory,
                               pane_callbacks(server, state)};
        return state.split_window(place, horizontal, request.before, spawn, request.remain_on_exit);
    });
    if (!split) co_return error_response(split.error());
    const proto::PaneTarget pane = *split;

    // The hook is scoped to the session but targets the new pane, not the one that was split.
    origin.hooks.queue_inline_hook(PendingInlineHook{proto::ScopeSelector{place.session}, proto::Target{pane}, true,
                                                     proto::HookName::AfterSplitWindow});
    // The window index comes from the new pane, since a session target names no window.
    core::LifecycleEvent layout_changed =
        core::lifecycle::WindowLayoutChanged{proto::WindowTarget{place.session, pane.window_index}};
    co_await emit(server, std::move(layout_changed), origin.hooks);
    co_await refresh_attached_session(server, place.session);
    co_return Response::from(proto::SplitWindowResponse{pane});
}

}  // namespace zenk::server
