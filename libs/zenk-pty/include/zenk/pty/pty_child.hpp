// PtyChild: a child process started on a pseudo-terminal, and the signals
// callers may send it.
//
// The child leads its own session, so its process id is also its process
// group and session id. `kill` signals the whole group, `kill_session_leader`
// the child alone. `try_wait` reaps the child once it has exited and keeps
// its raw wait status (as `waitpid` fills it in). Destroying a PtyChild
// neither signals nor reaps the process.
//
// Thread-safety: external synchronization required; the operations are
// synchronous system calls and may run on any thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <optional>

#include "zenk/pty/pty_error.hpp"

namespace zenk::pty {

// Signals are named; the platform's numbers apply.
enum class PtySignal : std::uint8_t { Interrupt, Terminate, Kill, Hangup, Continue };

int signal_number(PtySignal signal);

class PtyChild {
public:
    // A child this process started (and nobody has reaped).
    explicit PtyChild(pid_t pid) : pid_(pid) {}

    pid_t pid() const { return pid_; }
    // The wait status once `try_wait` has reaped the child.
    std::optional<int> exit_status() const { return status_; }

    // The child's process group; InvalidPid for a pid of 0 or below, Os when
    // `kill` fails.
    std::expected<void, PtyError> kill(PtySignal signal) const;
    // The child's own process id only.
    std::expected<void, PtyError> kill_session_leader(PtySignal signal) const;

    // Resumes a child stopped by a signal (SIGCONT to its group, else to the
    // child itself) and answers true. A child stopped for background
    // terminal access (SIGTTIN, SIGTTOU), a running one and one already
    // reaped are left alone: false. The stop stays waitable.
    std::expected<bool, PtyError> continue_if_stopped() const;

    // Non-blocking: the wait status once the child has exited (reaping it),
    // nothing while it runs; Spawn when waiting fails.
    std::expected<std::optional<int>, PtyError> try_wait();

private:
    pid_t pid_;
    std::optional<int> status_;
};

}  // namespace zenk::pty
