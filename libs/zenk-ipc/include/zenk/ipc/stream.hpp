// Client connections and the tests for a vanished peer.
//
// Stateless; safe from any thread.
#pragma once

#include <chrono>
#include <string>

#include "zenk/ipc/io_error.hpp"
#include "zenk/pty/unique_fd.hpp"

namespace zenk::ipc {

// Connects to the socket at `path`, waiting at most `limit` for the
// connection to be taken, and returns it in blocking mode (close-on-exec).
// Errors are the operating system's (NotFound when the file is absent,
// ConnectionRefused when nobody listens); a connection still pending at the
// limit fails with TimedOut "timed out after {}s connecting to '{}'" (the
// limit in seconds, shortest decimal form, then the path).
IoResult<pty::UniqueFd> connect_blocking(const std::string& path, std::chrono::nanoseconds limit);

// True when the error means the peer went away (broken pipe, connection
// reset); false for everything else, connection aborted included.
bool is_peer_disconnect(const IoError& error);

// Polls `fd` once without waiting: true when an error or hang-up is pending,
// false when nothing is or the poll was interrupted.
IoResult<bool> peer_close_is_pollable(int fd);

}  // namespace zenk::ipc
