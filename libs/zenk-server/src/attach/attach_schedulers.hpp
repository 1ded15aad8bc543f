// The timers of an attach task: the status timer, which redraws the
// client's status line every `status-interval` seconds (none when 0 or with
// the status line off),
// the refresh timer, which coalesces requests for a whole redraw of the
// client's session into one redraw 16 ms after the first request, and the
// pacing of the followed pane's deltas while its output comes in bulk.
//
// Thread-safety: both belong to one attach task.
#pragma once

#include <chrono>
#include <cstddef>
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
    // Comes at `when` at the latest.
    void no_later_than(AttachClock::time_point when) {
        if (!deadline_ || when < *deadline_) deadline_ = when;
    }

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

// A pane that prints in bulk (a flood of reads) would otherwise be drawn
// after every read the runtime turns around on, far more often than a
// terminal shows frames. A batch of at least kBulkBytes that comes within
// kInterval of the last delta drawn waits for the interval's end, and the
// output that comes meanwhile joins it; smaller output (an echoed key, a
// prompt) and output after a quiet moment are drawn at once. Nothing is
// lost: a delta is always taken against what was last drawn.
class AttachDeltaPacer {
public:
    static constexpr std::chrono::nanoseconds kInterval = std::chrono::milliseconds(4);
    static constexpr std::size_t kBulkBytes = 2048;

    // Whether output of `bytes` waits for the deadline (which it arms).
    bool defer(std::size_t bytes, AttachClock::time_point now) {
        if (deadline_) return now < *deadline_;
        if (bytes < kBulkBytes || !drawn_ || now - *drawn_ >= kInterval) return false;
        deadline_ = *drawn_ + kInterval;
        return true;
    }
    // A delta was drawn: the pending one, if any, is done with it.
    void drawn(AttachClock::time_point now) {
        drawn_ = now;
        deadline_.reset();
    }
    void clear() { deadline_.reset(); }
    std::optional<AttachClock::time_point> deadline() const { return deadline_; }

private:
    std::optional<AttachClock::time_point> drawn_;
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
