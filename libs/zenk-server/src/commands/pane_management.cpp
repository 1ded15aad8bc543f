// kill-pane, respawn-pane, swap-pane, join-pane, move-pane, break-pane and
// pipe-pane: one state operation each under the state lock, then events,
// hooks, timers and redraws only after it succeeded.
#include <algorithm>

#include "commands/exit_empty.hpp"
#include "handling/road.hpp"
#include "killed_pane_places.hpp"
#include "zenk/core/formats/time.hpp"
#include "zenk/core/lifecycle/lifecycle_event.hpp"
#include "zenk/core/session/session.hpp"
#include "zenk/proto/command_output.hpp"
#include "zenk/proto/request_payload.hpp"
#include "clients/client_registries.hpp"
#include "clients/client_runtime.hpp"
#include "state/pane_by_id.hpp"
#include "format_runtime/runtime_format_context.hpp"
#include "hooks/hook_runtime.hpp"
#include "hooks/lifecycle_events.hpp"
#include "sdk/output_subscriptions.hpp"
#include "state/pane_spawning.hpp"
#include "panes/pipe_command_format.hpp"
#include "zenk/async/blocking_lock.hpp"
#include "zenk/async/broadcast.hpp"
#include "panes/pane_runtime.hpp"
#include "hooks/lifecycle_emit.hpp"
#include "sdk/session_leases.hpp"
#include "control/control_registry.hpp"
#include "alerts/silence_timers.hpp"
#include "commands/pane_exit.hpp"
#include "commands/pane_snapshot.hpp"
#include "views/attach_sending.hpp"
#include "views/attach_refresh.hpp"

namespace zenk::server {

namespace asio = boost::asio;
using proto::PaneTarget;
using proto::Response;
using proto::SessionName;
using proto::WindowTarget;
using proto::ZenkError;
using road::error_response;

namespace {

// Each handler changes the session tree in one callback under the state lock and gets back a plain
// value or an error; the rest of the coroutine works from that value, since the panes, windows or
// sessions it names may be gone by then. Killing and respawning by position wrap the target in a
// PaneTargetRef and go through the handlers that take a reference, while join and move share one
// routine. Whatever must be awaited, such as a count of attached clients, is fetched before the
// lock, because the callbacks are ordinary functions that cannot suspend.
constexpr std::string_view kBreakPanePrintFormat = "#{session_name}:#{window_index}.#{pane_index}";

// The window a join or move is about to empty, as it is before the move.
std::optional<core::lifecycle::WindowUnlinked> join_pane_unlinked_window_snapshot(
    const ServerState& state, const proto::JoinPaneRequest& request) {
    // A pane joined back into its own window leaves that window populated, so there is nothing to
    // report as unlinked.
    const PaneTarget& source = request.source;
    if (source.session_name == request.target.session_name && source.window_index == request.target.window_index) {
        return std::nullopt;
    }
    const core::Session* session = state.sessions.session(source.session_name);
    const core::Window* window = session ? session->window_at(source.window_index) : nullptr;
    // Only a window with exactly one pane is emptied by losing one: with two panes, one stays and
    // the window lives on. A missing session or window also ends here without an error, which
    // leaves the failure to be reported by the join itself.
    if (!window || window->panes.size() != 1) return std::nullopt;
    return core::lifecycle::WindowUnlinked{source.session_name, WindowTarget{source.session_name, source.window_index},
                                           window->name.value_or(""), window->id.value};
}

// Lets move-pane run through the join code. The request is taken by value so that its targets and
// size can be moved out. The fields are filled by position, so their order has to match
// JoinPaneRequest; two neighbours of the same type would swap without a compile error.
proto::JoinPaneRequest management_join_request(proto::MovePaneRequest request) {
    return proto::JoinPaneRequest{
        std::move(request.source), std::move(request.target), request.direction, request.detached, request.before,
        request.full_size,         std::move(request.size)};
}

}  // namespace

// Follow-up for places of the killed pane other than the one the request named. The lists are
// taken by value, so they live in the coroutine frame across every suspension; the server context
// is a reference and has to outlive the call. Empty lists make this a no-op.
asio::awaitable<void> follow_up_other_places_of_killed_pane(const ServerContext& handler,
                                                            std::vector<RemovedWindowHookContext> windows,
                                                            std::vector<RemovedSession> sessions, HookRuntime hooks) {
    // Holds each affected session once, in the order first seen. Windows removed from sessions a,
    // b and a give the list a, b: two timer updates and two refreshes, but three WindowUnlinked
    // events, as those go out per window.
    std::vector<SessionName> changed;
    for (const RemovedWindowHookContext& removed : windows) {
        if (std::find(changed.begin(), changed.end(), removed.session_name) == changed.end()) {
            changed.push_back(removed.session_name);
        }
    }
    for (const SessionName& session : changed) alerts::schedule_silence_timer_sync(handler, session);
    for (const RemovedWindowHookContext& removed : windows) {
        core::LifecycleEvent event = core::lifecycle::WindowUnlinked{
            removed.session_name, WindowTarget{removed.session_name, removed.window_index}, removed.window_name,
            removed.window_id.value};
        co_await emit(handler, std::move(event), hooks);
    }
    for (const SessionName& session : changed) co_await refresh_attached_session(handler, session);
    // A closed session gets its own teardown: leases go first, then attached clients are sent away
    // and its silence timers cancelled, and only then is SessionClosed emitted. The control
    // refresh comes last, after the event.
    for (const RemovedSession& gone : sessions) {
        remove_session_leases(handler, {gone.session_name});
        co_await exit_attached_session(handler, gone.session_name);
        alerts::cancel_silence_timers_of(handler, gone.session_name);
        core::LifecycleEvent closed = core::lifecycle::SessionClosed{gone.session_name, gone.session_id.value};
        co_await emit(handler, std::move(closed), hooks);
        co_await control::refresh_control_session(handler, gone.session_name);
    }
}

asio::awaitable<HandleOutcome> commands::kill_pane(const ServerContext& server, proto::KillPaneRequest request,
                                                   const RequestOrigin& origin) {
    // Only the form of the target changes here. Resolution, events and cleanup all happen in
    // pane_kill_ref, so both ways of naming a pane behave alike.
    proto::PaneKillRequest by_position{proto::PaneTargetRef{proto::PaneTargetRef::Value(request.target)},
                                       request.kill_all_others};
    auto response = co_await pane_kill_ref(server, std::move(by_position), origin);
    co_return response;
}

asio::awaitable<HandleOutcome> commands::pane_kill_ref(const ServerContext& server, proto::PaneKillRequest request,
                                                       const RequestOrigin& origin) {
    // Copied out of the request because the name is still needed after the kill, when the session
    // itself may no longer exist.
    const SessionName session = request.target.session_name();
    // Carries everything the follow-up needs out of the locked step: the resolved target, the
    // result of the kill, the output subscriptions to drop and the events already prepared from
    // the state.
    struct KillOutcome {
        PaneTarget target;
        KilledPaneResult result;
        std::vector<core::events::PaneOutputSubscriptionKey> keys;
        std::vector<QueuedLifecycleEvent> events;
    };
    auto killed = co_await road::under_state_lock(server, [&](ServerState& state) -> proto::Result<KillOutcome> {
        // The reference is resolved under the same lock as the kill. Resolved earlier, the
        // position could belong to another pane by the time the kill runs.
        auto target = pane_by_id::resolve_pane_target_ref(state, request.target);
        if (!target) return std::unexpected(target.error());
        // The keys are collected before the kill, while the panes can still be looked up. If that
        // fails, the kill still goes ahead and the outcome carries an empty list.
        auto keys = state.pane_output_subscription_keys_for_kill(*target, request.kill_all_others);
        auto result = state.kill_pane_with_options(*target, request.kill_all_others);
        if (!result) return std::unexpected(result.error());
        KillOutcome outcome{*target, std::move(*result), keys ? std::move(*keys) : decltype(keys)::value_type{}, {}};
        const KilledPaneResult& r = outcome.result;
        // Preparing an event needs the state, so it happens under the lock, while sending waits
        // until the lock is released. PaneExited is prepared before the branches below remove any
        // hooks.
        outcome.events.push_back(prepare_lifecycle_event(
            state,
            core::lifecycle::PaneExited{PaneTarget{r.session_name, r.window_index, r.pane_index}, r.window_name,
                                        r.pane_id.value, r.window_id.value},
            origin.hooks));
        // The branches go from the widest scope to the narrowest and only one runs: a removed
        // session is reported as SessionClosed without a separate WindowUnlinked for its window,
        // and a removed window takes the place of a single pane's cleanup. SessionClosed also
        // needs the id of the removed session, so without one no such event is queued.
        if (r.session_removed) {
            state.hooks.remove_session(session);
            if (r.removed_session_id) {
                outcome.events.push_back(prepare_lifecycle_event(
                    state, core::lifecycle::SessionClosed{session, r.removed_session_id->value}, origin.hooks));
            }
        } else if (r.window_removed) {
            outcome.events.push_back(prepare_lifecycle_event(
                state, core::lifecycle::WindowUnlinked{session, WindowTarget{session, r.window_index}, r.window_name,
                                                       r.window_id.value}));
            state.hooks.remove_window(WindowTarget{session, outcome.target.window_index});
        } else {
            state.hooks.remove_pane(outcome.target);
        }
        return outcome;
    });
    if (!killed) co_return error_response(killed.error());
    const KilledPaneResult& result = killed->result;
    if (!result.killed_pane_ids.empty()) forget_pane_snapshot_coalescers(server, result.killed_pane_ids);
    // Sent in the order they were prepared, so PaneExited precedes the SessionClosed or
    // WindowUnlinked it led to. The result of sending is ignored on purpose: the pane is already
    // gone, and the request still succeeds.
    for (QueuedLifecycleEvent& event : killed->events) (void)server.lifecycle_events().send(std::move(event));
    server.output_subscriptions().with([&](OutputSubscriptionState& subscriptions) {
        for (const auto& key : killed->keys) subscriptions.registry().remove_pane(key);
        return 0;
    });
    // The answer is settled before the awaits below; what they do changes nothing in it.
    Response answer = Response::from(proto::KillPaneResponse{result.target, result.window_removed});
    co_await follow_up_other_places_of_killed_pane(server, result.other_removed_windows, result.other_removed_sessions,
                                                   origin.hooks);
    // With the session gone there is nothing left to redraw or re-time, so this branch ends the
    // request by itself. The shutdown check comes last, after the attached clients were sent away
    // and the control side refreshed. It is needed only here, since a surviving session means the
    // server is not empty.
    if (result.session_removed) {
        remove_session_leases(server, {session});
        co_await exit_attached_session(server, session);
        alerts::cancel_silence_timers_of(server, session);
        co_await control::refresh_control_session(server, session);
        co_await queue_shutdown_if_server_empty(server);
        co_return answer;
    }
    alerts::schedule_silence_timer_sync(server, session);
    // A removed window has no layout to report, and its WindowUnlinked was already queued under
    // the lock. Only a window that outlived the kill gets the layout event.
    if (!result.window_removed) {
        core::LifecycleEvent layout_changed =
            core::lifecycle::WindowLayoutChanged{WindowTarget{session, killed->target.window_index}};
        co_await emit(server, std::move(layout_changed), origin.hooks);
    }
    co_await refresh_attached_session(server, session);
    co_return answer;
}

asio::awaitable<HandleOutcome> commands::respawn_pane(const ServerContext& server, proto::RespawnPaneRequest request,
                                                      const RequestOrigin& origin) {
    // Copies the positional request field by field. It sets no remain-on-exit value, so the step
    // in pane_respawn_ref that changes that option is skipped on this path.
    proto::PaneRespawnRequest by_position;
    by_position.target = proto::PaneTargetRef{proto::PaneTargetRef::Value(request.target)};
    by_position.kill = request.kill;
    by_position.start_directory = std::move(request.start_directory);
    by_position.environment = std::move(request.environment);
    by_position.command = std::move(request.command);
    by_position.process_command = std::move(request.process_command);
    auto response = co_await pane_respawn_ref(server, std::move(by_position), origin);
    co_return response;
}

asio::awaitable<HandleOutcome> commands::pane_respawn_ref(const ServerContext& server,
                                                          proto::PaneRespawnRequest request,
                                                          const RequestOrigin& origin) {
    const SessionName session = request.target.session_name();
    const std::string socket = server.socket_path();
    // A structured process command wins when present; the older command form is converted only in
    // its absence.
    std::optional<proto::ProcessCommand> command =
        request.process_command ? request.process_command : proto::ProcessCommand::from_legacy_command(request.command);
    std::optional<std::string> directory;
    if (request.start_directory) directory = request.start_directory->string();
    auto respawned = co_await road::under_state_lock(server, [&](ServerState& state) -> proto::Result<RespawnedPane> {
        auto target = pane_by_id::resolve_pane_target_ref(state, request.target);
        if (!target) return std::unexpected(target.error());
        // The option stays as set even when the respawn below fails.
        if (request.remain_on_exit) {
            auto set = state.options.set(proto::ScopeSelector{*target}, proto::OptionName::RemainOnExit,
                                         *request.remain_on_exit ? "on" : "off", proto::SetOptionMode::Replace);
            if (!set) return std::unexpected(set.error());
        }
        // Built inside the locked step because the pane callbacks are made from the state. The
        // command, directory and socket path were worked out beforehand to keep the step short.
        PaneSpawnRequest spawn{socket, request.environment, command, directory, pane_callbacks(server, state)};
        auto result = state.respawn_pane(*target, request.kill, spawn);
        // A pane whose program had already ended gets no PaneExited here; only a respawn that
        // itself ended a running program does.
        if (result && result->ended_running_program) {
            // The program the respawn ended is gone as surely as one that
            // exited: its pane-exited hook runs.
            (void)server.lifecycle_events().send(
                prepare_lifecycle_event(state,
                                        core::lifecycle::PaneExited{result->target, result->window_name,
                                                                    result->pane_id.value, result->window_id.value},
                                        origin.hooks));
        }
        return result;
    });
    if (!respawned) co_return error_response(respawned.error());
    co_await refresh_attached_session(server, session);
    co_return Response::from(proto::RespawnPaneResponse{respawned->target});
}

asio::awaitable<HandleOutcome> commands::swap_pane(const ServerContext& server, proto::SwapPaneRequest request,
                                                   const RequestOrigin& origin) {
    // Both windows come from the request, so the events below name the positions that were asked
    // for, whichever pane sits there after the swap.
    const WindowTarget source_window{request.source.session_name, request.source.window_index};
    const WindowTarget target_window{request.target.session_name, request.target.window_index};
    auto swapped =
        co_await road::under_state_lock(server, [&](ServerState& state) { return state.swap_pane(request); });
    if (!swapped) co_return error_response(swapped.error());
    core::LifecycleEvent source_changed = core::lifecycle::WindowLayoutChanged{source_window};
    co_await emit(server, std::move(source_changed), origin.hooks);
    // Events are per window and redraws per session. Swapping within one window gives one event
    // and one refresh; between windows 1 and 2 of one session, two events and one refresh; between
    // two sessions, two of each.
    if (target_window != source_window) {
        core::LifecycleEvent target_changed = core::lifecycle::WindowLayoutChanged{target_window};
        co_await emit(server, std::move(target_changed), origin.hooks);
    }
    co_await refresh_attached_session(server, source_window.session_name);
    if (target_window.session_name != source_window.session_name) {
        co_await refresh_attached_session(server, target_window.session_name);
    }
    co_return Response::from(proto::SwapPaneResponse{swapped->first, swapped->second});
}

namespace {

// join-pane and move-pane: the same change, answered each with its own kind.
asio::awaitable<Response> join_or_move_pane(const ServerContext& server, proto::JoinPaneRequest request, bool move,
                                            HookRuntime hooks) {
    const WindowTarget source_window{request.source.session_name, request.source.window_index};
    const WindowTarget target_window{request.target.session_name, request.target.window_index};
    std::optional<core::lifecycle::WindowUnlinked> emptied;
    auto joined = co_await road::under_state_lock(server, [&](ServerState& state) {
        // The snapshot has to precede the join in the same locked step. Afterwards the emptied
        // window's name and id can no longer be read, and with the lock released in between,
        // another request could change the number of panes.
        emptied = join_pane_unlinked_window_snapshot(state, request);
        return state.join_pane(request);
    });
    // On failure the snapshot is dropped unused: it says only what a successful join would empty,
    // not that anything happened.
    if (!joined) co_return error_response(joined.error());
    alerts::schedule_silence_timer_sync(server, source_window.session_name);
    if (target_window.session_name != source_window.session_name) {
        alerts::schedule_silence_timer_sync(server, target_window.session_name);
    }
    // The unlink is announced before the layout events, so a hook hears that the old window went
    // away before it hears of changes made by the arriving pane.
    if (emptied) {
        core::LifecycleEvent unlinked = std::move(*emptied);
        co_await emit(server, std::move(unlinked), hooks);
    }
    core::LifecycleEvent source_changed = core::lifecycle::WindowLayoutChanged{source_window};
    co_await emit(server, std::move(source_changed), hooks);
    if (target_window != source_window) {
        core::LifecycleEvent target_changed = core::lifecycle::WindowLayoutChanged{target_window};
        co_await emit(server, std::move(target_changed), hooks);
    }
    co_await refresh_attached_session(server, source_window.session_name);
    if (target_window.session_name != source_window.session_name) {
        co_await refresh_attached_session(server, target_window.session_name);
    }
    // Both answers carry the same pane target; the flag picks only the kind of response.
    if (move) co_return Response::from(proto::MovePaneResponse{*joined});
    co_return Response::from(proto::JoinPaneResponse{*joined});
}

}  // namespace

asio::awaitable<HandleOutcome> commands::join_pane(const ServerContext& server, proto::JoinPaneRequest request,
                                                   const RequestOrigin& origin) {
    auto response = co_await join_or_move_pane(server, std::move(request), false, origin.hooks);
    co_return response;
}

asio::awaitable<HandleOutcome> commands::move_pane(const ServerContext& server, proto::MovePaneRequest request,
                                                   const RequestOrigin& origin) {
    proto::JoinPaneRequest join = management_join_request(std::move(request));
    auto response = co_await join_or_move_pane(server, std::move(join), true, origin.hooks);
    co_return response;
}

asio::awaitable<HandleOutcome> commands::break_pane(const ServerContext& server, proto::BreakPaneRequest request,
                                                    const RequestOrigin& origin) {
    const WindowTarget source_window{request.source.session_name, request.source.window_index};
    // Without an explicit target the new window is created in the session the pane came from.
    const SessionName destination = request.target ? request.target->session_name : request.source.session_name;
    // The printed text is expanded in the same step as the break, so a
    // request never fails after its pane has moved.
    SessionAttachedCounts counts;
    // The count is awaited, so it has to be fetched before the locked step. It is taken for the
    // destination, because the format is expanded for the pane at its new place, and skipped when
    // nothing is to be printed.
    if (request.print_target) {
        const std::size_t attached = co_await control::session_client_count(server, destination);
        counts.emplace(destination, attached);
    }
    struct BreakOutcome {
        PaneTarget pane;
        std::optional<std::string> printed;
    };
    auto broken = co_await road::under_state_lock(server, [&](ServerState& state) -> proto::Result<BreakOutcome> {
        auto pane = state.break_pane(request);
        if (!pane) return std::unexpected(pane.error());
        BreakOutcome outcome{*pane, std::nullopt};
        if (request.print_target) {
            // The requester only points at the counts. They live in the coroutine frame, which
            // outlasts the expansion.
            FormatRequester requester{.attached = &counts};
            // With no format given, a pane that lands in session work as pane 0 of window 3 prints
            // "work:3.0" and a line feed.
            const std::string_view format = request.format ? std::string_view(*request.format) : kBreakPanePrintFormat;
            outcome.printed = format_runtime::expand_for_target(state, format, proto::Target{*pane}, requester) + "\n";
        }
        return outcome;
    });
    if (!broken) co_return error_response(broken.error());
    const PaneTarget& pane = broken->pane;
    alerts::schedule_silence_timer_sync(server, source_window.session_name);
    if (destination != source_window.session_name) alerts::schedule_silence_timer_sync(server, destination);
    core::LifecycleEvent source_changed = core::lifecycle::WindowLayoutChanged{source_window};
    co_await emit(server, std::move(source_changed), origin.hooks);
    const WindowTarget new_window{pane.session_name, pane.window_index};
    core::LifecycleEvent linked = core::lifecycle::WindowLinked{pane.session_name, new_window};
    co_await emit(server, std::move(linked), origin.hooks);
    // If the pane ends up at the session and index it came from, the first layout event already
    // covers that window and a second would repeat it.
    if (new_window != source_window) {
        core::LifecycleEvent new_changed = core::lifecycle::WindowLayoutChanged{new_window};
        co_await emit(server, std::move(new_changed), origin.hooks);
    }
    co_await refresh_attached_session(server, source_window.session_name);
    if (destination != source_window.session_name) {
        // The new window has the size of the session it left.
        (void)co_await refit_session_to_clients(server, destination);
        co_await refresh_attached_session(server, destination);
    }
    std::optional<proto::CommandOutput> output;
    // Without a print request the output stays absent, which differs from an output that is
    // present but empty.
    if (broken->printed) {
        output = proto::CommandOutput{std::vector<std::uint8_t>(broken->printed->begin(), broken->printed->end())};
    }
    co_return Response::from(proto::BreakPaneResponse{pane, std::move(output)});
}

asio::awaitable<HandleOutcome> commands::pipe_pane(const ServerContext& server, proto::PipePaneRequest request,
                                                   const RequestOrigin& origin) {
    const SessionName session = request.target.session_name;
    const std::size_t attached = co_await control::session_client_count(server, session);
    SessionAttachedCounts counts{{session, attached}};
    // At least one direction is always on. Without stdin the second value is forced to true,
    // whatever the request says; with stdin the request decides. So stdin and stdout both false
    // give {false, true}, and stdin alone gives {true, false}.
    const PanePipeDirections directions{request.stdin, request.stdin ? request.stdout : true};
    auto piped = co_await road::under_state_lock(server, [&](ServerState& state) -> proto::Result<PaneTarget> {
        // Stays empty when the request has no command, and is handed to pipe_pane that way.
        std::optional<std::string> command;
        if (request.command) {
            // A missing pane is reported here, before a format context is built for it; otherwise
            // the command would be expanded for a pane that does not exist.
            if (auto exists =
                    pane_id_for_target(state.sessions, session, request.target.window_index, request.target.pane_index);
                !exists) {
                return std::unexpected(exists.error());
            }
            // What the pane's program controls (its title, directory, screen
            // text) is shell-quoted: the command runs in a shell.
            FormatRequester requester{.attached = &counts};
            RuntimeFormatContext context =
                RuntimeFormatContext::for_target(state, proto::Target{request.target}, requester);
            // Time tokens are expanded in the text of the request first, and pane values are
            // inserted afterwards. In the reverse order, a pane title that happens to contain a
            // time token would be rewritten too.
            const std::string timed = core::formats::expand_time_tokens(*request.command);
            command = expand_pipe_pane_command(timed, context);
        }
        // The executor is read through spawn_runtime in the next statement, so its absence has to
        // become an error first.
        if (!state.spawn_runtime) return std::unexpected(ZenkError::server("pane runtime is not installed"));
        return state.pipe_pane(state.spawn_runtime->executor, request.target, command, directions, request.once);
    });
    if (!piped) co_return error_response(piped.error());
    // Queued only after the pipe change succeeded, so a failed request leaves no hook behind.
    origin.hooks.queue_inline_hook(PendingInlineHook{
        proto::ScopeSelector{request.target}, proto::Target{request.target}, true, proto::HookName::AfterPipePane});
    co_return Response::from(proto::PipePaneResponse{*piped});
}

}  // namespace zenk::server
