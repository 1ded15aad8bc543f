/*
 * Turns each queued lifecycle event into lines for control clients, refreshes of what they and the
 * choosers show, and a run of the event's hook commands. lifecycle_task receives events in a loop
 * and awaits dispatch_lifecycle_hook for each, so one event's lines are delivered before the next
 * event is looked at. Hook lists go into a task set owned by the loop's frame. The control
 * registry and the server state are locked in turn, and data crosses between them as copies.
 */
#include "hooks/lifecycle_consumer.hpp"

#include <unistd.h>

#include <string>
#include <variant>

#include <boost/asio/this_coro.hpp>

#include "zenk/async/task_set.hpp"

#include "context/async_guarded.hpp"
#include "clients/client_registries.hpp"
#include "control/control_registry.hpp"
#include "diagnostics/diagnostics.hpp"
#include "state/server_state.hpp"
#include "hooks/hook_execution.hpp"
#include "race/race.hpp"

namespace zenk::server {

namespace asio = boost::asio;
namespace lc = core::lifecycle;

std::optional<std::string> uniform_broadcast_line(const ActiveControlState& registry,
                                                  const std::vector<ControlNotification>& notifications) {
    // Equal counts, together with the checks below that each pid is registered and appears once,
    // prove that every client is covered. With clients 10 and 20, notifications for 10 and 10 pass
    // the count but fail as a duplicate, and notifications for 10 and 30 fail the lookup.
    if (notifications.empty() || notifications.size() != registry.size()) return std::nullopt;
    std::vector<std::uint32_t> seen;
    for (const ControlNotification& notification : notifications) {
        if (notification.line != notifications.front().line) return std::nullopt;
        if (registry.find(notification.pid) == nullptr) return std::nullopt;
        for (std::uint32_t pid : seen) {
            if (pid == notification.pid) return std::nullopt;
        }
        seen.push_back(notification.pid);
    }
    return notifications.front().line;
}

namespace {

// Folds a type comparison over Kinds with ||, so only the alternative the event holds matters, not
// its fields. For a SessionClosed event, Kinds of ClientDetached and SessionClosed give false ||
// true.
template <class... Kinds>
bool is_one_of(const core::LifecycleEvent& event) {
    return std::visit(
        [](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            return (std::is_same_v<T, Kinds> || ...);
        },
        event.value());
}

}  // namespace

// These are the same kinds for which ControlNotificationCollector in notifications.cpp has an
// overload of its own; a kind added there probably belongs here too.
bool refreshes_control_sessions(const core::LifecycleEvent& event) {
    return is_one_of<lc::ClientDetached, lc::ClientSessionChanged, lc::SessionCreated, lc::SessionClosed,
                     lc::SessionRenamed, lc::SessionWindowChanged, lc::WindowLinked, lc::WindowUnlinked,
                     lc::WindowRenamed, lc::WindowLayoutChanged, lc::WindowPaneChanged, lc::PaneModeChanged,
                     lc::PasteBufferChanged, lc::PasteBufferDeleted>(event);
}

// Unlike the list above, this one has ClientAttached and PaneExited, and leaves out
// PaneModeChanged and the two paste-buffer kinds.
bool changes_chooser_rows(const core::LifecycleEvent& event) {
    return is_one_of<lc::ClientAttached, lc::ClientDetached, lc::ClientSessionChanged, lc::SessionCreated,
                     lc::SessionClosed, lc::SessionRenamed, lc::SessionWindowChanged, lc::WindowLinked,
                     lc::WindowUnlinked, lc::WindowRenamed, lc::WindowLayoutChanged, lc::WindowPaneChanged,
                     lc::PaneExited>(event);
}

namespace {

asio::awaitable<void> dispatch_control_notifications(const ServerContext& handler, const QueuedLifecycleEvent& event) {
    std::vector<ControlClientSnapshot> clients;
    {
        auto control = co_await handler.control_clients().lock();
        // Copies pid and session name so that the registry lock can be released before the state
        // lock is taken.
        for (const auto& [pid, client] : control->clients()) clients.push_back({pid, client.session_name});
    }
    if (clients.empty()) co_return;
    std::vector<ControlNotification> notifications;
    {
        auto state = co_await handler.state().lock();
        notifications = collect_control_notifications(*state, event, clients);
    }
    if (notifications.empty()) co_return;
    std::optional<std::string> uniform;
    {
        auto control = co_await handler.control_clients().lock();
        uniform = uniform_broadcast_line(*control, notifications);
    }
    auto control = co_await handler.control_clients().lock();
    if (uniform) {
        // The pids are copied out first, so that delivery, which is handed the whole registry,
        // does not run inside an iteration over its clients.
        std::vector<std::uint32_t> pids;
        for (const auto& [pid, client] : control->clients()) pids.push_back(pid);
        for (std::uint32_t pid : pids) deliver_control_notification(*control, pid, *uniform);
    } else {
        for (const ControlNotification& notification : notifications) {
            deliver_control_notification(*control, notification.pid, notification.line);
        }
    }
}

// Passes the received value out through a reference, since the race in lifecycle_task yields only
// which side finished. Both arguments must outlive the await; they live in that task's frame.
asio::awaitable<void> next_event(async::BroadcastReceiver<QueuedLifecycleEvent>& events,
                                 async::BroadcastResult<QueuedLifecycleEvent>& out) {
    out = co_await events.recv();
}

}  // namespace

asio::awaitable<void> dispatch_lifecycle_hook(const ServerContext& handler, QueuedLifecycleEvent event,
                                             async::TaskSet* hook_lists) {
    // Runs first because it reads the event whole; the hook list below moves the dispatches,
    // target and format values out of it.
    co_await dispatch_control_notifications(handler, event);
    if (refreshes_control_sessions(event.event)) co_await control::refresh_all_control_sessions(handler);
    if (changes_chooser_rows(event.event)) co_await handler.chooser_refresh()(handler);
    // An event raised while hooks were disabled was prepared without dispatches, so it ends here
    // after its notifications and refreshes.
    if (event.dispatches.empty()) co_return;
    // The fresh HookRuntime has hooks enabled and captures nothing, so the list inherits no hook
    // state from whoever raised the event.
    auto list = execute_hook_dispatches(handler, static_cast<std::uint32_t>(::getpid()), std::move(event.dispatches),
                                        std::move(event.target), std::move(event.format_values), event.hook,
                                        "lifecycle", HookRuntime{});
    if (hook_lists == nullptr) {
        co_await std::move(list);
        co_return;
    }
    hook_lists->spawn(std::move(list));
}

asio::awaitable<void> lifecycle_task(ServerContext handler, async::BroadcastReceiver<QueuedLifecycleEvent> events,
                                     ShutdownNotice notice) {
    // Each event's hook commands run as a task of their own: a list that
    // waits (wait-for, a shell command, a prompt) holds up only itself.
    // Ending the task cancels the lists still running.
    async::TaskSet hook_lists(co_await asio::this_coro::executor, "lifecycle hooks");
    for (;;) {
        // Checked before each receive, so a notice already given stops the task even when more
        // events are queued.
        if (notice.is_closed()) {
            handler.shutdown_wait_for();
            co_return;
        }
        // Starts as Empty, which is neither Closed nor Lagged, so a value left untouched would
        // only send the loop round again.
        async::BroadcastResult<QueuedLifecycleEvent> received =
            std::unexpected(async::BroadcastError{async::BroadcastError::Kind::Empty});
        // False means the shutdown notice came before an event.
        if (!co_await detail::first_of(next_event(events, received), detail::notice_given(notice))) {
            handler.shutdown_wait_for();
            co_return;
        }
        if (!received) {
            // Closed ends the task, while Lagged only reports how many events were missed and the
            // loop goes on with the next receive.
            if (received.error().kind == async::BroadcastError::Kind::Closed) co_return;
            if (received.error().kind == async::BroadcastError::Kind::Lagged) {
                diag_warn("lifecycle hook consumer lagged; dropping events (" +
                          std::to_string(received.error().missed) + ")");
            }
            continue;
        }
        co_await dispatch_lifecycle_hook(handler, std::move(*received), &hook_lists);
    }
}

}  // namespace zenk::server
