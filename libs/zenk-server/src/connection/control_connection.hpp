// A control-mode connection: command lines in, replies framed by guard
// lines out ("%begin", "%end"/"%error" with the same time and number),
// interleaved with notification lines and the "%output" lines of the panes
// of the client's session.
//
// One command runs at a time; lines read meanwhile wait their turn, and
// notifications raised meanwhile are written after its closing line (at
// most 1024; more end the client after that command). Every line goes
// through the connection's ControlOutputQueue, so flow control sees it.
// The connection ends on an empty line, at the end of input once nothing is
// left to run, when the server shuts down ("%exit server shutting down"),
// when the client is told to exit, and "too far behind" when it stops
// reading. What the client sends faster than its lines run is left in its
// socket (kControlHeldInput).
//
// Thread-safety: one task on the server's runtime per connection; it takes
// the registry lock and the state lock briefly, one at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/local/stream_protocol.hpp>

#include "zenk/ipc/io_error.hpp"
#include "zenk/ipc/peer.hpp"
#include "zenk/proto/frame.hpp"
#include "access/server_access.hpp"
#include "context/server_context.hpp"
#include "zenk/server/shutdown_handle.hpp"

namespace zenk::server {
struct ControlUpgrade;
}

namespace zenk::server::control {

// The longest command line a control client may send: as long as a request
// may be (a frame's payload), so whatever a command can carry on the socket
// it can carry in a line. A longer line, finished or not, ends the client
// ("%exit control line too long").
inline constexpr std::size_t kMaxControlLine = proto::codec::kMaxFramePayload;

// How much of a control client's input the server holds while its lines
// wait their turn (the lines, each counted with a small record, and the line
// not yet finished): past it the client's socket is not read until lines have
// run. One command line of the longest kind fits.
inline constexpr std::size_t kControlHeldInput = kMaxControlLine;

// Complete lines taken off the front of `pending`: the line feed and a
// carriage return before it dropped, invalid UTF-8 replaced. Bytes after the
// last line feed stay.
std::vector<std::string> extract_complete_control_lines(std::vector<std::uint8_t>& pending);

// Seconds since the Unix epoch; 0 before it.
std::int64_t unix_epoch_seconds();

// Registers the client, hands it the pending start-up configuration errors,
// serves it to its end and removes its registration. `buffered` holds the
// bytes read past the control-mode request.
boost::asio::awaitable<ipc::IoResult<void>> serve_control_connection(
    ServerContext handler, boost::asio::local::stream_protocol::socket& socket, proto::Bytes buffered,
    const ControlUpgrade& upgrade, const ipc::PeerIdentity& peer, AccessMode mode, ShutdownNotice& notice,
    ShutdownHandle shutdown);

}  // namespace zenk::server::control
