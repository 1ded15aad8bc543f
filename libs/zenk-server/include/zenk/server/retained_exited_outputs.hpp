// RetainedExitedPaneOutputs: output of exited panes kept readable for a
// while after the pane is gone, each until its deadline.
//
// Minimal form: what the pending-shutdown rule asks of it (clear all, drop
// the expired, is any left). The retained output itself and its target index
// come with the exited-pane handling.
//
// Thread-safety: external synchronization (the request handler keeps it
// behind a blocking lock).
#pragma once

#include <cstdint>
#include <map>

#include "zenk/core/events/monotonic.hpp"

namespace zenk::server {

class RetainedExitedPaneOutputs {
public:
    void retain(std::uint32_t pane_id, core::events::MonotonicInstant deadline) { deadlines_[pane_id] = deadline; }
    void clear() { deadlines_.clear(); }
    // Drops every output whose deadline is at or before `now`.
    void prune_expired(core::events::MonotonicInstant now) {
        std::erase_if(deadlines_, [now](const auto& entry) { return entry.second <= now; });
    }
    bool any_retained() const { return !deadlines_.empty(); }

private:
    std::map<std::uint32_t, core::events::MonotonicInstant> deadlines_;  // pane id → deadline
};

}  // namespace zenk::server
