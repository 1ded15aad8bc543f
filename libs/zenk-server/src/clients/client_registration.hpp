// Registering the clients that an attach or control upgrade creates, and
// removing them again when their connection ends.
//
// A client is registered under its process id; a second registration from
// the same process replaces the first (the first is told to stop: detach
// for an attached client, exit for a control client, and its closed flag is
// set). Unregistering removes the record only while it is still the given
// registration, so an older connection ending never removes a newer record.
// An attached client's record taken out either way goes back to the caller,
// which sees the client off (client_modes/client_departure.hpp): its modes,
// key table and session size are not the registry's to settle.
//
// Thread-safety: coroutines on the server's runtime; each takes the
// registry's lock (and the state lock) only for its own short steps.
#pragma once

#include <cstdint>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "zenk/ipc/peer.hpp"
#include "zenk/proto/identity.hpp"
#include "clients/client_registries.hpp"
#include "context/server_context.hpp"

namespace zenk::server {

struct AttachSessionUpgrade;
struct ControlUpgrade;

struct AttachRegistration {
    std::uint64_t number = 0;
    // The record of the same process that this one replaced, told to detach.
    std::optional<ActiveAttach> replaced;
};

// Registers the attached client of `upgrade` (its size: the reported one,
// else the session's current window, else 80x24).
boost::asio::awaitable<AttachRegistration> register_attach_with_access(const ServerContext& handler,
                                                                       const AttachSessionUpgrade& upgrade,
                                                                       const proto::SessionName& session,
                                                                       const ipc::PeerIdentity& peer, AccessMode mode);
// The record taken out, when it was still that registration.
boost::asio::awaitable<std::optional<ActiveAttach>> unregister_attach(const ServerContext& handler, std::uint32_t pid,
                                                                      std::uint64_t registration);

boost::asio::awaitable<std::uint64_t> register_control_with_access(const ServerContext& handler,
                                                                   const ControlUpgrade& upgrade,
                                                                   async::Sender<ControlServerEvent> events,
                                                                   std::shared_ptr<std::atomic<bool>> closed,
                                                                   const ipc::PeerIdentity& peer, AccessMode mode);
boost::asio::awaitable<void> unregister_control(const ServerContext& handler, std::uint32_t pid,
                                                std::uint64_t registration);

}  // namespace zenk::server
