/*
 * Decides, pane by pane, whether a snapshot of a given revision should go out now, spacing out new
 * revisions by a minimum interval. A pane's state is created by its first observe call, steers the
 * later ones, and lasts until forget takes it out.
 */
#include "zenk/core/events/snapshot_coalescer.hpp"

#include <chrono>

namespace zenk::core::events {

MonotonicDuration snapshot_min_interval(std::uint32_t rate) {
    if (rate == 0) return MonotonicDuration::max();
    // Integer division rounds down, so a rate of 30 gives 33,333,333 ns.
    return std::chrono::duration_cast<MonotonicDuration>(std::chrono::nanoseconds(1'000'000'000 / rate));
}

SnapshotDecision PaneSnapshotCoalescerRegistry::observe(std::uint32_t pane_id, std::uint64_t revision,
                                                        MonotonicInstant now) {
    auto [it, created] = coalescers_.try_emplace(pane_id);
    PaneSnapshotCoalescer& state = it->second;
    if (created) {
        state.rate = default_rate_;
        state.min_interval = snapshot_min_interval(default_rate_);
    }
    if (state.last_emitted && state.last_emitted->revision == revision) {
        // Already served this revision: nothing new to show.
        if (state.pending && state.pending->revision == revision) state.pending.reset();
        return {false, revision};
    }
    if (state.last_emitted && elapsed_since(state.last_emitted->at, now) < state.min_interval) {
        // A newer revision overwrites the one already pending, so just the latest held-back
        // revision is remembered.
        state.pending = SnapshotMark{revision, now};
        return {false, revision};
    }
    state.last_emitted = SnapshotMark{revision, now};
    state.pending.reset();
    return {true, revision};
}

std::optional<PaneSnapshotCoalescer> PaneSnapshotCoalescerRegistry::forget(std::uint32_t pane_id) {
    auto node = coalescers_.extract(pane_id);
    if (node.empty()) return std::nullopt;
    return std::move(node.mapped());
}

}  // namespace zenk::core::events
