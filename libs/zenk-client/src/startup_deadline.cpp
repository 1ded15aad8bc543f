/*
 * Tracks how long start-up has run on the steady clock and, where a limit applies, the instant it
 * ends. Without a limit is_elapsed() stays false and sleep_for() hands back the full interval.
 */
#include "zenk/client/startup.hpp"

namespace zenk::client::startup {

using Clock = std::chrono::steady_clock;

StartupDeadline StartupDeadline::from_timeout(std::optional<std::chrono::nanoseconds> timeout) {
    StartupDeadline d;
    d.start_ = Clock::now();
    if (timeout && *timeout != std::chrono::nanoseconds::max()) {
        // Comparing with the room left before the clock's maximum keeps the addition below from
        // overflowing; a timeout that large counts as no limit.
        auto room = Clock::time_point::max() - d.start_;
        if (*timeout < room) d.deadline_ = d.start_ + std::chrono::duration_cast<Clock::duration>(*timeout);
    }
    return d;
}

bool StartupDeadline::is_elapsed() const { return deadline_ && Clock::now() >= *deadline_; }

std::chrono::nanoseconds StartupDeadline::elapsed() const { return Clock::now() - start_; }

std::chrono::nanoseconds StartupDeadline::sleep_for(std::chrono::nanoseconds interval) const {
    if (!deadline_) return interval;
    auto left = *deadline_ - Clock::now();
    if (left <= Clock::duration::zero()) return std::chrono::nanoseconds::zero();
    return std::min(interval, std::chrono::duration_cast<std::chrono::nanoseconds>(left));
}

}  // namespace zenk::client::startup
