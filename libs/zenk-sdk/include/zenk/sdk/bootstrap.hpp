// The pieces from which the client library finds or starts a server: its
// spawning step, the error texts of start-up and time-outs, and the plain
// connect that never starts a server.
//
// Stateless; safe from any thread (the spawning step reads the environment).
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "zenk/ipc/io_error.hpp"
#include "zenk/ipc/peer.hpp"
#include "zenk/sdk/error.hpp"
#include "zenk/sdk/transport.hpp"
#include "zenk/sdk/zenk.hpp"

namespace zenk::client::startup {
class StartupError;
}

namespace zenk::sdk {

// The program the library starts as the server; `zenk` on the search path
// when unset.
inline constexpr const char* kDaemonBinaryVariable = "ZENK_SDK_DAEMON_BINARY";

// TimedOut "timed out after {seconds}s while {operation}".
ipc::IoError timeout_error(std::string_view operation, std::chrono::nanoseconds duration);

// Transport "connect or start zenk daemon" with the start-up failure's text.
Error startup_error(const client::startup::StartupError& error);

// The library's spawning step: starts ZENK_SDK_DAEMON_BINARY (or `zenk`) as
// `PROGRAM --__internal-daemon SOCKET`, detached in a new session with the
// null device on its three streams and the caller's environment and
// directory, never as the caller's child. A program that cannot be run
// fails at once.
ipc::IoResult<void> spawn_hidden_daemon(const std::string& socket_path);

// Reads who serves a connected socket.
using PeerReader = std::function<ipc::IoResult<ipc::PeerIdentity>(int fd)>;

// Connects to `endpoint` within `timeout` (none: as long as the connect
// takes) and checks that the server runs as this user or root; never starts
// a server and sends nothing. Failures are Transport "connect to zenk
// daemon"; a named pipe is Unsupported "transport.windows_pipe". The
// connection's exchanges are bounded by `timeout` too.
boost::asio::awaitable<Result<TransportClient>> connect_transport(ZenkEndpoint endpoint,
                                                                  std::optional<std::chrono::nanoseconds> timeout);
// The same with the peer read by `read_peer` (for tests).
boost::asio::awaitable<Result<TransportClient>> connect_transport(ZenkEndpoint endpoint,
                                                                  std::optional<std::chrono::nanoseconds> timeout,
                                                                  PeerReader read_peer);

}  // namespace zenk::sdk
