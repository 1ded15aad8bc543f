// Shell children of if-shell and run-shell, and the background command
// threads that run such work off the server's runtime.
//
// A shell child runs the profile's shell with "-c" and the text, in the
// profile's directory with exactly the profile's environment, in a process
// group of its own. It is always reaped through a pidfd: by the task that
// waits for it, or, when that task is abandoned (its client went away, the
// server shuts down), on the server's runtime after the group has been sent
// SIGTERM and, one second later if still there, SIGKILL. At shutdown every
// running shell child is ended the same way.
//
// Thread-safety: every function may be called from any thread and any
// runtime; the registry of running children has a blocking mutex held for
// one short step.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "zenk/proto/error.hpp"
#include "panes/terminal_profile.hpp"

namespace zenk::server::shell {

// The most output a run-shell keeps: the largest payload one answer frame
// carries.
inline constexpr std::size_t kMaxRunShellOutput = 1048576;

// Where abandoned children are ended and reaped; the server installs its
// runtime at start. Without one, the runtime of the task that started the
// child is used.
void install_reaping_runtime(boost::asio::any_io_executor runtime);

// Goes back to the runtime of the task that started the child; the server
// calls it before its runtime ends, as background work may still run then.
void uninstall_reaping_runtime();

// Sends SIGTERM to the group of every running shell child, and SIGKILL to
// those still there after one second; completes then. Their waiting tasks
// reap them.
boost::asio::awaitable<void> end_all_shell_children();

// The number of shell children started and not reaped yet.
std::size_t running_shell_children();

// Runs the condition child (null device for all three streams): true when
// the shell exits with code 0. "failed to run if-shell condition: {error}"
// when it cannot be started or waited for.
boost::asio::awaitable<proto::Result<bool>> shell_condition_is_true(std::string command,
                                                                     const TerminalProfile& profile);

// Runs the output child: standard output, then standard error with
// `show_stderr`. A non-zero wait status fails with `run_shell_status_error`;
// output beyond kMaxRunShellOutput ends the child and fails with "run-shell
// output exceeds 1048576 bytes"; "failed to run shell command: {error}" when
// it cannot be started, read or waited for.
boost::asio::awaitable<proto::Result<std::string>> run_shell_foreground(std::string command,
                                                                         const TerminalProfile& profile,
                                                                         bool show_stderr);

// "run-shell command exited with {status}" and ": {trimmed stderr}" when
// standard error holds more than white space.
std::string run_shell_status_error(int wait_status, std::string_view standard_error);

// The wait status as text: "exit status: 3", "signal: 15 (SIGTERM)", with
// " (core dumped)" when the system says so.
std::string wait_status_text(int wait_status);

// Starts a detached thread named `name` (at most 15 bytes) that runs `work`
// on a single-threaded runtime of its own to its end. "failed to start
// background thread: {error}" when the thread cannot be started (the work
// does not run).
proto::Result<void> spawn_background_async(std::string name, boost::asio::awaitable<void> work);

// Threads started by `spawn_background_async` that have not yet ended (their
// work and everything it held destroyed). Tests wait for none before they
// tear down the runtime such work may still post to.
std::size_t background_async_running();

// The most threads that `spawn_background_shared` keeps for one name.
inline constexpr std::size_t kSharedBackgroundThreads = 2;

// Runs `work` as one task among others on one of at most
// kSharedBackgroundThreads single-threaded runtimes named `name` (the one
// with the fewest pieces of work; each runtime's thread starts when work
// comes and ends once its last piece has ended and nothing else is left on
// it). For work that waits for children, timers and locks without blocking
// its thread, as background shell commands do: however many run, they take
// no more threads than that. Pieces of work start in the order given and
// are ordered by nothing else. Errors as `spawn_background_async`.
proto::Result<void> spawn_background_shared(const std::string& name, boost::asio::awaitable<void> work);

// Threads that `spawn_background_shared` runs now for `name` (tests).
std::size_t shared_background_threads(const std::string& name);

}  // namespace zenk::server::shell
