// SdkWaitState: the pending client-library output waits of the server.
//
// A wait is keyed by (owner id, wait id), belongs to the connection that
// made it and holds the sending end of its cancel signal. Finished keys and
// cancels that overtook their wait are remembered (4096 of each), so the
// order in which a wait and its cancel arrive does not matter.
//
// A wait belongs to its connection: only that connection may cancel it, and
// a remembered early cancel is honoured only for a wait of the same
// connection, so one client cannot end another client's waits.
//
// Thread-safety: external synchronization (the request handler keeps it
// behind a blocking lock).
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <unordered_map>
#include <unordered_set>
#include <variant>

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

    // Registers a running wait of the connection: its cancel signal, or
    // `AlreadyCancelled` when the same connection cancelled it first.
    proto::Result<std::variant<AlreadyCancelled, CancelSignal>> register_wait(std::uint64_t connection_id,
                                                                              std::uint64_t owner_id,
                                                                              std::uint64_t wait_id);
    // The wait ended by itself; true when it was still registered.
    bool complete(std::uint64_t owner_id, std::uint64_t wait_id);
    // Cancels the connection's own wait; true when one was running. A wait
    // of another connection is left alone.
    bool cancel(std::uint64_t connection_id, std::uint64_t owner_id, std::uint64_t wait_id);
    // Cancels every wait of the connection (it went away).
    void remove_connection(std::uint64_t connection_id);

    core::events::SdkWaitRegistry& registry() { return registry_; }
    const core::events::SdkWaitRegistry& registry() const { return registry_; }

private:
    BoundedSdkWaitKeys completed_;
    BoundedSdkWaitKeys cancelled_;
    // The connection that sent each remembered early cancel.
    std::unordered_map<core::events::SdkWaitKey, std::uint64_t, core::events::SdkWaitKeyHash> cancelled_by_;
    core::events::SdkWaitRegistry registry_;
    std::unordered_map<core::events::SdkWaitKey, async::OneShotSender<bool>, core::events::SdkWaitKeyHash> pending_;
};

}  // namespace zenk::server
