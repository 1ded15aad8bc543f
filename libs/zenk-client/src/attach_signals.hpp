// What the attach client does about signals while a session is attached.
//
// TerminalRestoreOnSignal: a hang-up, interrupt, quit or termination signal
// would end the process with the terminal still raw (and, unless the server
// already undid them, in the alternate screen with its modes on). While one
// is alive, such a signal first writes the fallback stop sequence (unless
// the server's stop sequence was seen), sets the saved attributes again and
// then ends the process as the signal would have.
//
// SigwinchForwarder: each SIGWINCH writes one byte to a socket pair whose
// other end the resize watcher reads.
//
// One of each per process at a time; created and destroyed on the attach
// client's main thread. The handlers use only async-signal-safe calls.
#pragma once

#include <signal.h>
#include <termios.h>

#include <atomic>
#include <string>

namespace zenk::client::detail {

class TerminalRestoreOnSignal {
public:
    TerminalRestoreOnSignal(int terminal_fd, const termios& saved, std::string fallback,
                            const std::atomic<bool>& stop_seen);
    ~TerminalRestoreOnSignal();
    TerminalRestoreOnSignal(const TerminalRestoreOnSignal&) = delete;
    TerminalRestoreOnSignal& operator=(const TerminalRestoreOnSignal&) = delete;

private:
    std::string fallback_;
    struct sigaction old_[4]{};
};

class SigwinchForwarder {
public:
    // `write_fd` receives one byte per signal (never blocking).
    explicit SigwinchForwarder(int write_fd);
    ~SigwinchForwarder();
    SigwinchForwarder(const SigwinchForwarder&) = delete;
    SigwinchForwarder& operator=(const SigwinchForwarder&) = delete;

private:
    struct sigaction old_ {};
};

}  // namespace zenk::client::detail
