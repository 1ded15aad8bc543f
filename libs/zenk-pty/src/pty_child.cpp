/*
 * Signals a child process and collects its exit status. Signals go to the process group whose id
 * equals the child's pid or to the child alone, and both kill methods refuse a pid of 0 or less,
 * which kill(2) would read as a group or as every process. try_wait keeps the raw status in
 * status_ once it has reaped the child; continue_if_stopped only peeks at the child's state.
 */
#include "zenk/pty/pty_child.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>

namespace zenk::pty {

int signal_number(PtySignal signal) {
    switch (signal) {
    case PtySignal::Interrupt:
        return SIGINT;
    case PtySignal::Terminate:
        return SIGTERM;
    case PtySignal::Kill:
        return SIGKILL;
    case PtySignal::Hangup:
        return SIGHUP;
    case PtySignal::Continue:
        return SIGCONT;
    }
    return SIGKILL;
}

std::expected<void, PtyError> PtyChild::kill(PtySignal signal) const {
    if (pid_ <= 0) return std::unexpected(PtyError::invalid_pid(pid_));
    if (::kill(-pid_, signal_number(signal)) != 0) return std::unexpected(PtyError::os(errno));
    return {};
}

std::expected<void, PtyError> PtyChild::kill_session_leader(PtySignal signal) const {
    if (pid_ <= 0) return std::unexpected(PtyError::invalid_pid(pid_));
    if (::kill(pid_, signal_number(signal)) != 0) return std::unexpected(PtyError::os(errno));
    return {};
}

std::expected<bool, PtyError> PtyChild::continue_if_stopped() const {
    siginfo_t info{};
    // WNOWAIT leaves the stop report in place for other waiters. ECHILD, as after a reap, means
    // there is nothing to continue and is not an error.
    if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WNOHANG | WSTOPPED | WNOWAIT) != 0) {
        if (errno == ECHILD) return false;
        return std::unexpected(PtyError::os(errno));
    }
    // With WNOHANG and no stop to report, waitid succeeds and si_pid stays 0.
    int stop_signal = info.si_pid == 0 ? 0 : info.si_status;
    if (stop_signal == 0 || stop_signal == SIGTTIN || stop_signal == SIGTTOU) return false;
    if (pid_ <= 0) return std::unexpected(PtyError::invalid_pid(pid_));
    if (::kill(-pid_, SIGCONT) != 0 && ::kill(pid_, SIGCONT) != 0) return std::unexpected(PtyError::os(errno));
    return true;
}

std::expected<std::optional<int>, PtyError> PtyChild::try_wait() {
    // A reaped pid can be given to another process, so it must not be waited for again.
    if (status_) return status_;
    int status = 0;
    pid_t reaped;
    do {
        reaped = ::waitpid(pid_, &status, WNOHANG);
    } while (reaped < 0 && errno == EINTR);
    if (reaped < 0) return std::unexpected(PtyError::spawn(IoError::last_os_error()));
    if (reaped == 0) return std::optional<int>();
    status_ = status;
    return status_;
}

}  // namespace zenk::pty
