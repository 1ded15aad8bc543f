// What the command queue asks about its requester before each command: the
// session its client is on and whether it may write, read in one pass over
// the attach and control registries (one lock of each at most) rather than
// two.
//
// Thread-safety: on the caller's task; takes the attach-registry lock, then
// the control-registry lock, one at a time; the caller holds none.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>

#include "zenk/proto/identity.hpp"

namespace zenk::server {

class ServerContext;

struct RequesterStanding {
    // As control::current_session_candidate.
    std::optional<proto::SessionName> current_session;
    // As requester_can_write.
    bool can_write = true;
};

boost::asio::awaitable<RequesterStanding> requester_standing(const ServerContext& handler, std::uint32_t requester);

// The same without waiting: nothing when either registry is held (or the
// lock checks are on, see lock_if_free); the caller then awaits the above.
std::optional<RequesterStanding> requester_standing_if_free(const ServerContext& handler, std::uint32_t requester);

}  // namespace zenk::server
