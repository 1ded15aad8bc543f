/*
 * Keeps queues of waiters and lockers per channel and wakes them through one-shot senders. A
 * register call answers at once or queues the caller with an id and a receiver, and a later
 * signal, unlock or shutdown sends through the matching sender. A lock being handed over stays
 * marked as locked, with the grantee's id kept until accept_lock or abandon settles it, so a
 * newcomer queues instead of slipping in between.
 */
#include "context/wait_for_store.hpp"

#include <algorithm>
#include <utility>

namespace zenk::server {

namespace {

bool remove_waiter(auto& queue, std::uint64_t id) {
    auto it = std::ranges::find_if(queue, [id](const auto& waiter) { return waiter.id == id; });
    if (it == queue.end()) return false;
    queue.erase(it);
    return true;
}

}  // namespace

WaitForQueued WaitForStore::enqueue(std::deque<Waiter>& queue, std::string channel) {
    const std::uint64_t id = next_waiter_id_++;
    auto [sender, receiver] = async::oneshot<WaitForWake>();
    queue.push_back(Waiter{id, std::move(sender)});
    return WaitForQueued{std::move(channel), id, std::move(receiver)};
}

WaitForRegistration WaitForStore::register_wait(std::string channel) {
    if (shut_down) return WaitForShuttingDown{};
    if (auto it = channels_.find(channel); it != channels_.end() && it->second.signalled) {
        // The pending signal is used up here: after one signal without a waiter, the first
        // register_wait returns ready and the second one queues.
        it->second.signalled = false;
        remove_idle_channel(channel);
        return WaitForReady{};
    }
    auto& entry = channels_[channel];
    return enqueue(entry.waiters, std::move(channel));
}

WaitForRegistration WaitForStore::register_lock(std::string channel) {
    if (shut_down) return WaitForShuttingDown{};
    auto& entry = channels_[channel];
    // The name may be moved now because the map made its own copy of the key above. The entry
    // reference holds, since enqueue does not touch the map.
    if (entry.locked) return enqueue(entry.lock_waiters, std::move(channel));
    entry.locked = true;
    return WaitForReady{};
}

proto::Result<void> WaitForStore::signal(const std::string& channel) {
    if (shut_down) return std::unexpected(proto::ZenkError::server("wait-for store is shutting down"));
    auto& entry = channels_[channel];
    if (entry.waiters.empty()) {
        entry.signalled = true;
        return {};
    }
    // A waiter that went away is passed over.
    for (auto& waiter : entry.waiters) (void)std::move(waiter.wake).send(WaitForWake::Ready);
    entry.waiters.clear();
    remove_idle_channel(channel);
    return {};
}

void WaitForStore::hand_on(Channel& entry) {
    entry.granted_to.reset();
    while (!entry.lock_waiters.empty()) {
        Waiter next = std::move(entry.lock_waiters.front());
        entry.lock_waiters.pop_front();
        // A failed send means the locker's receiver is gone, so the loop tries the next. With
        // lockers 4, 5 and 6 queued and 4 gone, 5 gets the grant and 6 keeps waiting.
        if (std::move(next.wake).send(WaitForWake::Ready)) {
            entry.granted_to = next.id;
            return;
        }
    }
    entry.locked = false;
}

proto::Result<void> WaitForStore::unlock(const std::string& channel) {
    if (shut_down) return std::unexpected(proto::ZenkError::server("wait-for store is shutting down"));
    auto it = channels_.find(channel);
    if (it == channels_.end() || !it->second.locked) {
        return std::unexpected(proto::ZenkError::message("channel " + channel + " not locked"));
    }
    hand_on(it->second);
    remove_idle_channel(channel);
    return {};
}

bool WaitForStore::accept_lock(const std::string& channel, std::uint64_t waiter_id) {
    auto it = channels_.find(channel);
    // An empty granted_to never equals an id, so this also refuses when no grant is open.
    if (it == channels_.end() || it->second.granted_to != waiter_id) return false;
    it->second.granted_to.reset();
    return true;
}

void WaitForStore::abandon(const std::string& channel, std::uint64_t waiter_id, bool is_lock) {
    auto it = channels_.find(channel);
    if (it == channels_.end()) return;
    Channel& entry = it->second;
    // A locker still in its queue holds no grant, so only one that has left the queue can have a
    // lock to pass on.
    if (!is_lock) {
        remove_waiter(entry.waiters, waiter_id);
    } else if (!remove_waiter(entry.lock_waiters, waiter_id) && entry.granted_to == waiter_id) {
        hand_on(entry);
    }
    remove_idle_channel(channel);
}

void WaitForStore::remove_idle_channel(const std::string& channel) {
    auto it = channels_.find(channel);
    if (it == channels_.end()) return;
    const Channel& entry = it->second;
    if (!entry.locked && !entry.signalled && entry.waiters.empty() && entry.lock_waiters.empty() &&
        !entry.granted_to) {
        channels_.erase(it);
    }
}

void WaitForStore::shutdown() {
    shut_down = true;
    for (auto& [name, entry] : channels_) {
        for (auto& waiter : entry.waiters) (void)std::move(waiter.wake).send(WaitForWake::Shutdown);
        for (auto& waiter : entry.lock_waiters) (void)std::move(waiter.wake).send(WaitForWake::Shutdown);
    }
    // Guards dropped after this find no channel in abandon and have nothing left to undo.
    channels_.clear();
}

WaitForCleanupGuard::~WaitForCleanupGuard() {
    if (!armed_) return;
    // The guard takes the store's lock itself and holds only a pointer, so drop it outside that
    // lock and before the store goes.
    store_->with([&](WaitForStore& store) { store.abandon(channel_, waiter_id_, is_lock_); });
}

}  // namespace zenk::server
