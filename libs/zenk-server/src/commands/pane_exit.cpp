// The end of a pane's program: the pane is kept dead with its message
// (remain-on-exit), or removed with its window or session; its last output
// stays readable for a while.
#include <algorithm>
#include <chrono>

#include <boost/asio/this_coro.hpp>

#include "commands/exit_empty.hpp"
#include "handling/road.hpp"
#include "alerts/pane_alerts.hpp"
#include "killed_pane_places.hpp"
#include "race/race.hpp"
#include "zenk/async/blocking_lock.hpp"
#include "zenk/async/task_set.hpp"
#include "zenk/core/events/monotonic.hpp"
#include "zenk/core/lifecycle/lifecycle_event.hpp"
#include "zenk/core/session/session.hpp"
#include "zenk/core/window/window.hpp"
#include "sdk/pane_output_subscriptions.hpp"
#include "diagnostics/diagnostics.hpp"
#include "format_runtime/runtime_format_context.hpp"
#include "hooks/hook_runtime.hpp"
#include "panes/pane_input.hpp"
#include "state/pane_spawning.hpp"
#include "sdk/retained_exited_outputs.hpp"
#include "panes/pane_output_wait.hpp"
#include "panes/pane_runtime.hpp"
#include "hooks/lifecycle_emit.hpp"
#include "sdk/session_leases.hpp"
#include "control/control_registry.hpp"
#include "commands/pane_exit.hpp"
#include "commands/pane_snapshot.hpp"
#include "alerts/silence_timers.hpp"
#include "views/attach_sending.hpp"
#include "views/attach_refresh.hpp"

namespace zenk::server {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using proto::PaneId;
using proto::PaneTarget;
using proto::SessionName;

namespace {

// Counts pauses, not looks: attempts runs from 0 to 20, which makes 21 looks with 20 pauses of 10
// ms between them, so about 200 ms before the exit is set aside.
constexpr int kObservationAttempts = 20;
constexpr auto kObservationPause = 10ms;
// The limit of a single wait. A pane kept dead may go through two of them, up to half a second in
// total.
constexpr auto kEofWait = 250ms;

// The parts are joined without a separator, so what has to end with its own ": ".
void warn(std::string_view what, const proto::ZenkError& error, const SessionName& session, std::uint32_t pane) {
    diag_warn(std::string(what) + error.message() + " session=" + session.str() + " pane_id=" + std::to_string(pane));
}

// The exit handling runs as a task that no one awaits, so an exception leaving it is reported
// here.
void report_task_failure(std::string_view label, std::exception_ptr failure) {
    diag_warn(std::string(label) + " failed: " + async::describe_failure(failure));
}

// Reads and drops items until the end mark, an output event with no bytes. It has no limit of its
// own and must be raced against a timer. The flag belongs to the caller's frame, which has to
// outlive this task.
asio::awaitable<void> receive_eof(PaneOutputReceiver& receiver, bool& seen) {
    for (;;) {
        PaneOutputItem item = co_await recv_pane_output(receiver);
        if (const auto* event = std::get_if<core::events::OutputEvent>(&item); event && event->bytes->empty()) {
            seen = true;
            co_return;
        }
    }
}

// True when an end mark arrives within the wait.
asio::awaitable<bool> wait_for_pane_output_eof(std::optional<PaneOutputReceiver>& receiver) {
    // Without a receiver there is nothing to wait for, and the answer comes at once instead of
    // after the full wait.
    if (!receiver) co_return false;
    bool seen = false;
    // The race ends with whichever finishes first; seen tells which one it was, staying false when
    // the timer wins.
    co_await detail::first_of(receive_eof(*receiver, seen), detail::sleep_for(kEofWait));
    co_return seen;
}

// The handles are taken from the state while the pane is still there, so its output can be
// followed and ended after the pane has been removed.
struct ExitedPaneOutput {
    std::optional<std::uint64_t> generation;
    std::optional<PaneOutputReceiver> receiver;
    std::optional<PaneOutputSender> sender;

    // Makes sure the readers of the output get an end. When no mark arrives in time, an empty
    // chunk is sent in its place, the same form receive_eof recognises. It goes out under the
    // generation of the exited program. Without a sender nothing is sent.
    asio::awaitable<void> ensure_eof() {
        bool seen = co_await wait_for_pane_output_eof(receiver);
        if (!seen && sender) sender->send_for_generation(generation, {});
    }
};

// Pane ids are never reused, so a pane renamed away from the session its
// reader was started under is still found by its id.
std::optional<SessionName> current_runtime_session(const ServerState& state, const PaneExitNotice& notice) {
    PaneId pane{notice.pane_id};
    // The usual case first: the pane is still under the session named in the notice. Only if it is
    // not are the other sessions searched.
    if (auto it = state.pane_outputs.find(notice.session_name);
        it != state.pane_outputs.end() && it->second.contains(pane)) {
        return notice.session_name;
    }
    for (const auto& [runtime, panes] : state.pane_outputs) {
        if (panes.contains(pane)) return runtime;
    }
    return std::nullopt;
}

// Decides between keeping and removing the pane. "on" and "key" keep it. "failed" keeps it after a
// signal or a non-zero exit code: code 1 stays, code 0 goes, and so does a status with neither. An
// unresolved option or another value removes it.
bool remains(const ServerState& state, const PaneTarget& target, const PaneExitMetadata& status) {
    auto value = state.options.resolve_for_pane(target.session_name, target.window_index, target.pane_index,
                                                proto::OptionName::RemainOnExit);
    if (!value) return false;
    if (*value == "on" || *value == "key") return true;
    if (*value == "failed") return status.signal.has_value() || (status.exit_code && *status.exit_code != 0);
    return false;
}

proto::Result<void> append_remain_on_exit_message(ServerState& state, const SessionName& runtime,
                                                  const PaneTarget& target) {
    auto format = state.options.resolve_for_pane(target.session_name, target.window_index, target.pane_index,
                                                 proto::OptionName::RemainOnExitFormat);
    // No format means no message, which is a success; the same goes for a format that expands to
    // nothing further down.
    if (!format || format->empty()) return {};
    const RuntimeFormatContext context = RuntimeFormatContext::for_target(state, proto::Target{target});
    // The context carries no pane when the target no longer names one, and the template would have
    // nothing to describe.
    if (context.pane == nullptr) {
        return std::unexpected(core::invalid_pane_target(target.session_name, target.window_index, target.pane_index,
                                                         core::kPaneIndexMissing));
    }
    std::string text = format_runtime::render_runtime_template(*format, context, false);
    if (text.empty()) return {};
    auto pane = pane_id_for_target(state.sessions, target.session_name, target.window_index, target.pane_index);
    if (!pane) {
        return std::unexpected(proto::ZenkError::server("missing pane terminal for " + target.session_name.str() + ":" +
                                                        std::to_string(target.window_index) + "." +
                                                        std::to_string(target.pane_index)));
    }
    auto transcript = state.transcript_handle(target);
    if (!transcript) return std::unexpected(transcript.error());
    std::uint32_t height = (*transcript)->with([](PaneTranscript& t) { return t.terminal.screen().screen_size_y(); });
    // Terminal rows count from 1, so a height of 0 is raised to 1 before it is used as a row
    // number.
    height = std::clamp<std::uint32_t>(height, 1, 65535);
    // Moves the cursor to the first column of the last row, clears that row and writes the text.
    // With 24 rows the bytes are ESC[24;1H, ESC[2K and the message. What stood on the last row is
    // overwritten.
    std::string bytes = "\x1b[" + std::to_string(height) + ";1H\x1b[2K" + text;
    // The transcript is addressed by the runtime session, while the format was resolved for the
    // session in target; the two can differ.
    return state.append_bytes_to_runtime_pane_transcript(runtime, *pane, bytes);
}

proto::Result<void> apply_dead_pane_automatic_window_name(ServerState& state, const PaneTarget& target) {
    auto name = state.pane_runtime_window_name_in_window(target.session_name, target.window_index, target.pane_index);
    if (!name) return std::unexpected(name.error());
    // Without a name to start from, the window keeps the one it has, and this counts as success.
    if (!*name || (*name)->empty()) return {};
    std::string dead = **name;
    // A name that already ends with the mark is not given a second one: "sh" becomes "sh[dead]"
    // and stays so when the handling runs again.
    if (!dead.ends_with("[dead]")) dead += "[dead]";
    core::Session* session = state.sessions.session_mut(target.session_name);
    if (!session) return std::unexpected(proto::ZenkError::session_not_found(target.session_name.str()));
    core::Window* window = session->window_at_mut(target.window_index);
    if (!window) {
        return std::unexpected(core::invalid_window_target_with_reason(target.session_name, target.window_index,
                                                                       core::kWindowIndexMissing));
    }
    if (window->name == dead) return {};
    // The slot is recorded under the session that owns the runtime, which need not be the one in
    // target, so the lookup and the insert below must use the same key.
    SessionName owner = state.runtime_owner_or_self(target.session_name);
    WindowSlot slot{owner, target.window_index};
    // A name set by hand is kept. The window is renamed only if its slot is known as auto-named,
    // it has no name, or its name is marked automatic.
    if (state.auto_named_windows.contains(slot) || !window->name || window->automatic_name) {
        window->set_automatic_name(dead);
        state.auto_named_windows.insert(slot);
    }
    return {};
}

// Takes the server context by value: the task is detached, and handle_pane_exit_event holds only a
// reference, so this frame has to keep the context alive until the end.
asio::awaitable<void> run_exit_event(ServerContext handler, PaneExitNotice notice) {
    co_await handle_pane_exit_event(handler, std::move(notice));
}

// What the exit handling learned under its first lock.
struct Observation {
    // The session under which the pane's output is held, while target says where the pane is
    // shown. Calls on the output or transcript take the former, hooks and redraws the latter.
    SessionName runtime;
    PaneTarget target;
    bool first_observation = false;
    ExitedPaneOutput output;
    bool remain = false;
    // Removal only.
    std::string window_name;
    PaneId pane_id;
    proto::WindowId window_id;
};

// Gone ends the handling without a further step, NotYet leads to another look, and Observed leaves
// the loop with the Observation filled.
enum class Look { Gone, NotYet, Observed };

}  // namespace

PaneCallbacks pane_callbacks(const ServerContext& server, const ServerState& state) {
    PaneCallbacks callbacks;
    // Without a spawn runtime there is no executor to run the handling on, so the callbacks are
    // returned unset.
    if (!state.spawn_runtime) return callbacks;
    // The callback keeps a weak handle, so it does not keep the server alive by itself; a notice
    // that comes after the server is gone is dropped. The executor is copied so that the callback
    // need not read the state.
    callbacks.on_exit = [weak = server.downgrade(),
                         executor = state.spawn_runtime->executor](const PaneExitNotice& notice) {
        auto handler = weak.upgrade();
        if (!handler) return;
        // The handling can wait for hundreds of milliseconds, so it becomes a task of its own and
        // the callback returns at once.
        async::spawn_logged(executor, run_exit_event(std::move(*handler), notice), "pane exit handling",
                            report_task_failure);
    };
    if (alerts::pane_alerts_enabled()) {
        callbacks.on_chunk = alerts::pane_alert_callback(server, state.spawn_runtime->executor);
    }
    // Replies go through the input queues that also carry the broadcast input, instead of being
    // written to the descriptor here.
    callbacks.on_replies = [weak = server.downgrade()](proto::PaneId pane, int master_fd, std::string bytes) {
        if (auto handler = weak.upgrade()) handler->pane_input_queues().post(pane, master_fd, std::move(bytes));
    };
    return callbacks;
}

// Runs in two stages: it looks until the exit status is known, then either keeps the pane dead or
// removes it. The state lock is given back before each wait, so what was read earlier may be
// outdated; the steps after a wait check the generation again or work from copies in seen.
asio::awaitable<void> handle_pane_exit_event(const ServerContext& server, PaneExitNotice notice) {
    Observation seen;
    for (int attempts = 0;; ++attempts) {
        Look look = co_await road::under_state_lock(server, [&](ServerState& state) {
            auto runtime = current_runtime_session(state, notice);
            // The generation tells one program of the pane from the next. A notice from a program
            // that has since been replaced must not end the new one.
            if (!runtime ||
                !state.pane_output_generation_matches(*runtime, PaneId{notice.pane_id}, notice.generation)) {
                return Look::Gone;
            }
            auto target = state.pane_target_for_runtime_pane(*runtime, PaneId{notice.pane_id});
            if (!target) return Look::Gone;
            seen.runtime = *runtime;
            seen.target = *target;
            // Asked before observe_runtime_pane_exit below, so it tells whether an exit had been
            // recorded before this look. The dead-pane message is written only when none had.
            seen.first_observation = !state.pane_exit_metadata(target->session_name, PaneId{notice.pane_id});
            seen.output = ExitedPaneOutput{notice.generation, std::nullopt, std::nullopt};
            // Subscribed before the first wait, so an end mark sent after this lock hold still
            // reaches the receiver.
            if (auto drain = state.runtime_pane_output_drain_handles(*runtime, PaneId{notice.pane_id})) {
                seen.output.receiver.emplace(std::move(drain->first));
                seen.output.sender.emplace(std::move(drain->second));
            }
            auto status = state.observe_runtime_pane_exit(*runtime, PaneId{notice.pane_id});
            if (!status) {
                warn("failed to observe pane exit: ", status.error(), *runtime, notice.pane_id);
                return Look::Gone;
            }
            // No error but no status either: the exit cannot be read yet. The handles are dropped,
            // and the next look takes new ones.
            if (!*status) {
                seen.output = {};
                if (attempts >= kObservationAttempts) {
                    // Not given up: the next SIGCHLD looks again.
                    state.pending_pane_exits.push_back(
                        PendingPaneExit{notice.generation, notice.session_name, notice.pane_id});
                }
                return Look::NotYet;
            }
            seen.remain = remains(state, *target, **status);
            // What follows is needed only for a pane that is removed.
            if (seen.remain) return Look::Observed;
            const core::Session* session = state.sessions.session(target->session_name);
            const core::Window* window = session ? session->window_at(target->window_index) : nullptr;
            if (!window) return Look::Gone;
            const core::Pane* pane = window->pane(target->pane_index);
            seen.pane_id = pane ? pane->id : PaneId{notice.pane_id};
            seen.window_name = window->name.value_or("");
            seen.window_id = window->id;
            return Look::Observed;
        });
        if (look == Look::Gone) co_return;
        if (look == Look::Observed) break;
        if (attempts >= kObservationAttempts) co_return;
        co_await detail::sleep_for(kObservationPause);
    }

    // A reference into seen, which lives in this coroutine's frame, so it stays valid across the
    // awaits below.
    const PaneTarget& target = seen.target;
    if (seen.remain) {
        // Waits for the last output before the message is written, so that late output does not
        // land on top of it.
        co_await seen.output.ensure_eof();
        // The waits for the program's last output leave time for a respawn:
        // a pane that runs a new program since gets no dead-pane message.
        const auto respawned = [&](const ServerState& state) {
            return !state.pane_output_generation_matches(seen.runtime, PaneId{notice.pane_id}, notice.generation);
        };
        if (seen.first_observation) {
            std::optional<PaneOutputReceiver> again;
            bool stale = false;
            bool retry = co_await road::under_state_lock(server, [&](ServerState& state) {
                if (respawned(state)) {
                    stale = true;
                    return false;
                }
                // An error is only logged and then treated like a transcript that was not marked:
                // the code goes on to the submitted line.
                auto cleared =
                    state.clear_runtime_pane_transcript_for_dead_exit_if_marked(seen.runtime, PaneId{notice.pane_id});
                if (!cleared)
                    warn("failed to prepare dead pane transcript: ", cleared.error(), seen.runtime, notice.pane_id);
                if (cleared && *cleared) return false;
                // Subscribed before the strip is tried, within the same lock hold, so output that
                // arrives after a strip without result is not missed by the wait below.
                again = state.subscribe_runtime_pane_output(seen.runtime, PaneId{notice.pane_id});
                return !state.strip_attached_submitted_line(seen.runtime, PaneId{notice.pane_id});
            });
            if (stale) co_return;
            // The line was not there to strip, so its output may still be on the way: wait once
            // more, then try a second time. The result of that second try is not looked at.
            if (retry) co_await wait_for_pane_output_eof(again);
            co_await road::under_state_lock(server, [&](ServerState& state) {
                // Asked again because the lock was given back during the wait.
                if (respawned(state)) return 0;
                if (retry) state.strip_attached_submitted_line(seen.runtime, PaneId{notice.pane_id});
                // A failure here costs only the message; the pane stays dead and its clients are
                // still redrawn.
                if (auto written = append_remain_on_exit_message(state, seen.runtime, target); !written) {
                    warn("failed to append remain-on-exit message: ", written.error(), seen.runtime, notice.pane_id);
                }
                return 0;
            });
        }
        // The window gets its dead name only while no control client is on the session.
        if (co_await control::session_client_count(server, target.session_name) == 0) {
            co_await road::under_state_lock(server, [&](ServerState& state) {
                if (auto named = apply_dead_pane_automatic_window_name(state, target); !named) {
                    warn("failed to update dead pane automatic window name: ", named.error(), seen.runtime,
                         notice.pane_id);
                }
                return 0;
            });
        }
        co_await refresh_attached_session(server, target.session_name);
        co_await control::refresh_control_session(server, target.session_name);
        co_return;
    }

    // The exited pane's window as it was, for hooks that run once it is gone.
    core::lifecycle::PaneExited exited{target, std::nullopt, notice.pane_id, std::nullopt};
    // Fills the window's name and id into the event. If the window is not found, both stay empty
    // and the event goes out without them.
    auto note_window = [&](const ServerState& state) {
        const core::Session* session = state.sessions.session(target.session_name);
        const core::Window* window = session ? session->window_at(target.window_index) : nullptr;
        if (!window) return;
        exited.window_name = window->name;
        exited.window_id = window->id.value;
    };

    // The pane goes as kill-pane takes it: with its window when it was the
    // last pane (from every place a linked window is shown), with its
    // session when nothing else is left there.
    auto killed = co_await road::under_state_lock(server, [&](ServerState& state) {
        // Has to come before the kill, which may take the window away.
        note_window(state);
        auto result = state.kill_pane_with_options(target, false);
        // A failed kill is logged and ends the handling below: no hooks are removed and no events
        // are sent.
        if (!result) {
            warn("failed to remove exited pane: ", result.error(), target.session_name, notice.pane_id);
            return std::optional<KilledPaneResult>{};
        }
        // Hooks are dropped at the widest level that went away, so only one branch runs: the
        // session, else the window, else the pane.
        if (result->session_removed) {
            state.hooks.remove_session(target.session_name);
        } else if (result->window_removed) {
            state.hooks.remove_window(proto::WindowTarget{target.session_name, target.window_index});
        } else {
            state.hooks.remove_pane(target);
        }
        return std::optional(std::move(*result));
    });
    if (!killed) co_return;
    // The sender is passed as a copy, so seen.output keeps its own for the ensure_eof that follows
    // on both paths.
    co_await retain_removed_pane_output(server, target, seen.runtime, PaneId{notice.pane_id}, seen.output.sender);
    // Passed to the follow-up as named locals: see retain_removed_pane_output.
    std::vector<RemovedWindowHookContext> other_windows = std::move(killed->other_removed_windows);
    // Only the two lists are moved out; the flags and ids in killed are still read below.
    std::vector<RemovedSession> other_sessions = std::move(killed->other_removed_sessions);
    const HookRuntime hook_runtime{};

    if (!killed->session_removed) {
        // A named key: GCC 12 destroys an aggregate temporary argument of
        // an awaited call twice.
        core::events::PaneOutputSubscriptionKey drained{seen.runtime, notice.pane_id};
        // The drain begins before ensure_eof, so it is in place when the end mark comes, whether
        // from the pane or sent in its stead.
        co_await control::begin_exited_pane_drain(server, std::move(drained));
        co_await seen.output.ensure_eof();
        forget_pane_snapshot_coalescers(server, killed->killed_pane_ids);
        std::optional<core::LifecycleEvent> unlinked;
        // Built before exited is moved into its event below, since it copies the window's name and
        // id from there.
        if (killed->window_removed) {
            unlinked = core::lifecycle::WindowUnlinked{target.session_name,
                                                       proto::WindowTarget{target.session_name, target.window_index},
                                                       exited.window_name, exited.window_id};
        }
        core::LifecycleEvent pane_event = std::move(exited);
        // Hooks hear of the pane first and of its window after it.
        co_await emit(server, std::move(pane_event), HookRuntime{});
        if (unlinked) co_await emit(server, std::move(*unlinked), HookRuntime{});
        alerts::schedule_silence_timer_sync(server, target.session_name);
        // A window that survives has lost a pane, so its layout changed; a removed one has been
        // reported as unlinked instead.
        if (!killed->window_removed) {
            core::LifecycleEvent layout_event =
                core::lifecycle::WindowLayoutChanged{proto::WindowTarget{target.session_name, target.window_index}};
            co_await emit(server, std::move(layout_event), HookRuntime{});
        }
        co_await refresh_attached_session(server, target.session_name);
        co_await control::refresh_control_session(server, target.session_name);
        co_await follow_up_other_places_of_killed_pane(server, std::move(other_windows), std::move(other_sessions),
                                                       hook_runtime);
        co_return;
    }

    remove_session_leases(server, {target.session_name});
    // The wait comes before the clients are sent away, so the last output has time to reach them.
    co_await seen.output.ensure_eof();
    forget_pane_snapshot_coalescers(server, {PaneId{notice.pane_id}});
    co_await exit_attached_session(server, target.session_name);
    // The session is gone, so its timers are cancelled rather than synchronised as on the other
    // path.
    alerts::cancel_silence_timers_of(server, target.session_name);
    core::LifecycleEvent pane_event = std::move(exited);
    co_await emit(server, std::move(pane_event), HookRuntime{});
    std::optional<std::uint32_t> closed_session_id;
    if (killed->removed_session_id) closed_session_id = killed->removed_session_id->value;
    core::LifecycleEvent closed_event = core::lifecycle::SessionClosed{target.session_name, closed_session_id};
    co_await emit(server, std::move(closed_event), HookRuntime{});
    co_await control::refresh_control_session(server, target.session_name);
    co_await follow_up_other_places_of_killed_pane(server, std::move(other_windows), std::move(other_sessions),
                                                   hook_runtime);
    // Comes last, so that a shutdown is requested after the events and the refresh of this exit
    // have been awaited.
    if (co_await queue_shutdown_if_server_empty(server)) server.request_shutdown_if_pending();
}

asio::awaitable<void> retry_pending_pane_exits(const ServerContext& server) {
    // Takes the whole list and leaves an empty one within one lock hold, so two calls cannot pick
    // up the same exit. One that still shows no status is put back by handle_pane_exit_event.
    auto pending = co_await road::under_state_lock(
        server, [](ServerState& state) { return std::exchange(state.pending_pane_exits, {}); });
    auto executor = co_await asio::this_coro::executor;
    for (auto& exit : pending) {
        // Each exit gets a task of its own, so one that polls through its full number of looks
        // does not hold up the others. The server context is copied into the task.
        async::spawn_logged(
            executor, run_exit_event(server, PaneExitNotice{exit.generation, std::move(exit.session), exit.pane_id}),
            "pane exit handling", report_task_failure);
    }
}

asio::awaitable<void> retain_removed_pane_output(const ServerContext& server, PaneTarget target,
                                                 SessionName runtime_session, PaneId pane,
                                                 std::optional<PaneOutputSender> sender) {
    // No sender means that no drain handles were found for the pane, and there is nothing to
    // retain.
    if (!sender) co_return;
    // Awaited with locals only: GCC 12 destroys an aggregate temporary
    // argument of an awaited call twice.
    RetainedPaneKey key{std::move(runtime_session), pane};
    PaneOutputSender output = std::move(*sender);
    co_await retain_exited_pane_output(server, std::move(target), std::move(key), std::move(output));
}

}  // namespace zenk::server
