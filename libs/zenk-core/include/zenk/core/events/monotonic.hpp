#pragma once

// The monotonic time the registries work with. Callers read the clock and pass
// the instant in; the registries never read a clock themselves, so their rules
// about staleness and rates are tested with made-up instants.

#include <chrono>

namespace zenk::core::events {

using MonotonicClock = std::chrono::steady_clock;
using MonotonicInstant = MonotonicClock::time_point;
using MonotonicDuration = MonotonicClock::duration;

// Time from `earlier` to `now`; zero when `now` is before `earlier`.
inline MonotonicDuration elapsed_since(MonotonicInstant earlier, MonotonicInstant now) {
    return now > earlier ? now - earlier : MonotonicDuration::zero();
}

}  // namespace zenk::core::events
