// WaitForStore: the named channels of `wait-for`.
//
// A channel can be waited on (until a signal), signalled, locked (queueing
// while someone else holds it) and unlocked. A signal that finds no waiter
// stays pending and releases exactly one later waiter; signals do not add up.
// An unlock hands the lock to the first queued locker that is still there,
// which takes it with `accept_lock`; a locker that went away in between has
// its grant passed on by its cleanup guard. A channel exists only while it is
// locked, signalled, waited on or holds a grant. After `shutdown` every
// queued request is woken with `Shutdown` and everything is refused.
//
// Thread-safety: external synchronization (the server context keeps it
// behind a blocking lock, taken for one operation at a time, never across a
// suspension).
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

#include "zenk/async/blocking_lock.hpp"
#include "zenk/async/oneshot.hpp"
#include "zenk/proto/error.hpp"

namespace zenk::server {

enum class WaitForWake : std::uint8_t { Ready, Shutdown };

struct WaitForReady {};
struct WaitForShuttingDown {};
struct WaitForQueued {
    std::string channel;
    std::uint64_t waiter_id = 0;
    async::OneShotReceiver<WaitForWake> wake;
};
using WaitForRegistration = std::variant<WaitForReady, WaitForShuttingDown, WaitForQueued>;

class WaitForStore {
public:
    WaitForRegistration register_wait(std::string channel);
    WaitForRegistration register_lock(std::string channel);
    proto::Result<void> signal(const std::string& channel);
    proto::Result<void> unlock(const std::string& channel);
    // True when the lock was handed to `waiter_id` and is now taken by it.
    bool accept_lock(const std::string& channel, std::uint64_t waiter_id);
    // A waiter or locker whose request ended without taking what it waited
    // for: it leaves its queue, and a grant it did not take goes on.
    void abandon(const std::string& channel, std::uint64_t waiter_id, bool is_lock);
    void shutdown();

    bool has_channel(const std::string& channel) const { return channels_.contains(channel); }
    std::size_t channel_count() const { return channels_.size(); }

    // Set once by `shutdown`, never cleared.
    bool shut_down = false;

private:
    struct Waiter {
        std::uint64_t id = 0;
        async::OneShotSender<WaitForWake> wake;
    };
    struct Channel {
        std::deque<Waiter> waiters;
        std::deque<Waiter> lock_waiters;
        std::optional<std::uint64_t> granted_to;
        bool locked = false;
        bool signalled = false;
    };

    WaitForQueued enqueue(std::deque<Waiter>& queue, std::string channel);
    // Hands the lock to the first live queued locker, or frees the channel.
    void hand_on(Channel& channel);
    void remove_idle_channel(const std::string& channel);

    std::unordered_map<std::string, Channel> channels_;
    std::uint64_t next_waiter_id_ = 0;
};

// Held by a request queued in the store: dropped while armed (the request
// failed or was abandoned), it removes its waiter and passes on a grant it
// did not take.
class WaitForCleanupGuard {
public:
    WaitForCleanupGuard(async::Guarded<WaitForStore>& store, std::string channel, std::uint64_t waiter_id, bool is_lock)
        : store_(&store), channel_(std::move(channel)), waiter_id_(waiter_id), is_lock_(is_lock) {}
    WaitForCleanupGuard(const WaitForCleanupGuard&) = delete;
    WaitForCleanupGuard& operator=(const WaitForCleanupGuard&) = delete;
    ~WaitForCleanupGuard();

    void disarm() { armed_ = false; }

private:
    async::Guarded<WaitForStore>* store_;
    std::string channel_;
    std::uint64_t waiter_id_;
    bool is_lock_;
    bool armed_ = true;
};

}  // namespace zenk::server
