#pragma once

// PaneSnapshotCoalescerRegistry: a per-pane rate limiter for pane snapshots.
//
// The pane snapshot handler observes each snapshot it is about to serve (the
// pane's screen revision and the current monotonic instant) and learns whether
// it is due now or coalesced with later ones: at most `rate` snapshots per
// second per pane, and never twice the same revision in a row. Panes that go
// away are forgotten.
//
// Thread-safety: external synchronization required (the server keeps it in a
// Guarded of its own); calls are short and never wait.

#include <cstdint>
#include <optional>
#include <unordered_map>

#include "zenk/core/events/monotonic.hpp"

namespace zenk::core::events {

struct SnapshotMark {
    std::uint64_t revision = 0;
    MonotonicInstant at;
};

struct PaneSnapshotCoalescer {
    std::uint32_t rate = 0;
    MonotonicDuration min_interval{};
    std::optional<SnapshotMark> last_emitted;  // the last snapshot judged due
    std::optional<SnapshotMark> pending;       // the latest one judged not due
};

struct SnapshotDecision {
    bool due = false;
    std::uint64_t revision = 0;
};

// 1 s / rate, truncated to nanoseconds; rate 0 never lets a second snapshot through.
MonotonicDuration snapshot_min_interval(std::uint32_t rate);

class PaneSnapshotCoalescerRegistry {
public:
    static constexpr std::uint32_t kDefaultRate = 60;

    static PaneSnapshotCoalescerRegistry with_default_rate() { return PaneSnapshotCoalescerRegistry(kDefaultRate); }
    explicit PaneSnapshotCoalescerRegistry(std::uint32_t default_rate) : default_rate_(default_rate) {}

    SnapshotDecision observe(std::uint32_t pane_id, std::uint64_t revision, MonotonicInstant now);
    std::optional<PaneSnapshotCoalescer> forget(std::uint32_t pane_id);

    std::uint32_t default_rate() const { return default_rate_; }

private:
    std::unordered_map<std::uint32_t, PaneSnapshotCoalescer> coalescers_;
    std::uint32_t default_rate_;
};

}  // namespace zenk::core::events
