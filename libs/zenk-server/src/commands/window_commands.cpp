// new-window, kill-window, select-window, last-window, next-window,
// previous-window, rename-window, resize-window, rotate-window,
// respawn-window and list-windows: one structure operation each, then the
// events, hooks and redraws of its success.
#include <set>

#include "handling/road.hpp"
#include "zenk/core/lifecycle/lifecycle_event.hpp"
#include "zenk/core/session/session.hpp"
#include "zenk/proto/request_payload.hpp"
#include "clients/client_registries.hpp"
#include "format_runtime/runtime_format_context.hpp"
#include "format_runtime/window_list.hpp"
#include "hooks/hook_runtime.hpp"
#include "state/pane_spawning.hpp"
#include "hooks/lifecycle_emit.hpp"
#include "alerts/silence_timers.hpp"
#include "commands/pane_exit.hpp"
#include "commands/pane_snapshot.hpp"
#include "views/attach_refresh.hpp"

namespace zenk::server {

namespace asio = boost::asio;
using proto::Response;
using proto::Result;
using proto::SessionName;
using proto::WindowTarget;
using road::error_response;

namespace {

// Carries out the window commands, each as one operation on the server state under its lock,
// followed by work outside that callback. A failed operation returns its error at once, so hooks,
// events and redraws follow success only. Commands that change the current window share one
// follow-up, and those that spawn a program expand the start directory first, under the same lock.
// Listing differs: it reads the client registry before the state and changes nothing.
PendingInlineHook window_command_hook(proto::HookName hook, const SessionName& session, proto::Target target) {
    return PendingInlineHook{proto::ScopeSelector{session}, std::move(target), true, hook};
}

// What follows a change of a session's current window.
asio::awaitable<void> window_selected_follow_up(const ServerContext& handler, WindowTarget current, bool window_changed,
                                                HookRuntime hooks) {
    // Only the event depends on a real change. Selecting the window that is already current still
    // queues the hook and redraws the session.
    if (window_changed) {
        core::LifecycleEvent event = core::lifecycle::SessionWindowChanged{current.session_name};
        co_await emit(handler, std::move(event), hooks);
    }
    hooks.queue_inline_hook(
        window_command_hook(proto::HookName::AfterSelectWindow, current.session_name, proto::Target{current}));
    co_await refresh_attached_session(handler, current.session_name);
}

// A start directory is a format (`-c "#{pane_current_path}"`), expanded for
// the target's current pane before anything is spawned.
void expand_start_directory(const ServerState& state, const proto::Target& target,
                            std::optional<std::string>& directory) {
    // An absent directory stays absent, so the spawn request can tell it from an expanded one.
    if (!directory) return;
    *directory = format_runtime::render_runtime_template(*directory, RuntimeFormatContext::for_target(state, target),
                                                         false);
}

}  // namespace

asio::awaitable<HandleOutcome> commands::new_window(const ServerContext& server, proto::NewWindowRequest request,
                                                    const RequestOrigin& origin) {
    // Kept as a separate copy because the session is needed by the lock callback and by every
    // later step.
    const SessionName session = request.target;
    std::optional<proto::ProcessCommand> command = proto::ProcessCommand::from_legacy_command(request.command);
    const std::string socket = server.socket_path();
    auto created = co_await road::under_state_lock(server, [&](ServerState& state) -> Result<proto::PaneTarget> {
        // Expansion writes back into the request, so it has to run before the spawn request is
        // built from that field.
        expand_start_directory(state, proto::Target{session}, request.start_directory);
        PaneSpawnRequest spawn{socket, request.environment, command, request.start_directory,
                               pane_callbacks(server, state)};
        // Shifting counts only together with a requested index: index 3 with shift_windows set
        // gives true, while no index gives false whatever the flag says.
        WindowPlacement placement{request.window_index, request.window_index && request.shift_windows, request.name,
                                  request.detached};
        auto window = state.create_window_at_requested_index(session, placement, spawn);
        if (!window) return std::unexpected(window.error());
        // The new window is looked up under the same lock to learn its active pane, which the hook
        // needs as its target. If the lookup finds nothing, pane 0 is used.
        const core::Session* value = state.sessions.session(session);
        const core::Window* made = value ? value->window_at(window->window_index) : nullptr;
        return proto::PaneTarget{session, window->window_index, made ? made->active_pane : 0};
    });
    if (!created) co_return error_response(created.error());
    // The event and the response name the window; only the hook below names the pane inside it.
    const WindowTarget window{session, created->window_index};
    alerts::schedule_silence_timer_sync(server, session);
    // The hook is queued before the event is emitted; keep this order, as the event is awaited and
    // other work can run meanwhile.
    origin.hooks.queue_inline_hook(
        window_command_hook(proto::HookName::AfterNewWindow, session, proto::Target{*created}));
    core::LifecycleEvent linked = core::lifecycle::WindowLinked{session, window};
    co_await emit(server, std::move(linked), origin.hooks);
    co_await refresh_attached_session(server, session);
    co_return Response::from(proto::NewWindowResponse{window});
}

asio::awaitable<HandleOutcome> commands::kill_window(const ServerContext& server, proto::KillWindowRequest request,
                                                     const RequestOrigin& origin) {
    // The result describes what was removed, and everything below relies on it, because the
    // windows can no longer be looked up in the state.
    auto killed = co_await road::under_state_lock(
        server, [&](ServerState& state) { return state.kill_window(request.target, request.kill_all_others); });
    if (!killed) co_return error_response(killed.error());
    // Covers the panes the operation reports as removed, so the snapshot bookkeeping of surviving
    // panes is left alone.
    forget_pane_snapshot_coalescers(server, killed->removed_panes);
    // Lists the target's session first, then each other session that lost a window, once. With
    // target session alpha and windows removed from alpha, beta and beta, the result is alpha,
    // beta.
    std::vector<SessionName> affected{request.target.session_name};
    std::set<std::string> seen{request.target.session_name.str()};
    for (const auto& removed : killed->removed_windows) {
        if (seen.insert(removed.session_name.str()).second) affected.push_back(removed.session_name);
    }
    // Three passes in order: timers for all affected sessions, then one event per removed window,
    // then the redraws. A session that lost several windows gets several events but a single
    // redraw.
    for (const SessionName& session : affected) alerts::schedule_silence_timer_sync(server, session);
    for (const auto& removed : killed->removed_windows) {
        // Index, name and id all come from the removal record.
        core::LifecycleEvent event = core::lifecycle::WindowUnlinked{
            removed.session_name, WindowTarget{removed.session_name, removed.window_index}, removed.window_name,
            removed.window_id.value};
        co_await emit(server, std::move(event), origin.hooks);
    }
    for (const SessionName& session : affected) co_await refresh_attached_session(server, session);
    // The answer names the window that is current after the kill, not the one that was killed.
    co_return Response::from(proto::KillWindowResponse{WindowTarget{killed->session_name, killed->current_window}});
}

asio::awaitable<HandleOutcome> commands::select_window(const ServerContext& server, proto::SelectWindowRequest request,
                                                       const RequestOrigin& origin) {
    const WindowTarget target = std::move(request.target);
    // Stays false when the session is not found; select_window then decides whether the request
    // fails.
    bool changed = false;
    auto selected = co_await road::under_state_lock(server, [&](ServerState& state) {
        // The comparison must run before select_window and under the same lock, since a successful
        // selection makes the target current. With window 2 active, selecting 2 gives false and
        // selecting 3 gives true.
        if (const core::Session* session = state.sessions.session(target.session_name)) {
            changed = session->active_window != target.window_index;
        }
        return state.select_window(target);
    });
    if (!selected) co_return error_response(selected.error());
    co_await window_selected_follow_up(server, target, changed, origin.hooks);
    co_return Response::from(proto::SelectWindowResponse{std::move(*selected)});
}

asio::awaitable<HandleOutcome> commands::last_window(const ServerContext& server, SessionName session,
                                                     const RequestOrigin& origin) {
    auto selected =
        co_await road::under_state_lock(server, [&](ServerState& state) { return state.last_window(session); });
    if (!selected) co_return error_response(selected.error());
    // A successful result counts as a change without comparing indexes, so the event is emitted
    // each time. The follow-up takes its target by value, which leaves the result intact to be
    // moved into the response.
    co_await window_selected_follow_up(server, *selected, true, origin.hooks);
    co_return Response::from(proto::LastWindowResponse{std::move(*selected)});
}

asio::awaitable<HandleOutcome> commands::next_window(const ServerContext& server, proto::NextWindowRequest request,
                                                     const RequestOrigin& origin) {
    // The alerts_only flag goes to the state operation, which picks the window; the follow-up is
    // the same with or without it.
    auto selected = co_await road::under_state_lock(
        server, [&](ServerState& state) { return state.next_window(request.target, request.alerts_only); });
    if (!selected) co_return error_response(selected.error());
    co_await window_selected_follow_up(server, *selected, true, origin.hooks);
    co_return Response::from(proto::NextWindowResponse{std::move(*selected)});
}

asio::awaitable<HandleOutcome> commands::previous_window(const ServerContext& server,
                                                         proto::PreviousWindowRequest request,
                                                         const RequestOrigin& origin) {
    // Mirrors next_window: the state picks the window, and the event, hook and redraw use the
    // target it returns rather than the request.
    auto selected = co_await road::under_state_lock(
        server, [&](ServerState& state) { return state.previous_window(request.target, request.alerts_only); });
    if (!selected) co_return error_response(selected.error());
    co_await window_selected_follow_up(server, *selected, true, origin.hooks);
    co_return Response::from(proto::PreviousWindowResponse{std::move(*selected)});
}

asio::awaitable<HandleOutcome> commands::rename_window(const ServerContext& server, proto::RenameWindowRequest request,
                                                       const RequestOrigin& origin) {
    // The name is moved into the state here, so the request's name must not be read afterwards;
    // later steps use the returned target.
    auto renamed = co_await road::under_state_lock(
        server, [&](ServerState& state) { return state.rename_window(request.target, std::move(request.name)); });
    if (!renamed) co_return error_response(renamed.error());
    // Copies the target, as the redraw and the response still need it.
    core::LifecycleEvent event = core::lifecycle::WindowRenamed{*renamed};
    co_await emit(server, std::move(event), origin.hooks);
    co_await refresh_attached_session(server, renamed->session_name);
    co_return Response::from(proto::RenameWindowResponse{std::move(*renamed)});
}

asio::awaitable<HandleOutcome> commands::resize_window(const ServerContext& server, proto::ResizeWindowRequest request,
                                                       const RequestOrigin& origin) {
    // The whole request goes to the state operation, and the returned window target drives all
    // that follows.
    auto resized =
        co_await road::under_state_lock(server, [&](ServerState& state) { return state.resize_window(request); });
    if (!resized) co_return error_response(resized.error());
    // Queued ahead of the layout event and built from a copy of the result, which is moved only
    // into the response at the end.
    origin.hooks.queue_inline_hook(
        window_command_hook(proto::HookName::AfterResizeWindow, resized->session_name, proto::Target{*resized}));
    core::LifecycleEvent event = core::lifecycle::WindowLayoutChanged{*resized};
    co_await emit(server, std::move(event), origin.hooks);
    co_await refresh_attached_session(server, resized->session_name);
    co_return Response::from(proto::ResizeWindowResponse{std::move(*resized)});
}

asio::awaitable<HandleOutcome> commands::rotate_window(const ServerContext& server, proto::RotateWindowRequest request,
                                                       const RequestOrigin& origin) {
    auto rotated = co_await road::under_state_lock(server, [&](ServerState& state) {
        return state.rotate_window(request.target, request.direction, request.restore_zoom);
    });
    if (!rotated) co_return error_response(rotated.error());
    // A rotation is announced as a layout change of the window; unlike a resize, no after-hook is
    // queued here.
    core::LifecycleEvent event = core::lifecycle::WindowLayoutChanged{*rotated};
    co_await emit(server, std::move(event), origin.hooks);
    co_await refresh_attached_session(server, rotated->session_name);
    co_return Response::from(proto::RotateWindowResponse{std::move(*rotated)});
}

// Restarts the window's program through the state operation. The origin is not used: no hook is
// queued and no lifecycle event emitted here, only the session is redrawn.
asio::awaitable<HandleOutcome> commands::respawn_window(const ServerContext& server,
                                                        proto::RespawnWindowRequest request, const RequestOrigin&) {
    std::optional<proto::ProcessCommand> command = proto::ProcessCommand::from_legacy_command(request.command);
    const std::string socket = server.socket_path();
    auto respawned = co_await road::under_state_lock(server, [&](ServerState& state) {
        // The context is the window itself, not just its session, so the format is expanded for
        // that window. It must run before the respawn, while the state still describes the old
        // contents.
        expand_start_directory(state, proto::Target{request.target}, request.start_directory);
        PaneSpawnRequest spawn{socket, request.environment, command, request.start_directory,
                               pane_callbacks(server, state)};
        return state.respawn_window(request.target, request.kill, spawn);
    });
    if (!respawned) co_return error_response(respawned.error());
    co_await refresh_attached_session(server, respawned->session_name);
    co_return Response::from(proto::RespawnWindowResponse{std::move(*respawned)});
}

asio::awaitable<HandleOutcome> commands::list_windows(const ServerContext& server, proto::ListWindowsRequest request,
                                                      const RequestOrigin& origin) {
    // Whether the origin carries a read-only user is passed to the listing, which renders the
    // requested format.
    const bool read_only = origin.read_only_user.has_value();
    // The count is taken in its own block, so the registry handle is gone before the state lock is
    // requested and the two are not held together. The count can therefore be slightly older than
    // the listed windows.
    std::size_t attached = 0;
    {
        auto clients = co_await server.attached_clients().lock();
        attached = road::session_client_count(*clients, request.target);
    }
    auto listed = co_await road::under_state_lock(server, [&](ServerState& state) {
        return format_runtime::list_windows(state, request.target, request.format, attached, read_only);
    });
    if (!listed) co_return error_response(listed.error());
    // Refers into the result, so the result must outlive the copy into output bytes below.
    std::string& text = listed->second;
    co_return Response::from(proto::ListWindowsResponse{
        std::move(listed->first), proto::CommandOutput{std::vector<std::uint8_t>(text.begin(), text.end())}});
}

}  // namespace zenk::server
