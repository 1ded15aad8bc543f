#pragma once

// SdkWaitRegistry: the client library's pending output waits, keyed by
// (owner id, wait id) and indexed by the connection that registered them, so a
// wait can be removed when it completes or is cancelled and all of a
// connection's waits when the connection ends.
//
// Thread-safety: external synchronization required (the server keeps it in a
// Guarded of its own); calls are short and never wait.

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zenk::core::events {

struct SdkWaitKey {
    std::uint64_t owner_id = 0;
    std::uint64_t wait_id = 0;

    friend bool operator==(const SdkWaitKey&, const SdkWaitKey&) = default;
};

struct SdkWaitKeyHash {
    std::size_t operator()(const SdkWaitKey& key) const noexcept;
};

struct SdkWaitEntry {
    std::uint64_t owner_id = 0;
    std::uint64_t wait_id = 0;
    std::uint64_t connection_id = 0;

    friend bool operator==(const SdkWaitEntry&, const SdkWaitEntry&) = default;
};

class SdkWaitRegistry {
public:
    // False, changing nothing, when this owner already has a wait with this id.
    bool register_wait(std::uint64_t connection_id, std::uint64_t owner_id, std::uint64_t wait_id);
    std::optional<SdkWaitEntry> remove(std::uint64_t owner_id, std::uint64_t wait_id);
    // Every wait registered through the connection, removed (in no particular order).
    std::vector<SdkWaitEntry> remove_connection(std::uint64_t connection_id);

    std::size_t size() const { return waits_.size(); }

private:
    std::unordered_map<SdkWaitKey, SdkWaitEntry, SdkWaitKeyHash> waits_;
    std::unordered_map<std::uint64_t, std::unordered_set<SdkWaitKey, SdkWaitKeyHash>> by_connection_;
};

}  // namespace zenk::core::events
