// Bell, activity and silence alerts of windows. Output queues bell and
// activity alerts, the silence timers queue silence alerts; a window
// gathers them until one processing task takes them, then each kind, in the
// order bell, activity, silence, may flag the window in its session's
// status line, raise its lifecycle event, ring the session's clients and
// show them a message (kept in the message log), as the monitor, action
// and visual options say.
//
// Windows are named by their ids (session id and window id) from queueing
// to processing, so a rename, move or swap in between never leaves a
// window's queued mark set with no task to clear it, nor touches another
// window.
//
// Thread-safety: runs on the server's runtime; the state lock is taken
// around each synchronous step and never held across a redraw, an event,
// the bell or a message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "zenk/proto/identity.hpp"
#include "alerts/alert_options.hpp"

namespace zenk::core {
struct Session;
struct Window;
class SessionStore;
}  // namespace zenk::core

namespace zenk::server {

class ServerContext;

namespace alerts {

struct WindowRef {
    std::uint32_t session_id = 0;
    std::uint32_t window_id = 0;
};

// A window found by its ids: its session and its (lowest) index there.
struct FoundWindow {
    core::Session* session = nullptr;
    std::uint32_t index = 0;
    core::Window* window = nullptr;
};
std::optional<FoundWindow> find_window(core::SessionStore& sessions, WindowRef ref);

// Records the flags on the window and starts its processing task when
// needed; output (no silence bit) restarts the window's silence timer.
boost::asio::awaitable<void> alerts_queue_window(ServerContext server, WindowRef window, std::uint8_t flags);

// The processing task of one window.
boost::asio::awaitable<void> process_queued_alerts(ServerContext server, WindowRef window);

// Writes one BEL to every attached terminal client of the session,
// suspended ones included; control clients get none.
boost::asio::awaitable<void> send_attached_bell(const ServerContext& server, const proto::SessionName& session);

// Shows `message` on the status line of the session's clients for
// display-time and logs it.
boost::asio::awaitable<void> show_alert_message(const ServerContext& server, const proto::SessionName& session,
                                                std::string message);

}  // namespace alerts
}  // namespace zenk::server
