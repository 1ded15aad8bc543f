// The server's exit when it is left empty: a follow-up step of the handlers
// that end sessions.
//
// Thread-safety: runs on the server's runtime.
#pragma once

#include <boost/asio/awaitable.hpp>

namespace zenk::server {

class ServerContext;

// Marks a shutdown pending when no session is left and the global
// exit-empty is exactly "on"; true when it did.
boost::asio::awaitable<bool> queue_shutdown_if_server_empty(const ServerContext& server);

}  // namespace zenk::server
