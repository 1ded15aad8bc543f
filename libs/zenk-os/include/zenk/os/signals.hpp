// Signal set-up for a freshly created child process.
//
// Async-signal-safe: meant for the time between fork and exec.
#pragma once

#include <expected>
#include <system_error>

namespace zenk::os::signals {

// Restores the default action (empty mask, no flags) for SIGHUP, SIGINT,
// SIGQUIT, SIGTERM, SIGUSR1 and SIGUSR2, in this order, so a child does not
// inherit the server's handling of them; SIGCHLD is left alone. The first
// failure is returned.
std::expected<void, std::error_code> reset_child_signal_dispositions() noexcept;

}  // namespace zenk::os::signals
