#include "sdk/sdk_waits.hpp"

#include <string>
#include <utility>

namespace zenk::server {

using core::events::SdkWaitKey;

void BoundedSdkWaitKeys::insert(SdkWaitKey key) {
    if (!keys_.insert(key).second) return;
    order_.push_back(key);
    while (keys_.size() > kLimit) {
        keys_.erase(order_.front());
        order_.pop_front();
    }
}

bool BoundedSdkWaitKeys::remove(SdkWaitKey key) {
    if (keys_.erase(key) == 0) return false;
    std::erase(order_, key);
    return true;
}

proto::Result<std::variant<SdkWaitState::AlreadyCancelled, SdkWaitState::CancelSignal>> SdkWaitState::register_wait(
    std::uint64_t connection_id, std::uint64_t owner_id, std::uint64_t wait_id) {
    const SdkWaitKey key{owner_id, wait_id};
    if (cancelled_.contains(key)) {
        auto by = cancelled_by_.find(key);
        if (by != cancelled_by_.end() && by->second == connection_id) {
            cancelled_.remove(key);
            cancelled_by_.erase(by);
            completed_.insert(key);
            return AlreadyCancelled{};
        }
    }
    if (!registry_.register_wait(connection_id, owner_id, wait_id)) {
        return std::unexpected(proto::ZenkError::server(
            "SDK wait " + std::to_string(wait_id) + " could not be registered for owner " + std::to_string(owner_id)));
    }
    completed_.remove(key);
    auto [sender, receiver] = async::oneshot<bool>();
    pending_.insert_or_assign(key, std::move(sender));
    return std::move(receiver);
}

bool SdkWaitState::complete(std::uint64_t owner_id, std::uint64_t wait_id) {
    const SdkWaitKey key{owner_id, wait_id};
    pending_.erase(key);
    const bool registered = registry_.remove(owner_id, wait_id).has_value();
    if (registered) completed_.insert(key);
    return registered;
}

bool SdkWaitState::cancel(std::uint64_t connection_id, std::uint64_t owner_id, std::uint64_t wait_id) {
    const SdkWaitKey key{owner_id, wait_id};
    // Look before removing: another connection's wait is not ours to end.
    auto owner = registry_.remove(owner_id, wait_id);
    if (owner && owner->connection_id != connection_id) {
        registry_.register_wait(owner->connection_id, owner_id, wait_id);
        return false;
    }
    if (auto it = pending_.find(key); it != pending_.end()) {
        (void)std::move(it->second).send(true);
        pending_.erase(it);
    }
    if (owner) {
        completed_.insert(key);
        return true;
    }
    if (!completed_.contains(key)) {
        cancelled_.insert(key);
        cancelled_by_.insert_or_assign(key, connection_id);
        std::erase_if(cancelled_by_, [this](const auto& entry) { return !cancelled_.contains(entry.first); });
    }
    return false;
}

void SdkWaitState::remove_connection(std::uint64_t connection_id) {
    for (const auto& entry : registry_.remove_connection(connection_id)) {
        const SdkWaitKey key{entry.owner_id, entry.wait_id};
        if (auto it = pending_.find(key); it != pending_.end()) {
            (void)std::move(it->second).send(true);
            pending_.erase(it);
        }
        completed_.insert(key);
    }
}

}  // namespace zenk::server
