/*
 * Stores pane output subscriptions by id and limits how many one connection and one pane may hold.
 * The record table is the main store; two indexes, by connection and by pane key, hold ids alone
 * and must stay in step with it. Removal by id, age, pane or connection ends in remove_ids, which
 * repairs both indexes. Subscribing and touching drop stale records first, whereas the plain
 * lookups read what is stored and can still return a record past its age limit.
 */
#include "zenk/core/events/subscription_registry.hpp"

#include <functional>
#include <limits>

#include "events/invariant.hpp"

namespace zenk::core::events {

std::size_t PaneOutputSubscriptionKeyHash::operator()(const PaneOutputSubscriptionKey& key) const noexcept {
    const std::size_t a = std::hash<proto::SessionName>{}(key.session_name);
    const std::size_t b = std::hash<std::uint32_t>{}(key.pane_id);
    return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
}

std::string SubscriptionLimitExceeded::text() const {
    return std::string("pane output subscription limit exceeded for ") +
           (scope == Scope::Connection ? "connection" : "pane") + " (limit " + std::to_string(limit) + ")";
}

bool SubscriptionRegistry::is_stale(const OutputSubscriptionRecord& record, MonotonicInstant now) const {
    // The bound is inclusive: a record last touched exactly stale_after ago is already stale.
    return elapsed_since(record.last_touched, now) >= limits_.stale_after;
}

namespace {

// A holder may add one more when it holds fewer than the limit; one that holds
// none is refused only by a zero limit.
bool below_limit(std::size_t held, std::size_t limit) { return held == 0 ? limit != 0 : held < limit; }

}  // namespace

std::expected<OutputSubscriptionRecord, SubscriptionLimitExceeded> SubscriptionRegistry::subscribe(
    std::uint64_t connection_id, const PaneOutputSubscriptionKey& key, MonotonicInstant now) {
    // Stale records go before the counting, so they take up no slots. They are dropped even when
    // the request is then refused, and their records are not passed on to the caller.
    cleanup_stale(now);
    const auto connection = by_connection_.find(connection_id);
    const std::size_t held_by_connection = connection == by_connection_.end() ? 0 : connection->second.size();
    if (!below_limit(held_by_connection, limits_.max_per_connection)) {
        return std::unexpected(
            SubscriptionLimitExceeded{SubscriptionLimitExceeded::Scope::Connection, limits_.max_per_connection});
    }
    const auto pane = by_pane_.find(key);
    const std::size_t held_by_pane = pane == by_pane_.end() ? 0 : pane->second.size();
    if (!below_limit(held_by_pane, limits_.max_per_pane)) {
        return std::unexpected(SubscriptionLimitExceeded{SubscriptionLimitExceeded::Scope::Pane, limits_.max_per_pane});
    }
    // Tested before the increment, because a counter that wrapped to 0 could hand out ids still in
    // use.
    if (next_id_ == std::numeric_limits<std::uint64_t>::max()) {
        invariant_broken("pane output subscription id space exhausted");
    }
    const std::uint64_t id = next_id_++;
    OutputSubscriptionRecord record{key, now, now, id, connection_id};
    records_.emplace(id, record);
    by_connection_[connection_id].insert(id);
    by_pane_[key].insert(id);
    return record;
}

std::optional<OutputSubscriptionRecord> SubscriptionRegistry::touch(std::uint64_t id, MonotonicInstant now) {
    // Cleaning up before the lookup means a late touch finds nothing instead of reviving an
    // expired subscription.
    cleanup_stale(now);
    const auto it = records_.find(id);
    if (it == records_.end()) return std::nullopt;
    it->second.last_touched = now;
    return it->second;
}

std::optional<OutputSubscriptionRecord> SubscriptionRegistry::get(std::uint64_t id) const {
    const auto it = records_.find(id);
    if (it == records_.end()) return std::nullopt;
    return it->second;
}

std::optional<OutputSubscriptionRecord> SubscriptionRegistry::unsubscribe(std::uint64_t id) {
    // The single id is viewed as a span of length one, so the result holds at most one record.
    auto removed = remove_ids(std::span(&id, 1));
    if (removed.empty()) return std::nullopt;
    return std::move(removed.front());
}

std::vector<OutputSubscriptionRecord> SubscriptionRegistry::cleanup_stale(MonotonicInstant now) {
    // Ids are gathered first because remove_ids erases from records_, which must not happen while
    // this loop iterates over it.
    std::vector<std::uint64_t> stale;
    for (const auto& [id, record] : records_) {
        if (is_stale(record, now)) stale.push_back(id);
    }
    if (stale.empty()) return {};
    return remove_ids(stale);
}

std::vector<OutputSubscriptionRecord> SubscriptionRegistry::remove_pane(const PaneOutputSubscriptionKey& key) {
    // The pane's whole index entry is taken out and its ids copied. When remove_ids then runs,
    // remove_indexes finds no entry for this pane and has just the connection index left to
    // repair.
    auto node = by_pane_.extract(key);
    if (node.empty()) return {};
    const std::vector<std::uint64_t> ids(node.mapped().begin(), node.mapped().end());
    return remove_ids(ids);
}

std::vector<OutputSubscriptionRecord> SubscriptionRegistry::remove_connection(std::uint64_t connection_id) {
    auto node = by_connection_.extract(connection_id);
    if (node.empty()) return {};
    const std::vector<std::uint64_t> ids(node.mapped().begin(), node.mapped().end());
    return remove_ids(ids);
}

std::vector<OutputSubscriptionRecord> SubscriptionRegistry::remove_ids(std::span<const std::uint64_t> ids) {
    std::vector<OutputSubscriptionRecord> removed;
    for (const std::uint64_t id : ids) {
        auto node = records_.extract(id);
        // An id without a record is skipped, so unknown or repeated ids add nothing to the result.
        if (node.empty()) continue;
        remove_indexes(node.mapped());
        removed.push_back(std::move(node.mapped()));
    }
    return removed;
}

void SubscriptionRegistry::remove_indexes(const OutputSubscriptionRecord& record) {
    if (auto it = by_connection_.find(record.connection_id); it != by_connection_.end()) {
        it->second.erase(record.id);
        if (it->second.empty()) by_connection_.erase(it);
    }
    if (auto it = by_pane_.find(record.key); it != by_pane_.end()) {
        it->second.erase(record.id);
        // An emptied set is erased with its key, because contains_pane tests for the key alone and
        // would otherwise report a pane without subscriptions.
        if (it->second.empty()) by_pane_.erase(it);
    }
}

std::vector<std::uint64_t> SubscriptionRegistry::ids_for_pane(const PaneOutputSubscriptionKey& key) const {
    const auto it = by_pane_.find(key);
    if (it == by_pane_.end()) return {};
    return {it->second.begin(), it->second.end()};
}

bool SubscriptionRegistry::contains_pane(const PaneOutputSubscriptionKey& key) const {
    return by_pane_.contains(key);
}

}  // namespace zenk::core::events
