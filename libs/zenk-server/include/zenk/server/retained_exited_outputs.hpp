// RetainedExitedPaneOutputs: output of exited panes kept readable for a
// while after the pane is gone, each until its deadline.
//
// Each entry keeps the pane's output channel under the pane's last target,
// with its runtime session and pane id, so late readers can still find it.
//
// Thread-safety: external synchronization (the request handler keeps it
// behind a blocking lock).
#pragma once

#include <cstdint>
#include <map>

#include "zenk/core/events/monotonic.hpp"
#include "zenk/proto/identity.hpp"
#include "zenk/server/pane_io/pane_output.hpp"

namespace zenk::server {

struct RetainedExitedPaneOutput {
    proto::SessionName runtime_session;
    proto::PaneId pane_id;
    PaneOutputSender sender;
    core::events::MonotonicInstant deadline;
};

class RetainedExitedPaneOutputs {
public:
    void retain(std::uint32_t pane_id, core::events::MonotonicInstant deadline) { deadlines_[pane_id] = deadline; }
    void retain_output(const proto::PaneTarget& target, proto::SessionName runtime_session, proto::PaneId pane,
                       PaneOutputSender sender, core::events::MonotonicInstant deadline) {
        deadlines_[pane.value] = deadline;
        outputs_.insert_or_assign(target, RetainedExitedPaneOutput{std::move(runtime_session), pane, std::move(sender),
                                                                   deadline});
    }
    // The output retained under a target, when it has not expired.
    const RetainedExitedPaneOutput* find(const proto::PaneTarget& target) const {
        auto it = outputs_.find(target);
        return it == outputs_.end() ? nullptr : &it->second;
    }
    void clear() {
        deadlines_.clear();
        outputs_.clear();
    }
    // Drops every output whose deadline is at or before `now`.
    void prune_expired(core::events::MonotonicInstant now) {
        std::erase_if(deadlines_, [now](const auto& entry) { return entry.second <= now; });
        std::erase_if(outputs_, [now](const auto& entry) { return entry.second.deadline <= now; });
    }
    bool any_retained() const { return !deadlines_.empty(); }

private:
    std::map<std::uint32_t, core::events::MonotonicInstant> deadlines_;  // pane id → deadline
    std::map<proto::PaneTarget, RetainedExitedPaneOutput> outputs_;
};

}  // namespace zenk::server
