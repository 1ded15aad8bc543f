/*
 * Carries an alert from a window's output or silence timer to the clients of its session.
 * alerts_queue_window records the flags under the state lock and, when queue_window_alert asks for
 * it, spawns process_queued_alerts, which takes the gathered flags and handles each kind in turn.
 * A kind is decided completely under the state lock into a plan, and the plan is carried out after
 * the lock is released, because its steps suspend and take locks themselves. Between two locks
 * only ids and copied names are kept, so the window is looked up again each time.
 */
#include "alerts/window_alerts.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <boost/asio/this_coro.hpp>

#include "zenk/async/task_set.hpp"
#include "zenk/core/lifecycle/lifecycle_event.hpp"
#include "zenk/core/session/session.hpp"
#include "zenk/core/session/session_store.hpp"
#include "zenk/core/window/window.hpp"
#include "alerts/silence_timers.hpp"
#include "client_modes/client_departure.hpp"
#include "clients/client_registries.hpp"
#include "context/async_guarded.hpp"
#include "context/server_context.hpp"
#include "diagnostics/diagnostics.hpp"
#include "hooks/hook_runtime.hpp"
#include "state/server_state.hpp"
#include "views/status_messages.hpp"
#include "hooks/lifecycle_emit.hpp"
#include "control/control_registry.hpp"
#include "views/attach_refresh.hpp"
#include "views/attach_sending.hpp"

namespace zenk::server::alerts {

namespace asio = boost::asio;
using proto::SessionName;

namespace {

// Handed to spawn_logged with the processing task: nobody awaits that task, so its failure shows
// up as a diagnostics warning.
void report_alert_failure(std::string_view label, std::exception_ptr failure) {
    diag_warn(std::string(label) + " failed: " + async::describe_failure(failure));
}

// What processing one kind decided under the lock, done after it.
struct AlertPlan {
    // A copy of the name, since the plan outlives the lock under which the session was found.
    SessionName session;
    std::string message;
    std::optional<core::LifecycleEvent> event;
    // Stays false when no flag is added, as for the current window while a client is attached.
    bool redraw = false;
    bool bell = false;
    bool show_message = false;
};

// Silence leaves the switch and is built by the last return, so every path returns an event.
core::LifecycleEvent alert_event(AlertKind kind, proto::WindowTarget window) {
    switch (kind) {
        case AlertKind::Bell: return core::lifecycle::AlertBell{std::move(window)};
        case AlertKind::Activity: return core::lifecycle::AlertActivity{std::move(window)};
        case AlertKind::Silence: break;
    }
    return core::lifecycle::AlertSilence{std::move(window)};
}

// Whether the action option covers this window: Other with the current window gives false, with a
// background window true.
bool action_applies(AlertAction action, bool current) {
    switch (action) {
        case AlertAction::None: return false;
        case AlertAction::Any: return true;
        case AlertAction::Current: return current;
        case AlertAction::Other: return !current;
    }
    return true;
}

// Sessions are listed by name, so an id needs a walk through them; none means the session has
// gone.
std::optional<SessionName> session_name_of(const core::SessionStore& sessions, std::uint32_t session_id) {
    for (const auto& [name, session] : sessions.iter()) {
        if (session.id.value == session_id) return name;
    }
    return std::nullopt;
}

// Bell, activity or silence of one window (by ids).
asio::awaitable<void> process_alert_kind(const ServerContext& server, WindowRef ref, AlertKind kind) {
    // The client count needs a name, while the alert carries only ids. The name is fetched under a
    // short lock of its own, because the count suspends.
    std::optional<SessionName> name;
    {
        auto state = co_await server.state().lock();
        name = session_name_of(state->sessions, ref.session_id);
    }
    if (!name) co_return;
    // Taken before the state lock; only decides whether someone looks at
    // the current window.
    const std::size_t clients = co_await control::session_client_count(server, *name);
    // Every early exit below leaves the coroutine, so the plan is set whenever the steps after the
    // block run.
    std::optional<AlertPlan> plan;
    {
        auto state = co_await server.state().lock();
        // Looked up afresh: the window may have closed, moved or been renamed while the clients
        // were counted.
        auto found = find_window(state->sessions, ref);
        if (!found) co_return;
        const SessionName& session = found->session->name;
        // Checked again here, so an alert queued before its monitor option was turned off is
        // dropped.
        if (!alert_kind_enabled(state->options, session, found->index, kind)) co_return;
        const auto option_of = [&](proto::OptionName option) { return state->options.resolve(&session, option); };
        AlertAction action = AlertAction::Any;
        AlertVisual visual = AlertVisual::Off;
        switch (kind) {
            case AlertKind::Bell:
                action = parse_alert_action(option_of(proto::OptionName::BellAction));
                visual = parse_alert_visual(option_of(proto::OptionName::VisualBell));
                break;
            case AlertKind::Activity:
                action = parse_alert_action(option_of(proto::OptionName::ActivityAction));
                visual = parse_alert_visual(option_of(proto::OptionName::VisualActivity));
                break;
            case AlertKind::Silence:
                action = parse_alert_action(option_of(proto::OptionName::SilenceAction));
                visual = parse_alert_visual(option_of(proto::OptionName::VisualSilence));
                break;
        }
        const bool current = found->session->active_window == found->index;
        const std::uint8_t bit = alert_flag(kind);
        // An activity or silence already shown is not repeated; bells are.
        if ((found->session->winlink_alert_flags(found->index) & bit) != 0 && kind != AlertKind::Bell) co_return;
        AlertPlan made{session, {}, std::nullopt, false, false, false};
        // A window someone is looking at gets no mark. With no client attached, even the current
        // window is marked.
        if (!current || clients == 0) made.redraw = found->session->add_winlink_alert_flags(found->index, bit);
        const bool applies = action_applies(action, current);
        made.message = current ? std::string(alert_display_name(kind)) + " in current window"
                               : std::string(alert_display_name(kind)) + " in window " + std::to_string(found->index);
        // The action governs only the event, bell and message. With None, a background window is
        // still flagged and its status line redrawn.
        if (applies) {
            made.event = alert_event(kind, proto::WindowTarget{session, found->index});
            // Off rings only, On shows only the message, and any other value does both.
            made.bell = visual != AlertVisual::On;
            made.show_message = visual != AlertVisual::Off;
        }
        plan = std::move(made);
    }
    // Runs with the state lock released: show_alert_message takes that lock itself and would
    // otherwise wait for its own caller.
    if (plan->event) co_await emit(server, std::move(*plan->event), HookRuntime{});
    if (plan->bell) co_await send_attached_bell(server, plan->session);
    if (plan->show_message) co_await show_alert_message(server, plan->session, plan->message);
    if (plan->redraw) co_await refresh_attached_session(server, plan->session);
}

}  // namespace

// The pointers lead into the session store, so they hold only while the caller keeps the state
// lock. The walk ends at the session with the id, whether or not it has the window.
std::optional<FoundWindow> find_window(core::SessionStore& sessions, WindowRef ref) {
    for (const auto& [name, listed] : sessions.iter()) {
        if (listed.id.value != ref.session_id) continue;
        // The iteration is read-only; the mutable session is fetched by its name.
        core::Session* session = sessions.session_mut(name);
        for (auto& [index, window] : session->windows) {
            if (window.id.value == ref.window_id) return FoundWindow{session, index, &window};
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// Called for output and for silence alike; the silence bit tells them apart, and only calls
// without it touch the timer. Both follow-up steps wait until the state lock is released.
asio::awaitable<void> alerts_queue_window(ServerContext server, WindowRef ref, std::uint8_t flags) {
    const bool output = (flags & kSilenceFlag) == 0;
    bool start = false;
    std::optional<DesiredSilenceTimer> silence;
    {
        auto state = co_await server.state().lock();
        auto found = find_window(state->sessions, ref);
        // A window that went leaves its timer to the path that removed it.
        if (!found) co_return;
        const SessionName& session = found->session->name;
        const bool enabled = alert_flags_enabled(state->options, session, found->index, flags);
        if (output) {
            // Captured under the lock, where name, index and option agree. A value of 0 seconds is
            // passed on too and removes the timer.
            silence = DesiredSilenceTimer{session, found->index, ref.session_id, ref.window_id,
                                          silence_seconds(state->options, session, found->index)};
        }
        start = queue_window_alert(*found->window, flags, enabled);
    }
    if (start) {
        const asio::any_io_executor executor = co_await asio::this_coro::executor;
        async::spawn_logged(executor, process_queued_alerts(server, ref), "window alerts", report_alert_failure);
    }
    // Only output restarts the countdown; a silence alert never does.
    if (silence) configure_silence_timer(server, *silence);
}

// Takes its arguments by value because the task outlives the call that spawned it. Flags are bits,
// so three bells gathered before the task runs are handled as one.
asio::awaitable<void> process_queued_alerts(ServerContext server, WindowRef ref) {
    std::uint8_t flags = 0;
    {
        auto state = co_await server.state().lock();
        auto found = find_window(state->sessions, ref);
        if (!found) co_return;
        flags = take_window_alerts(*found->window);
    }
    for (AlertKind kind : {AlertKind::Bell, AlertKind::Activity, AlertKind::Silence}) {
        if ((flags & alert_flag(kind)) != 0) co_await process_alert_kind(server, ref, kind);
    }
}

// A client whose control channel refuses the bell counts as departed: it leaves the registry here,
// and its departure is handled once the registry lock is released.
asio::awaitable<void> send_attached_bell(const ServerContext& server, const SessionName& session) {
    std::vector<ActiveAttach> gone;
    {
        auto registry = co_await server.attached_clients().lock();
        auto& clients = registry->clients_mut();
        for (auto it = clients.begin(); it != clients.end();) {
            if (it->second.session_name != session) {
                ++it;
                continue;
            }
            if (it->second.control.send(AttachControl::write("\a"))) {
                ++it;
                continue;
            }
            // Moved out before the erase, which destroys the entry; erase also yields the next
            // iterator.
            gone.push_back(std::move(it->second));
            it = clients.erase(it);
        }
    }
    co_await client_modes::clients_departed(server, std::move(gone));
}

// Builds the message's frames under the state lock, logs the message and then sends the overlay
// with no lock held. When the session has gone, the message is neither shown nor logged.
asio::awaitable<void> show_alert_message(const ServerContext& server, const SessionName& session,
                                         std::string message) {
    const std::size_t attached = co_await control::session_client_count(server, session);
    std::string overlay;
    std::string restore;
    std::uint64_t millis = 0;
    {
        auto state = co_await server.state().lock();
        const core::Session* found = state->sessions.session(session);
        if (found == nullptr) co_return;
        StatusMessageFrames frames = status_message_frames(*state, *found, attached, message);
        overlay = std::move(frames.shown);
        restore = std::move(frames.restore);
        // At least 1 ms, at most a day: a restore always comes.
        millis = std::clamp<std::uint64_t>(alert_display_millis(state->options, session), 1, 86'400'000);
    }
    {
        // The message is moved into the log only now, after the frames were made from it.
        auto state = co_await server.state().lock();
        state->add_message(std::move(message));
    }
    (void)co_await send_attached_overlay(server, session, std::move(overlay), std::move(restore),
                                         std::chrono::milliseconds(millis));
}

}  // namespace zenk::server::alerts
