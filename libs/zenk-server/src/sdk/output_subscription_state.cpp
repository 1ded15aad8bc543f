/*
 * Pairs each subscription record in the registry with the receiver it reads from, under the same
 * id. Every removal goes through the registry first, and the records it gives back tell one shared
 * step which receivers and draining entries to drop.
 */
#include "sdk/output_subscriptions.hpp"

namespace zenk::server {

std::expected<core::events::OutputSubscriptionRecord, core::events::SubscriptionLimitExceeded>
OutputSubscriptionState::add(std::uint64_t connection_id, const PaneKey& key, PaneOutputReceiver receiver,
                             Instant now) {
    auto record = registry_.subscribe(connection_id, key, now);
    // When the registry refuses the subscription, no receiver is stored and the caller gets the
    // limit error.
    if (record) receivers_.insert_or_assign(record->id, std::move(receiver));
    return record;
}

void OutputSubscriptionState::forget(const std::vector<core::events::OutputSubscriptionRecord>& removed) {
    for (const auto& record : removed) {
        receivers_.erase(record.id);
        // The records must already be out of the registry here: with two subscriptions on a pane,
        // removing one keeps its draining entry and removing the second erases it.
        if (!registry_.contains_pane(record.key)) draining_.erase(record.key);
    }
}

void OutputSubscriptionState::remove_subscription(std::uint64_t id) {
    if (auto removed = registry_.unsubscribe(id)) forget({*removed});
}

void OutputSubscriptionState::remove_pane(const PaneKey& key) {
    forget(registry_.remove_pane(key));
    // The step above visits only panes of removed records, so a pane without subscriptions needs
    // its entry erased here.
    draining_.erase(key);
}

void OutputSubscriptionState::remove_connection(std::uint64_t connection_id) {
    forget(registry_.remove_connection(connection_id));
}

void OutputSubscriptionState::cleanup_stale(Instant now) { forget(registry_.cleanup_stale(now)); }

std::optional<std::chrono::nanoseconds> OutputSubscriptionState::pane_drain_idle_for(const PaneKey& key,
                                                                                     Instant now) const {
    // The latest touch counts: subscriptions touched at 3 s and 8 s give 2 s idle at 10 s.
    std::optional<Instant> latest;
    for (std::uint64_t id : registry_.ids_for_pane(key)) {
        auto record = registry_.get(id);
        if (record && (!latest || record->last_touched > *latest)) latest = record->last_touched;
    }
    if (!latest) return std::nullopt;
    return core::events::elapsed_since(*latest, now);
}

PaneOutputReceiver* OutputSubscriptionState::receiver(std::uint64_t id) {
    auto it = receivers_.find(id);
    return it == receivers_.end() ? nullptr : &it->second;
}

}  // namespace zenk::server
