/*
 * Polls conditions against a steady-clock deadline, with pauses that adapt to how long each poll
 * takes. wait_for_file builds on this by rereading the whole file at every poll.
 */
#include "harness/wait.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace zenk::e2e {

std::chrono::steady_clock::duration pause_after(std::chrono::steady_clock::duration pause,
                                                std::chrono::steady_clock::duration took) {
    // Quick polls from a 500us start give pauses of 1, 2, 4, 8, 16 and then 20 ms. A poll that
    // took 300 ms is followed by 300 ms; a quick one after it brings the pause back to 20 ms.
    return std::max<std::chrono::steady_clock::duration>(std::min<std::chrono::steady_clock::duration>(pause * 2, 20ms),
                                                         took);
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::chrono::steady_clock::duration pause = 500us;
    for (;;) {
        const auto began = std::chrono::steady_clock::now();
        if (condition()) {
            return true;
        }
        const auto now = std::chrono::steady_clock::now();
        // Checked after the condition, so even a zero limit polls once. The sleep below is cut at
        // the deadline, which leaves one last poll there.
        if (now >= deadline) {
            return false;
        }
        pause = pause_after(pause, now - began);
        std::this_thread::sleep_for(std::min(pause, deadline - now));
    }
}

std::optional<std::string> read_file(const std::string& path) {
    // Plain reads: a /proc file of a process that ends between the open and
    // the read fails the read with ESRCH, which a file stream throws.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string contents;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) {
            contents.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    // A failed read discards what was already collected, so callers never get a partial file.
    if (n < 0) {
        return std::nullopt;
    }
    return contents;
}

std::optional<std::string> wait_for_file(const std::string& path,
                                         const std::function<bool(const std::string&)>& accept,
                                         std::chrono::milliseconds limit) {
    std::optional<std::string> found;
    wait_until(
        [&] {
            found = read_file(path);
            return found && (!accept || accept(*found));
        },
        limit);
    // At a timeout found may still hold contents that accept refused. Accept runs again on them,
    // so it must answer the same for the same text.
    if (found && accept && !accept(*found)) {
        return std::nullopt;
    }
    return found;
}

}  // namespace zenk::e2e
