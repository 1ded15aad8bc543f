// Registering the clients that an attach or control upgrade creates, and
// removing them again when their connection ends.
//
// A client is registered under its process id; a second registration from
// the same process replaces the first (the first is told to stop: detach
// for an attached client, exit for a control client, and its closed flag is
// set). Unregistering removes the record only while it is still the given
// registration, so an older connection ending never removes a newer record;
// the session an attached client leaves is fitted to the clients left on it.
//
// Thread-safety: coroutines on the server's runtime; each takes the
// registry's lock (and the state lock) only for its own short steps.
#pragma once

#include <cstdint>

#include <boost/asio/awaitable.hpp>

#include "zenk/ipc/peer.hpp"
#include "zenk/proto/identity.hpp"
#include "clients/client_registries.hpp"
#include "context/server_context.hpp"

namespace zenk::server {

struct AttachSessionUpgrade;
struct ControlUpgrade;

// Registers the attached client of `upgrade` (its size: the reported one,
// else the session's current window, else 80x24) and answers its
// registration number.
boost::asio::awaitable<std::uint64_t> register_attach_with_access(const ServerContext& handler,
                                                                  const AttachSessionUpgrade& upgrade,
                                                                  const proto::SessionName& session,
                                                                  const ipc::PeerIdentity& peer, AccessMode mode);
boost::asio::awaitable<void> unregister_attach(const ServerContext& handler, std::uint32_t pid,
                                               std::uint64_t registration);

boost::asio::awaitable<std::uint64_t> register_control_with_access(const ServerContext& handler,
                                                                   const ControlUpgrade& upgrade,
                                                                   async::Sender<ControlServerEvent> events,
                                                                   std::shared_ptr<std::atomic<bool>> closed,
                                                                   const ipc::PeerIdentity& peer, AccessMode mode);
boost::asio::awaitable<void> unregister_control(const ServerContext& handler, std::uint32_t pid,
                                                std::uint64_t registration);

}  // namespace zenk::server
