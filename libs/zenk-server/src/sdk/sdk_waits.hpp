// SdkWaitState: the pending client-library output waits of the server.
//
// A wait is keyed by (owner id, wait id), belongs to the connection that
// made it and holds the sending end of its cancel signal. Finished keys and
// cancels that overtook their wait are remembered (4096 of each), so the
// order in which a wait and its cancel arrive does not matter.
//
// A wait is the connection's (closing the connection cancels it) and its
// user's: a connection runs one request at a time, so a wait is cancelled
// from another connection, and any connection of the same user may cancel
// it, or cancel it before it arrives. Another user's cancel changes nothing
// and is not remembered for that wait; a wait or cancel whose user is not
// known cancels nothing but its own connection's waits.
//
// Thread-safety: external synchronization (the request handler keeps it
// behind a blocking lock).
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "zenk/async/blocking_lock.hpp"
#include "zenk/async/oneshot.hpp"
#include "zenk/core/events/sdk_wait_registry.hpp"
#include "zenk/proto/error.hpp"

namespace zenk::server {

// An insertion-ordered set of keys that forgets its oldest beyond a limit.
class BoundedSdkWaitKeys {
public:
    static constexpr std::size_t kLimit = 4096;
    void insert(core::events::SdkWaitKey key);
    bool remove(core::events::SdkWaitKey key);
    bool contains(core::events::SdkWaitKey key) const { return keys_.contains(key); }
    std::size_t size() const { return keys_.size(); }

private:
    std::deque<core::events::SdkWaitKey> order_;
    std::unordered_set<core::events::SdkWaitKey, core::events::SdkWaitKeyHash> keys_;
};

class SdkWaitState {
public:
    struct AlreadyCancelled {};
    using CancelSignal = async::OneShotReceiver<bool>;

    using User = std::optional<std::uint32_t>;

    // Registers a running wait of the connection and user: its cancel
    // signal, or `AlreadyCancelled` when the same user cancelled it first.
    proto::Result<std::variant<AlreadyCancelled, CancelSignal>> register_wait(std::uint64_t connection_id, User user,
                                                                              std::uint64_t owner_id,
                                                                              std::uint64_t wait_id);
    // The wait ended by itself; true when it was still registered.
    bool complete(std::uint64_t owner_id, std::uint64_t wait_id);
    // Cancels a wait of the user; true when one was running. Another user's
    // wait is left alone.
    bool cancel(User user, std::uint64_t owner_id, std::uint64_t wait_id);
    // Cancels every wait of the connection (it went away).
    void remove_connection(std::uint64_t connection_id);
    // Cancels a running wait whose request was abandoned (its connection
    // went away mid-wait), whoever its user.
    void cancel_abandoned(std::uint64_t owner_id, std::uint64_t wait_id);

    core::events::SdkWaitRegistry& registry() { return registry_; }
    const core::events::SdkWaitRegistry& registry() const { return registry_; }

private:
    // Ends a running wait: signalled, unregistered, remembered as completed.
    void end_running(core::events::SdkWaitKey key);

    BoundedSdkWaitKeys completed_;
    BoundedSdkWaitKeys cancelled_;
    // The user who sent each remembered early cancel.
    std::unordered_map<core::events::SdkWaitKey, std::uint32_t, core::events::SdkWaitKeyHash> cancelled_by_;
    core::events::SdkWaitRegistry registry_;
    // The user of each running wait, when known.
    std::unordered_map<core::events::SdkWaitKey, User, core::events::SdkWaitKeyHash> users_;
    std::unordered_map<core::events::SdkWaitKey, async::OneShotSender<bool>, core::events::SdkWaitKeyHash> pending_;
};

// Held by a running wait request: when the request is abandoned while the
// guard is armed, the wait is cancelled. A wait that ends by itself disarms
// it first.
class RegisteredSdkWaitGuard {
public:
    RegisteredSdkWaitGuard(async::Guarded<SdkWaitState>& waits, core::events::SdkWaitKey key)
        : waits_(&waits), key_(key) {}
    RegisteredSdkWaitGuard(const RegisteredSdkWaitGuard&) = delete;
    RegisteredSdkWaitGuard& operator=(const RegisteredSdkWaitGuard&) = delete;
    ~RegisteredSdkWaitGuard();

    void disarm() { armed_ = false; }

private:
    async::Guarded<SdkWaitState>* waits_;
    core::events::SdkWaitKey key_;
    bool armed_ = true;
};

}  // namespace zenk::server
