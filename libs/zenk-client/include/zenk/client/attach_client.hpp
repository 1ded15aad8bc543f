// The attach client: shows an attached session on the user's terminal.
//
// Once the server has accepted an attach, the connection carries the attach
// stream: the client sends what the user types (as data messages, which
// the server does not acknowledge one by one) and terminal sizes and
// receives the bytes to draw, plus requests to lock, suspend or detach. The
// terminal is in raw mode for the whole attach and gets its attributes back
// on every way out: a normal end, an error, and a hang-up, interrupt, quit
// or termination signal.
//
// Blocking: the call returns when the attach ends. Four threads take part
// (the caller's, one reading the terminal, one reading the stream, one
// watching SIGWINCH); only one attach runs in a process at a time.
#pragma once

#include <unistd.h>

#include "zenk/client/client_error.hpp"
#include "zenk/proto/codec_fwd.hpp"
#include "zenk/pty/unique_fd.hpp"

namespace zenk::client::attach {

// Where the session is shown: `input` must be the terminal.
struct AttachTerminal {
    int input = STDIN_FILENO;
    int output = STDOUT_FILENO;
};

// `initial` holds the bytes of the stream already read behind the server's
// answer.
ClientResult<void> attach_terminal_with_initial_bytes(pty::UniqueFd socket, proto::Bytes initial,
                                                      AttachTerminal terminal = {});

}  // namespace zenk::client::attach
