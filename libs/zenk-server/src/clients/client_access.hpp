// What a user's access means for its clients: the mode a peer has, and
// what a change of a user's access does to its clients that are already
// attached or in control mode.
//
// Thread-safety: `access_mode_for_peer` may be called from any thread; the
// others run on the server's runtime and take the registries' locks one at
// a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "zenk/ipc/peer.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"
#include "access/server_access.hpp"

namespace zenk::server {

class ServerContext;

// The peer's access mode; looked up again for every request, so that a
// changed access list reaches connections already open.
AccessMode access_mode_for_peer(const ServerContext& server, const ipc::PeerIdentity& peer);

// A changed access mode reaches the user's attached and control clients.
boost::asio::awaitable<void> update_live_access_mode(const ServerContext& server, std::uint32_t uid, AccessMode mode);
// Ends a control client with `reason`; answers the session it was on, or
// "detach-client requires an attached client" when there is none.
boost::asio::awaitable<proto::Result<std::optional<proto::SessionName>>> exit_control_client(
    const ServerContext& server, std::uint32_t pid, std::string reason);

}  // namespace zenk::server
