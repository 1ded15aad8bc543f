#pragma once

// SubscriptionRegistry: the pane-output subscriptions that client-library
// connections hold: which connection owns which subscription on which pane,
// when each was last used, and the limits that bound them. Each subscription
// pairs with one OutputCursor kept by its handler; this registry only does the
// bookkeeping.
//
// A subscription untouched for `stale_after` is stale and is dropped by the
// next subscribe, touch or cleanup, whoever makes it.
//
// Thread-safety: external synchronization required (the server keeps it in a
// Guarded of its own); calls are short and never wait. Time is passed in.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "zenk/core/events/monotonic.hpp"
#include "zenk/proto/identity.hpp"

namespace zenk::core::events {

struct SubscriptionLimits {
    std::size_t max_per_connection = 16;
    std::size_t max_per_pane = 64;
    std::size_t max_cursor_events = 64;  // carried for the cursor handler
    MonotonicDuration stale_after = std::chrono::seconds(300);
};

struct PaneOutputSubscriptionKey {
    proto::SessionName session_name;
    std::uint32_t pane_id = 0;

    friend bool operator==(const PaneOutputSubscriptionKey&, const PaneOutputSubscriptionKey&) = default;
};

struct PaneOutputSubscriptionKeyHash {
    std::size_t operator()(const PaneOutputSubscriptionKey& key) const noexcept;
};

struct OutputSubscriptionRecord {
    PaneOutputSubscriptionKey key;
    MonotonicInstant created_at;
    MonotonicInstant last_touched;
    std::uint64_t id = 0;
    std::uint64_t connection_id = 0;

    friend bool operator==(const OutputSubscriptionRecord&, const OutputSubscriptionRecord&) = default;
};

// Why a subscribe was refused: which limit, and its value.
struct SubscriptionLimitExceeded {
    enum class Scope { Connection, Pane };
    Scope scope = Scope::Connection;
    std::size_t limit = 0;

    // "pane output subscription limit exceeded for connection (limit 16)" and the pane form.
    std::string text() const;

    friend bool operator==(const SubscriptionLimitExceeded&, const SubscriptionLimitExceeded&) = default;
};

class SubscriptionRegistry {
public:
    explicit SubscriptionRegistry(SubscriptionLimits limits = {}) : limits_(limits) {}

    std::expected<OutputSubscriptionRecord, SubscriptionLimitExceeded> subscribe(
        std::uint64_t connection_id, const PaneOutputSubscriptionKey& key, MonotonicInstant now);
    // The record with last_touched set to now; nothing when absent or just dropped as stale.
    std::optional<OutputSubscriptionRecord> touch(std::uint64_t id, MonotonicInstant now);
    std::optional<OutputSubscriptionRecord> get(std::uint64_t id) const;
    std::optional<OutputSubscriptionRecord> unsubscribe(std::uint64_t id);

    std::vector<OutputSubscriptionRecord> cleanup_stale(MonotonicInstant now);
    std::vector<OutputSubscriptionRecord> remove_pane(const PaneOutputSubscriptionKey& key);
    std::vector<OutputSubscriptionRecord> remove_connection(std::uint64_t connection_id);
    // Removed records in the order of `ids`; unknown ids are skipped.
    std::vector<OutputSubscriptionRecord> remove_ids(std::span<const std::uint64_t> ids);

    std::vector<std::uint64_t> ids_for_pane(const PaneOutputSubscriptionKey& key) const;
    bool contains_pane(const PaneOutputSubscriptionKey& key) const;

    const SubscriptionLimits& limits() const { return limits_; }
    std::size_t size() const { return records_.size(); }

private:
    using IdSet = std::unordered_set<std::uint64_t>;

    bool is_stale(const OutputSubscriptionRecord& record, MonotonicInstant now) const;
    // Takes one removed record's id out of both indexes, dropping emptied sets.
    void remove_indexes(const OutputSubscriptionRecord& record);

    std::unordered_map<std::uint64_t, OutputSubscriptionRecord> records_;
    std::unordered_map<std::uint64_t, IdSet> by_connection_;
    std::unordered_map<PaneOutputSubscriptionKey, IdSet, PaneOutputSubscriptionKeyHash> by_pane_;
    std::uint64_t next_id_ = 1;
    SubscriptionLimits limits_;
};

}  // namespace zenk::core::events
