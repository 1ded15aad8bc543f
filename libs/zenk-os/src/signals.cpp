/*
 * Puts a fixed set of signals back to their default action, stopping at the first failure with its
 * errno.
 */
#include "zenk/os/signals.hpp"

#include <signal.h>

#include <cerrno>

namespace zenk::os::signals {

std::expected<void, std::error_code> reset_child_signal_dispositions() noexcept {
    // SIGCHLD is left out and keeps the caller's disposition. An ignored signal would stay ignored
    // across an exec.
    static constexpr int kSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2};
    for (int sig : kSignals) {
        struct sigaction action {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        if (::sigaction(sig, &action, nullptr) != 0) {
            return std::unexpected(std::error_code(errno, std::system_category()));
        }
    }
    return {};
}

}  // namespace zenk::os::signals
