// TransportState: what the clients of one connection and its actor share:
// the terminal failure (set once, never cleared or replaced), the capability
// cache (filled once by the first successful handshake) and the wait-owner
// id with its wait counter.
//
// Thread-safety: safe for concurrent use; the mutex is held only to copy or
// set a member, never across a wait.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>

#include "transport/transport_failure.hpp"
#include "zenk/sdk/transport.hpp"

namespace zenk::sdk::detail {

// A non-zero id, distinct for every call within the process.
std::uint64_t make_wait_owner_id();

class TransportState {
public:
    TransportState() : wait_owner_id_(make_wait_owner_id()) {}

    std::optional<TransportFailure> terminal_failure() const;
    // Records `failure` unless one is recorded already.
    void set_terminal_failure(TransportFailure failure);

    Capabilities cached_capabilities() const;
    // The first list stored wins; returns the list that ends up cached.
    Capabilities cache_capabilities(std::vector<std::string> capabilities);

    std::uint64_t wait_owner_id() const { return wait_owner_id_; }
    std::uint64_t next_wait_id() { return next_wait_id_.fetch_add(1); }

private:
    mutable std::mutex mutex_;
    std::optional<TransportFailure> failure_;  // GUARDED_BY(mutex_)
    Capabilities capabilities_;                // GUARDED_BY(mutex_)
    const std::uint64_t wait_owner_id_;
    std::atomic<std::uint64_t> next_wait_id_{1};
};

}  // namespace zenk::sdk::detail
