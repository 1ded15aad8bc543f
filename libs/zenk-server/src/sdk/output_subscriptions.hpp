// OutputSubscriptionState: the client-library pane-output subscriptions of
// the server: the registry (which connection owns which subscription on
// which pane, when each was last used, the limits), each subscription's
// receiver on its pane's output channel, and the panes that exited and whose
// subscriptions are being drained.
//
// Every removal drops the receivers it removes and takes a draining pane out
// of the draining set once it has no subscription left.
//
// Thread-safety: external synchronization (the request handler keeps it
// behind a blocking lock); time is passed in.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

#include "zenk/core/events/subscription_registry.hpp"
#include "panes/pane_output.hpp"

namespace zenk::server {

struct OutputSubscriptionPaneOrder {
    bool operator()(const core::events::PaneOutputSubscriptionKey& a,
                    const core::events::PaneOutputSubscriptionKey& b) const {
        return std::tie(a.session_name, a.pane_id) < std::tie(b.session_name, b.pane_id);
    }
};

class OutputSubscriptionState {
public:
    using PaneKey = core::events::PaneOutputSubscriptionKey;
    using Instant = core::events::MonotonicInstant;

    explicit OutputSubscriptionState(const core::events::SubscriptionLimits& limits) : registry_(limits) {}

    bool any() const { return registry_.size() != 0; }

    // Registers a subscription with its receiver; the limit's refusal text
    // otherwise.
    std::expected<core::events::OutputSubscriptionRecord, core::events::SubscriptionLimitExceeded> add(
        std::uint64_t connection_id, const PaneKey& key, PaneOutputReceiver receiver, Instant now);

    void remove_subscription(std::uint64_t id);
    void remove_pane(const PaneKey& key);
    void remove_connection(std::uint64_t connection_id);
    void cleanup_stale(Instant now);

    void mark_draining(const PaneKey& key) { draining_.insert(key); }
    bool is_draining(const PaneKey& key) const { return draining_.contains(key); }
    // Time since the most recent use of any of the pane's subscriptions
    // (zero when that is later than `now`); none without a subscription.
    std::optional<std::chrono::nanoseconds> pane_drain_idle_for(const PaneKey& key, Instant now) const;

    PaneOutputReceiver* receiver(std::uint64_t id);

    core::events::SubscriptionRegistry& registry() { return registry_; }
    const core::events::SubscriptionRegistry& registry() const { return registry_; }

private:
    void forget(const std::vector<core::events::OutputSubscriptionRecord>& removed);

    core::events::SubscriptionRegistry registry_;
    std::map<std::uint64_t, PaneOutputReceiver> receivers_;
    std::set<PaneKey, OutputSubscriptionPaneOrder> draining_;
};

}  // namespace zenk::server
