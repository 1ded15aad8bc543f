// The connection task: serves one client connection of the accept loop.
//
// A denied peer gets one "access not allowed" error and is closed; then
// frames are read (8 KiB at a time) and decoded one request at a time. Before
// each request the peer's access mode is looked up again (a peer denied since
// gets "access not allowed" and is closed; a read-only peer's request goes
// through `apply_access_policy`, whose refusal is answered and the connection
// kept); the request is dispatched and answered with exactly one frame, and a
// pending shutdown is carried out after the answer. An undecodable frame is
// answered with its error and the connection closed. The shutdown notice
// ends an idle connection, or abandons a request in progress, without
// writing anything; so does the client closing its end during a request
// that may wait indefinitely (wait-for in wait or lock mode, the
// client-library output waits). A request's inline hooks and its request
// hook run before its answer is written. An answer larger than a frame goes
// in pieces to a client that asked for them in its handshake
// (zenk/proto/answer_pieces.hpp); to any other client, and beyond the
// pieces' maximum, the request is answered with an error instead
// ("command output exceeds maximum {} bytes" for printed output). An answer
// that a command makes as it is sent (a pane snapshot, a long printed
// capture) is made a frame at a time, each once the socket has taken the one
// before. After an
// answer with an attach or control upgrade the connection becomes that
// client's stream, registered by the peer's process id until it ends. A
// read-only peer may detach or suspend only clients of its own user. Input
// read and not yet made into a request counts against the user's share
// (`share`, when given): a connection that would take its user past it is
// answered "too much input held" and closed.
//
// Thread-safety: runs on the server's runtime thread.
#pragma once

#include <cstdint>
#include <memory>

#include <boost/asio/awaitable.hpp>

#include "zenk/ipc/io_error.hpp"
#include "zenk/ipc/peer.hpp"
#include "zenk/pty/unique_fd.hpp"
#include "connection/user_shares.hpp"
#include "context/server_context.hpp"
#include "zenk/server/shutdown_handle.hpp"

namespace zenk::server {

// Serves the connection until the client closes, the server shuts down or an
// I/O error ends it; the error is the result.
boost::asio::awaitable<ipc::IoResult<void>> serve_connection(pty::UniqueFd stream, ServerContext handler,
                                                             ShutdownNotice notice, ShutdownHandle shutdown,
                                                             ipc::PeerIdentity peer, std::uint64_t connection_id,
                                                             std::shared_ptr<UserShares::Slot> share = {});

// What the accept loop spawns: takes the connection id, serves the
// connection, then drops the connection's client-library subscriptions
// (carrying out a shutdown they alone held back) and output waits, and
// reports an I/O error as the warning "connection error: {}".
boost::asio::awaitable<void> connection_task(pty::UniqueFd stream, ipc::PeerIdentity peer, ServerContext handler,
                                             ShutdownNotice notice, ShutdownHandle shutdown,
                                             std::shared_ptr<UserShares::Slot> share);

}  // namespace zenk::server
