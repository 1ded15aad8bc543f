// Starting a program as a detached daemon: the hidden-daemon start that
// clients use when no server answers on their socket.
//
// The program runs in a new session without a controlling terminal, with
// standard input, output and error on the null device, the caller's
// environment and working directory, an empty signal mask and the default
// action for the signals of `reset_child_signal_dispositions`. It is started
// through an intermediate child that is reaped before `spawn_hidden_daemon`
// returns (a double fork), so the daemon is never the caller's child and a
// long-lived caller keeps no zombie of it.
//
// Thread-safety: callable from any thread; everything is prepared before
// forking and only async-signal-safe calls run in the children.
#pragma once

#include <sys/types.h>

#include <expected>
#include <string>
#include <system_error>
#include <vector>

namespace zenk::os::daemon {

struct HiddenDaemonCommand {
    // A path, or a bare name looked up on the caller's PATH.
    std::string program;
    // The arguments after the program name.
    std::vector<std::string> args;
};

// The daemon's process id once its program has been executed; the error of
// whatever failed first (lookup, fork, setsid or exec).
std::expected<pid_t, std::error_code> spawn_hidden_daemon(const HiddenDaemonCommand& command);

}  // namespace zenk::os::daemon
