/*
 * Keeps a table of waits keyed by owner and wait id, beside an index from each connection to the
 * keys registered through it. Registering fills both, and removing one wait clears its key from
 * both. Removing a connection takes out its index entry first and then drains the waits listed
 * there.
 */
#include "zenk/core/events/sdk_wait_registry.hpp"

#include <functional>

namespace zenk::core::events {

std::size_t SdkWaitKeyHash::operator()(const SdkWaitKey& key) const noexcept {
    const std::size_t a = std::hash<std::uint64_t>{}(key.owner_id);
    const std::size_t b = std::hash<std::uint64_t>{}(key.wait_id);
    // With a plain XOR, a key whose two ids are equal would hash to 0.
    return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
}

bool SdkWaitRegistry::register_wait(std::uint64_t connection_id, std::uint64_t owner_id, std::uint64_t wait_id) {
    const SdkWaitKey key{owner_id, wait_id};
    // A duplicate key returns here, before the index is touched, so the first registration keeps
    // its connection.
    if (!waits_.try_emplace(key, SdkWaitEntry{owner_id, wait_id, connection_id}).second) return false;
    by_connection_[connection_id].insert(key);
    return true;
}

std::optional<SdkWaitEntry> SdkWaitRegistry::remove(std::uint64_t owner_id, std::uint64_t wait_id) {
    auto node = waits_.extract(SdkWaitKey{owner_id, wait_id});
    if (node.empty()) return std::nullopt;
    const SdkWaitEntry entry = node.mapped();
    if (auto it = by_connection_.find(entry.connection_id); it != by_connection_.end()) {
        it->second.erase(node.key());
        if (it->second.empty()) by_connection_.erase(it);
    }
    return entry;
}

std::vector<SdkWaitEntry> SdkWaitRegistry::remove_connection(std::uint64_t connection_id) {
    std::vector<SdkWaitEntry> removed;
    auto node = by_connection_.extract(connection_id);
    if (node.empty()) return removed;
    for (const SdkWaitKey& key : node.mapped()) {
        auto wait = waits_.extract(key);
        if (!wait.empty()) removed.push_back(wait.mapped());
    }
    return removed;
}

}  // namespace zenk::core::events
