// The client side of control mode (-C, and -CC for the wrapped form): the
// connection is turned into a control stream, standard input is copied to
// the server as command lines and the server's lines are copied to standard
// output unchanged until the server closes the stream.
//
// In the wrapped form a standard input that is a terminal is read as it
// comes (no echo, no line editing, no signal keys) until the relay ends.
//
// The end of standard input alone does not end control mode; the end of the
// server's output does, whether or not input has ended (the copy thread is
// then left blocked on its read, not waited for).
//
// Blocking; the relay runs on the calling thread plus one copy thread.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "zenk/client/client_error.hpp"
#include "zenk/client/connection.hpp"
#include "zenk/proto/control.hpp"
#include "zenk/pty/unique_fd.hpp"

namespace zenk::client {

// A connection the server turned into a control stream.
struct ControlStream {
    pty::UniqueFd socket;
    // Set for the wrapped form: the output is framed in "\x1bP1000p" ... "\x1b\\".
    bool wrapped = false;
};

// Asks for control mode; any answer other than the control-mode one is
// handed back as it is (the socket is closed). The answer is read one byte
// at a time so that nothing of the stream behind it is taken.
ClientResult<std::variant<ControlStream, proto::Response>> begin_control_mode(Connection connection,
                                                                              proto::ControlMode mode,
                                                                              proto::ClientTerminalContext terminal);

// Each line followed by "\n", in order.
ClientResult<void> write_initial_commands(int socket, const std::vector<std::string>& lines);

// Relays until the server closes the stream. `input` and `output` are the
// standard input and output in normal use.
ClientResult<void> drive_control_mode(ControlStream stream, const std::vector<std::string>& initial_lines,
                                      int input, int output);

}  // namespace zenk::client
