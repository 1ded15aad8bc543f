// The lifecycle task: the only reader of the lifecycle broadcast. For each
// event, one at a time and in the order sent: the control-mode
// notifications, then the refresh of control clients' sessions (for the
// kinds that change what they show), then the start of the event's hook
// commands. Each event's hook commands run in their order as a task of
// their own, started in the order of the events, so that a hook that waits
// (for ever, even) holds up neither later notifications nor later hooks;
// the lists of two events may interleave where a command waits.
//
// It ends on the shutdown notice (shutting the wait-for store down first)
// or when the channel loses its last sender. An event that arrives while
// it lags more than 256 events behind is lost, with the warning
// "lifecycle hook consumer lagged; dropping events".
//
// Which notification lines an event gives each control client is
// `collect_control_notifications` (hooks/notifications.cpp).
//
// Thread-safety: runs on the server's runtime thread; the control registry
// and the state lock are taken one at a time, never while hooks run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "zenk/async/broadcast.hpp"
#include "control/control_registry.hpp"
#include "hooks/lifecycle_events.hpp"
#include "context/server_context.hpp"
#include "zenk/server/shutdown_handle.hpp"

namespace zenk::async {
class TaskSet;
}  // namespace zenk::async

namespace zenk::server {

struct ActiveControlState;

// What formatting notifications needs of one control client.
struct ControlClientSnapshot {
    std::uint32_t pid = 0;
    std::optional<proto::SessionName> session;
};

struct ControlNotification {
    std::uint32_t pid = 0;
    std::string line;
    friend bool operator==(const ControlNotification&, const ControlNotification&) = default;
};

std::vector<ControlNotification> collect_control_notifications(const ServerState& state,
                                                               const QueuedLifecycleEvent& event,
                                                               const std::vector<ControlClientSnapshot>& clients);

// The one line when every registered control client (and only they) gets
// exactly one notification, all the same; else nothing.
std::optional<std::string> uniform_broadcast_line(const ActiveControlState& registry,
                                                  const std::vector<ControlNotification>& notifications);

// Whether the event's kind changes what control clients' sessions show.
bool refreshes_control_sessions(const core::LifecycleEvent& event);

// Whether the event's kind changes the rows of a tree or client chooser.
bool changes_chooser_rows(const core::LifecycleEvent& event);

// Handles one event: its notifications and refresh to their end; its hook
// commands started in `hook_lists` (in order among themselves), or run to
// their end when there is none.
boost::asio::awaitable<void> dispatch_lifecycle_hook(const ServerContext& handler, QueuedLifecycleEvent event,
                                                     async::TaskSet* hook_lists = nullptr);

boost::asio::awaitable<void> lifecycle_task(ServerContext handler,
                                            async::BroadcastReceiver<QueuedLifecycleEvent> events,
                                            ShutdownNotice notice);

}  // namespace zenk::server
