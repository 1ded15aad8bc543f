/*
 * Puts the terminal back in order when a fatal signal ends the process, and turns window-size
 * signals into bytes on a socket. A signal handler receives no context of its own, so the
 * constructors publish what the handlers need in file-level globals and the destructors withdraw
 * it. The order is part of the contract: globals are filled before a handler goes in and cleared
 * after the old action is back.
 */
#include "attach_signals.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace zenk::client::detail {

namespace {

// An index here is also the index into old_, so the install and restore loops depend on this order
// and on the length of four.
constexpr int kTerminatingSignals[4] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

// Read by the handlers; written only while no handler is installed.
int g_terminal_fd = -1;
termios g_saved{};
const char* g_fallback = nullptr;
std::size_t g_fallback_length = 0;
const std::atomic<bool>* g_stop_seen = nullptr;

std::atomic<int> g_sigwinch_fd{-1};

void restore_terminal_then_die(int sig) {
    const int saved_errno = errno;
    if (g_stop_seen != nullptr && !g_stop_seen->load()) {
        const char* data = g_fallback;
        std::size_t left = g_fallback_length;
        while (left > 0) {
            const ssize_t n = ::write(g_terminal_fd, data, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            data += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    ::tcsetattr(g_terminal_fd, TCSANOW, &g_saved);
    errno = saved_errno;
    // The handler was installed with SA_RESETHAND: the signal is delivered
    // again with its default action as soon as this handler returns.
    ::raise(sig);
}

void forward_sigwinch(int) {
    // The signal may land between a failed call and its errno check in the interrupted code, so
    // errno has to come out unchanged.
    const int saved_errno = errno;
    const int fd = g_sigwinch_fd.load();
    if (fd >= 0) {
        const char byte = 1;
        ::send(fd, &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    errno = saved_errno;
}

}  // namespace

TerminalRestoreOnSignal::TerminalRestoreOnSignal(int terminal_fd, const termios& saved, std::string fallback,
                                                 const std::atomic<bool>& stop_seen)
    : fallback_(std::move(fallback)) {
    g_terminal_fd = terminal_fd;
    g_saved = saved;
    // Points into the member, not the moved-from parameter, so it stays valid until the destructor
    // clears it.
    g_fallback = fallback_.data();
    g_fallback_length = fallback_.size();
    g_stop_seen = &stop_seen;
    struct sigaction action {};
    action.sa_handler = restore_terminal_then_die;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    // With all four blocked during the handler, a SIGTERM that follows a SIGHUP cannot cut into a
    // half-written fallback.
    for (int sig : kTerminatingSignals) sigaddset(&action.sa_mask, sig);
    for (int i = 0; i < 4; ++i) {
        ::sigaction(kTerminatingSignals[i], nullptr, &old_[i]);
        // A signal the user's shell set to be ignored stays ignored.
        if (old_[i].sa_handler == SIG_IGN) continue;
        ::sigaction(kTerminatingSignals[i], &action, nullptr);
    }
}

TerminalRestoreOnSignal::~TerminalRestoreOnSignal() {
    for (int i = 0; i < 4; ++i) ::sigaction(kTerminatingSignals[i], &old_[i], nullptr);
    g_stop_seen = nullptr;
    g_fallback = nullptr;
    g_fallback_length = 0;
    g_terminal_fd = -1;
}

SigwinchForwarder::SigwinchForwarder(int write_fd) {
    g_sigwinch_fd.store(write_fd);
    struct sigaction action {};
    action.sa_handler = forward_sigwinch;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGWINCH, &action, &old_);
}

SigwinchForwarder::~SigwinchForwarder() {
    ::sigaction(SIGWINCH, &old_, nullptr);
    g_sigwinch_fd.store(-1);
}

}  // namespace zenk::client::detail
