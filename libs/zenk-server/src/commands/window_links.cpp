// link-window, unlink-window, move-window and swap-window, with the
// bookkeeping around their structure operations: the panes a replacing
// link or move destroys, the snapshot of a window taken out of a session,
// the events of a move and the sessions to redraw.
#include "handling/road.hpp"
#include "zenk/core/lifecycle/lifecycle_event.hpp"
#include "zenk/core/session/session.hpp"
#include "zenk/proto/request_payload.hpp"
#include "hooks/hook_runtime.hpp"
#include "hooks/lifecycle_emit.hpp"
#include "alerts/silence_timers.hpp"
#include "clients/client_runtime.hpp"
#include "commands/pane_snapshot.hpp"
#include "views/attach_refresh.hpp"

namespace zenk::server {

namespace asio = boost::asio;
using proto::PaneId;
using proto::Response;
using proto::SessionName;
using proto::WindowTarget;
using road::error_response;

namespace {

// What a window looked like before a command may take it out of a session.
struct UnlinkedWindowSnapshot {
    SessionName session_name;
    std::uint32_t window_index = 0;
    // Empty when the window has no name.
    std::string window_name;
    std::vector<PaneId> pane_ids;
    // Links counted before the command runs; 1 means the window is in no other place, so unlinking
    // it also ends its panes.
    std::size_t link_count = 1;
    std::uint32_t window_id = 0;
};

// One or two names, the first first, never the same twice.
std::vector<SessionName> unique_sessions(const SessionName& first, const SessionName& second) {
    // Callers redraw once per name, so a command within one session must not list it twice.
    if (first == second) return {first};
    return {first, second};
}

std::vector<PaneId> window_links_pane_ids(const core::Window& window) {
    std::vector<PaneId> ids;
    for (const auto& pane : window.panes) ids.push_back(pane.id);
    return ids;
}

// Gives null when either the session or the window is missing. The pointer refers into the state,
// so use it only inside the lock callback that obtained it.
const core::Window* window_links_find(const ServerState& state, const WindowTarget& target) {
    const core::Session* session = state.sessions.session(target.session_name);
    return session ? session->window_at(target.window_index) : nullptr;
}

std::optional<UnlinkedWindowSnapshot> move_window_unlinked_window_snapshot(const ServerState& state,
                                                                           const std::optional<WindowTarget>& target) {
    // A move may come without a source, in which case there is nothing to record.
    if (!target) return std::nullopt;
    const core::Window* window = window_links_find(state, *target);
    if (!window) return std::nullopt;
    // Everything is copied, so the snapshot stays usable after the lock is released and the window
    // is gone.
    return UnlinkedWindowSnapshot{target->session_name,
                                  target->window_index,
                                  window->name.value_or(""),
                                  window_links_pane_ids(*window),
                                  state.window_link_count(target->session_name, target->window_index),
                                  window->id.value};
}

// Works out which panes a link will destroy at its destination. It has to be asked before the
// link, because afterwards the destination index holds the linked window.
std::vector<PaneId> link_window_replaced_destination_pane_ids(const ServerState& state,
                                                              const proto::LinkWindowRequest& request) {
    // With after or before, the window is placed next to the target instead of over it, so nothing
    // is replaced.
    if (!request.kill_destination || request.after || request.before) return {};
    // A window linked elsewhere survives the loss of this link, and so do its panes: a count of 2
    // gives an empty list, a count of 1 goes on to collect the ids.
    if (state.window_link_count(request.target.session_name, request.target.window_index) >= 2) return {};
    const core::Window* window = window_links_find(state, request.target);
    return window ? window_links_pane_ids(*window) : std::vector<PaneId>{};
}

std::vector<PaneId> move_window_replaced_destination_pane_ids(const ServerState& state,
                                                              const proto::MoveWindowRequest& request) {
    // The target may also be a bare session, which names no window that could be replaced.
    const auto* target = std::get_if<WindowTarget>(&request.target.value);
    if (request.renumber || !request.kill_destination || !request.source || !target) return {};
    // Moving a window onto itself replaces nothing; without this test its own live panes would be
    // listed as destroyed.
    if (*target == *request.source) return {};
    const core::Window* window = window_links_find(state, *target);
    return window ? window_links_pane_ids(*window) : std::vector<PaneId>{};
}

// Derives the events from the finished response, since the destination index is known only then.
// Moving alpha:1 to beta:3 gives WindowUnlinked for alpha, window 1, then WindowLinked for beta:3.
std::vector<core::LifecycleEvent> move_window_lifecycle_events(const Response& response,
                                                               const std::optional<WindowTarget>& source,
                                                               const std::optional<UnlinkedWindowSnapshot>& snapshot) {
    const auto* moved = response.get_if<proto::ResponseKind::MoveWindow>();
    // No events without a source, or when the response carries no destination.
    if (!source || !moved || !moved->target) return {};
    const WindowTarget& destination = *moved->target;
    if (destination == *source) return {};
    std::vector<core::LifecycleEvent> events;
    // With no snapshot the event can name only the session; index, name and id stay empty.
    if (snapshot) {
        events.emplace_back(core::lifecycle::WindowUnlinked{source->session_name,
                                                            WindowTarget{source->session_name, snapshot->window_index},
                                                            snapshot->window_name, snapshot->window_id});
    } else {
        events.emplace_back(
            core::lifecycle::WindowUnlinked{source->session_name, std::nullopt, std::nullopt, std::nullopt});
    }
    events.emplace_back(core::lifecycle::WindowLinked{destination.session_name, destination});
    return events;
}

std::vector<SessionName> move_window_refresh_sessions(const proto::MoveWindowRequest& request) {
    const auto* window = std::get_if<WindowTarget>(&request.target.value);
    // Renumbering concerns just the target's session, whether the target names a window or the
    // session itself, so the source is not looked at.
    if (request.renumber) {
        return {window ? window->session_name : std::get<SessionName>(request.target.value)};
    }
    if (!request.source) return {};
    if (window) return unique_sessions(request.source->session_name, window->session_name);
    return {request.source->session_name};
}

// A window that came from another session has that session's size: it
// takes the size of the clients showing its new session before they see
// it, as every window of an attached session has.
asio::awaitable<void> window_links_sync_and_redraw(const ServerContext& handler,
                                                   const std::vector<SessionName>& sessions) {
    // Sessions are handled one after another, each with its timer first, then the refit, then the
    // redraw. Redrawing before the refit would show clients the old size.
    for (const SessionName& session : sessions) {
        alerts::schedule_silence_timer_sync(handler, session);
        (void)co_await refit_session_to_clients(handler, session);
        co_await refresh_attached_session(handler, session);
    }
}

}  // namespace

asio::awaitable<HandleOutcome> commands::link_window(const ServerContext& server, proto::LinkWindowRequest request,
                                                     const RequestOrigin& origin) {
    const std::vector<SessionName> sessions = unique_sessions(request.source.session_name, request.target.session_name);
    // Read before the link is made, since the ids of a replaced window cannot be found afterwards.
    const std::vector<PaneId> replaced = co_await road::under_state_lock(
        server, [&](ServerState& state) { return link_window_replaced_destination_pane_ids(state, request); });
    auto linked =
        co_await road::under_state_lock(server, [&](ServerState& state) { return state.link_window(request); });
    if (!linked) co_return error_response(linked.error());
    // Reached only on success; a failed link destroyed nothing, so its panes keep their snapshot
    // bookkeeping.
    forget_pane_snapshot_coalescers(server, replaced);
    core::LifecycleEvent event = core::lifecycle::WindowLinked{linked->session_name, *linked};
    co_await emit(server, std::move(event), origin.hooks);
    co_await window_links_sync_and_redraw(server, sessions);
    co_return Response::from(proto::LinkWindowResponse{std::move(*linked)});
}

asio::awaitable<HandleOutcome> commands::unlink_window(const ServerContext& server, proto::UnlinkWindowRequest request,
                                                       const RequestOrigin& origin) {
    const std::optional<WindowTarget> target = request.target;
    // Name, id, panes and link count must be read before the unlink, because the event and the
    // cleanup below need them once the window has left the session.
    auto snapshot = co_await road::under_state_lock(
        server, [&](ServerState& state) { return move_window_unlinked_window_snapshot(state, target); });
    auto unlinked = co_await road::under_state_lock(
        server, [&](ServerState& state) { return state.unlink_window(request.target, request.kill_if_last); });
    if (!unlinked) co_return error_response(unlinked.error());
    // If no window was found beforehand, neither cleanup nor event follows, but the session is
    // still redrawn.
    if (snapshot) {
        // Only the last link takes the panes with it. With a count of 2 the window lives on
        // elsewhere, and its coalescers must stay.
        if (snapshot->link_count == 1) forget_pane_snapshot_coalescers(server, snapshot->pane_ids);
        core::LifecycleEvent event = core::lifecycle::WindowUnlinked{
            snapshot->session_name, WindowTarget{snapshot->session_name, snapshot->window_index}, snapshot->window_name,
            snapshot->window_id};
        co_await emit(server, std::move(event), origin.hooks);
    }
    const std::vector<SessionName> sessions{request.target.session_name};
    co_await window_links_sync_and_redraw(server, sessions);
    // The pair from the state operation gives the session and window index to report.
    co_return Response::from(proto::UnlinkWindowResponse{WindowTarget{std::move(unlinked->first), unlinked->second}});
}

asio::awaitable<HandleOutcome> commands::move_window(const ServerContext& server, proto::MoveWindowRequest request,
                                                     const RequestOrigin& origin) {
    // The sessions follow from the request alone, so they can be worked out without the state
    // lock.
    const std::vector<SessionName> sessions = move_window_refresh_sessions(request);
    // Records the source window while it is still at its old index; a missing source leaves this
    // empty and the move itself decides whether that is an error.
    auto snapshot = co_await road::under_state_lock(
        server, [&](ServerState& state) { return move_window_unlinked_window_snapshot(state, request.source); });
    // Also needed before the move, which puts another window at the destination index.
    const std::vector<PaneId> replaced = co_await road::under_state_lock(
        server, [&](ServerState& state) { return move_window_replaced_destination_pane_ids(state, request); });
    auto moved =
        co_await road::under_state_lock(server, [&](ServerState& state) { return state.move_window(request); });
    if (!moved) co_return error_response(moved.error());
    forget_pane_snapshot_coalescers(server, replaced);
    // Built before the events because they are derived from it; it is returned once they are
    // emitted and the sessions redrawn.
    Response answer = Response::from(std::move(*moved));
    for (auto& event : move_window_lifecycle_events(answer, request.source, snapshot)) {
        co_await emit(server, std::move(event), origin.hooks);
    }
    co_await window_links_sync_and_redraw(server, sessions);
    co_return answer;
}

// Exchanges two windows and redraws the sessions involved, once if both windows are in the same
// one. No hook is queued and no lifecycle event emitted here.
asio::awaitable<HandleOutcome> commands::swap_window(const ServerContext& server, proto::SwapWindowRequest request,
                                                     const RequestOrigin&) {
    const std::vector<SessionName> sessions = unique_sessions(request.source.session_name, request.target.session_name);
    auto swapped = co_await road::under_state_lock(server, [&](ServerState& state) {
        return state.swap_window(request.source, request.target, request.detached);
    });
    if (!swapped) co_return error_response(swapped.error());
    co_await window_links_sync_and_redraw(server, sessions);
    co_return Response::from(std::move(*swapped));
}

}  // namespace zenk::server
