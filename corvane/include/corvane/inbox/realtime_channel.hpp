// The realtime channel: the daemon's WebSocket to the service.
//
// Between passes over the queue the daemon waits on an idle connection
// (`wait_for_realtime_wake`): it sends a heartbeat at once and every 25 s,
// ends on a "job.queued" message, on the shutdown flag or the quit key, or
// when the persistent agent exits, and publishes a fresh approval PIN when
// the "p" key asks for one. A running job opens a stream connection
// (`connect_realtime_stream`) to send its sealed output and to read the
// browser's controls. There is no polling fallback and no reconnection:
// every error of the idle wait ends the daemon.
//
// Runs on the daemon's task; no threads of its own.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/error.hpp"
#include "corvane/inbox/daemon_parts.hpp"
#include "corvane/inbox/daemon_shutdown.hpp"
#include "corvane/inbox/realtime_socket.hpp"
#include "corvane/inbox/stream_envelopes.hpp"
#include "corvane/task.hpp"

namespace corvane::inbox {

inline constexpr auto kRealtimeIdleConnectLimit = std::chrono::seconds(10);
inline constexpr auto kRealtimeStreamConnectLimit = std::chrono::seconds(5);
inline constexpr auto kRealtimeHeartbeatPeriod = std::chrono::seconds(25);

// Dropped: the service sent a message over the limit and the connection
// was dropped; the daemon lists the queue and waits on a new connection, as
// after a wake-up.
struct RealtimeWake {
    enum class Kind { Queued, RunnerExited, Shutdown, Dropped };
    Kind kind = Kind::Queued;
    std::string exit_reason;  // RunnerExited only
};

// {"type":"ping","updated_at":"{now}"} ("unknown" when the time cannot be formed).
std::string realtime_heartbeat_message();

// One idle wait (see above). Errors: the request's, "realtime WebSocket
// connection timed out", "realtime WebSocket unavailable: {}", "realtime
// heartbeat failed: {}", "realtime WebSocket closed", "realtime WebSocket
// dropped: {}", a PIN publication's, the runner's exit check's.
Task<Result<RealtimeWake>> wait_for_realtime_wake(std::string api_base, const InboxConfig& config,
                                                  const RunnerRealtimeInfo* runner, std::string runner_session_id,
                                                  const DaemonShortcuts* shortcuts, PersistentRunner* persistent,
                                                  ShutdownFlag shutdown);

// The stream connection for one job, connected within 5 s.
Task<Result<std::unique_ptr<RealtimeSocket>>> connect_realtime_stream(std::string runner_session_id,
                                                                      const RunnerRealtimeInfo* runner,
                                                                      const api::ApiClient& client,
                                                                      const InboxConfig& config);

// The browser's next control for `job_id`, waiting at most 1 ms; nothing
// when no message (or no control) came. Errors: "realtime WebSocket
// closed", "realtime WebSocket dropped: {}", a control that cannot be opened.
Task<Result<std::optional<RunnerControlPrompt>>> poll_runner_realtime_control(RealtimeSocket& socket,
                                                                              const InboxConfig& config,
                                                                              std::string job_id);

}  // namespace corvane::inbox
