// What the server-access command does to a removed user's clients.
//
// Thread-safety: runs on the server's runtime and takes the registries'
// locks one at a time.
#pragma once

#include <cstdint>

#include <boost/asio/awaitable.hpp>

namespace zenk::server {

class ServerContext;

// Detaches the user's attached clients and ends its control clients; each
// one that goes emits its client-detached event.
boost::asio::awaitable<void> disconnect_clients_by_uid(const ServerContext& server, std::uint32_t uid);

}  // namespace zenk::server
