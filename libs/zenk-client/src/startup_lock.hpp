// StartupLock: the start-up lock file beside the socket, held exclusively.
// Releasing it unlocks and closes the file; the file stays on disk.
#pragma once

#include <sys/stat.h>

#include <thread>

#include "zenk/client/startup.hpp"

namespace zenk::client::startup {

StartupResult<void> validate_lock_metadata(const std::string& lock_path, const struct stat& st, std::uint32_t uid);

class StartupLock {
public:
    // Waits (polling) for the exclusive lock within the deadline.
    static StartupResult<StartupLock> acquire(const std::string& lock_path, std::uint32_t uid,
                                              const StartupDeadline& deadline, std::chrono::nanoseconds poll);
    StartupLock(StartupLock&&) noexcept = default;
    ~StartupLock();

private:
    explicit StartupLock(pty::UniqueFd fd) : fd_(std::move(fd)) {}
    pty::UniqueFd fd_;
};

}  // namespace zenk::client::startup
