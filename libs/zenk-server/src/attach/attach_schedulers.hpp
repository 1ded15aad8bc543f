// The two timers of an attach task: the status timer, which redraws the
// client's status line every `status-interval` seconds (none when 0 or with
// the status line off), and
// the refresh timer, which coalesces requests for a whole redraw of the
// client's session into one redraw 16 ms after the first request.
//
// Thread-safety: both belong to one attach task.
#pragma once

#include <chrono>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "zenk/proto/identity.hpp"

namespace zenk::server {

class ServerContext;
struct OpenAttachTarget;

using AttachClock = std::chrono::steady_clock;

class AttachStatusRefreshScheduler {
public:
    explicit AttachStatusRefreshScheduler(std::optional<std::chrono::seconds> interval) { reschedule(interval); }
    void reschedule(std::optional<std::chrono::seconds> interval) {
        deadline_ = interval ? std::optional(AttachClock::now() + *interval) : std::nullopt;
    }
    std::optional<AttachClock::time_point> deadline() const { return deadline_; }

private:
    std::optional<AttachClock::time_point> deadline_;
};

class AttachRefreshScheduler {
public:
    static constexpr std::chrono::nanoseconds kInterval = std::chrono::milliseconds(16);

    // Arms the timer unless it is armed: later requests join the pending redraw.
    void schedule_now() {
        if (!deadline_) deadline_ = AttachClock::now() + kInterval;
    }
    void clear() { deadline_.reset(); }
    std::optional<AttachClock::time_point> deadline() const { return deadline_; }

private:
    std::optional<AttachClock::time_point> deadline_;
};

// status-interval of the session (its own value, else the global one), read
// under the state lock; none for 0 and when the session shows no status
// line.
boost::asio::awaitable<std::optional<std::chrono::seconds>> attached_status_interval(const ServerContext& handler,
                                                                                     const proto::SessionName& session);

boost::asio::awaitable<void> reschedule_status_refresh_for_session(AttachStatusRefreshScheduler& scheduler,
                                                                   const ServerContext& handler,
                                                                   const proto::SessionName& session);
boost::asio::awaitable<void> reschedule_status_refresh_for_target(AttachStatusRefreshScheduler& scheduler,
                                                                  const ServerContext& handler,
                                                                  const OpenAttachTarget& target);
boost::asio::awaitable<void> reschedule_status_refresh_if_target_changed(AttachStatusRefreshScheduler& scheduler,
                                                                         const ServerContext& handler,
                                                                         const OpenAttachTarget& target, bool changed);

}  // namespace zenk::server
