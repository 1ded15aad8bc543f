// An attached client leaving the registry, whichever road it takes: its
// connection ended (detached, killed, hung up, its socket failed, the server
// stopping), its session ended, a new attach of its process replaced it, or
// a send found its attach task gone. Every road takes the entry out under
// the registry's lock and hands it here once the lock is released, so that
// nothing the client had open outlives it: each mode lets go of it as it
// does for a client that leaves its view (a chooser gives its pane back, a
// popup's job is hung up, a prompt is cancelled), the key table it was in is
// given back and the session it showed is fitted to the clients left on it.
//
// Thread-safety: a coroutine on the runtime of the caller (the server's, or
// a command thread's that reaches the state through the same locks); the
// entries are the caller's alone, and the locks are taken one at a time.
#pragma once

#include <optional>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "clients/client_registries.hpp"

namespace zenk::server {

class ServerContext;

namespace client_modes {

boost::asio::awaitable<void> clients_departed(const ServerContext& server, std::vector<ActiveAttach> left);
// The same for one client, or none.
boost::asio::awaitable<void> client_departed(const ServerContext& server, std::optional<ActiveAttach> left);

}  // namespace client_modes
}  // namespace zenk::server
