/*
 * Tracks output waits from registration to their end and settles the race between a wait and its
 * cancel. A running wait has an entry in the registry, in users_ and in pending_, which are added
 * and removed together; when it ends, its key goes to completed_. A cancel that finds neither a
 * running nor a completed wait is kept in cancelled_ and cancelled_by_, where register_wait looks
 * before it starts anything. The guard's destructor takes the lock itself to cancel a wait whose
 * request was dropped.
 */
#include "sdk/sdk_waits.hpp"

#include <string>
#include <utility>

namespace zenk::server {

using core::events::SdkWaitKey;

void BoundedSdkWaitKeys::insert(SdkWaitKey key) {
    // A known key keeps its old place, so order_ and keys_ hold the same keys and the front is the
    // oldest. The 4097th key pushes out the first.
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

namespace {

// Two unknown users do not match, although two empty optionals compare equal.
bool same_user(SdkWaitState::User a, SdkWaitState::User b) { return a && b && *a == *b; }

}  // namespace

proto::Result<std::variant<SdkWaitState::AlreadyCancelled, SdkWaitState::CancelSignal>> SdkWaitState::register_wait(
    std::uint64_t connection_id, User user, std::uint64_t owner_id, std::uint64_t wait_id) {
    const SdkWaitKey key{owner_id, wait_id};
    if (cancelled_.contains(key)) {
        auto by = cancelled_by_.find(key);
        if (by != cancelled_by_.end() && same_user(by->second, user)) {
            // The early cancel is used up here. After cancel(1000, 7, 3), the first register_wait
            // of user 1000 for owner 7 and wait 3 gets AlreadyCancelled; a second one would run.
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
    // A reused key leaves completed_, so that it gets a fresh place there when this wait ends, not
    // its old one that is dropped sooner.
    completed_.remove(key);
    users_.insert_or_assign(key, user);
    auto [sender, receiver] = async::oneshot<bool>();
    pending_.insert_or_assign(key, std::move(sender));
    return std::move(receiver);
}

bool SdkWaitState::complete(std::uint64_t owner_id, std::uint64_t wait_id) {
    const SdkWaitKey key{owner_id, wait_id};
    pending_.erase(key);
    users_.erase(key);
    const bool registered = registry_.remove(owner_id, wait_id).has_value();
    if (registered) completed_.insert(key);
    return registered;
}

bool SdkWaitState::cancel(User user, std::uint64_t owner_id, std::uint64_t wait_id) {
    const SdkWaitKey key{owner_id, wait_id};
    if (auto running = users_.find(key); running != users_.end()) {
        // Another user's wait is not ours to end, nor to end in advance.
        if (!same_user(running->second, user)) return false;
        end_running(key);
        return true;
    }
    // A late cancel of a finished wait changes nothing; one that overtook its
    // wait is remembered for a wait of the same user.
    if (!completed_.contains(key) && user) {
        cancelled_.insert(key);
        cancelled_by_.insert_or_assign(key, *user);
        // The insert may have pushed the oldest key out of cancelled_; its user goes too, which
        // keeps this map within the same limit.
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
        users_.erase(key);
        completed_.insert(key);
    }
}

void SdkWaitState::cancel_abandoned(std::uint64_t owner_id, std::uint64_t wait_id) {
    const SdkWaitKey key{owner_id, wait_id};
    if (users_.contains(key)) end_running(key);
}

void SdkWaitState::end_running(SdkWaitKey key) {
    users_.erase(key);
    registry_.remove(key.owner_id, key.wait_id);
    if (auto it = pending_.find(key); it != pending_.end()) {
        (void)std::move(it->second).send(true);
        pending_.erase(it);
    }
    completed_.insert(key);
}

RegisteredSdkWaitGuard::~RegisteredSdkWaitGuard() {
    if (!armed_ || waits_ == nullptr) return;
    waits_->with([this](SdkWaitState& waits) {
        // Does nothing once the key has left users_, as after complete().
        waits.cancel_abandoned(key_.owner_id, key_.wait_id);
        return 0;
    });
}

}  // namespace zenk::server
