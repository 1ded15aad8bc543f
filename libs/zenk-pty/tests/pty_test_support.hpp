// Helpers for tests with real children: reading a master with a deadline
// and waiting for a child's end.
#pragma once

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "zenk/pty/pty_child.hpp"

namespace zenk::pty::testing {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Reads from `fd` into `collected` until `done(collected)` holds, the end of
// output or the deadline. True when `done` held.
template <typename Done>
bool read_master(int fd, std::string& collected, Done done, std::chrono::milliseconds limit = 5000ms) {
    const auto deadline = Clock::now() + limit;
    while (!done(collected)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd pfd{fd, POLLIN, 0};
        int ready = ::poll(&pfd, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char buffer[4096];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return done(collected);  // EIO: the child side closed
        collected.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

inline bool read_until(int fd, std::string& collected, std::string_view needle,
                       std::chrono::milliseconds limit = 5000ms) {
    return read_master(
        fd, collected, [&](const std::string& text) { return text.find(needle) != std::string::npos; }, limit);
}

// Everything up to the end of output.
inline std::string read_to_end(int fd, std::chrono::milliseconds limit = 5000ms) {
    std::string collected;
    read_master(fd, collected, [](const std::string&) { return false; }, limit);
    return collected;
}

// Polls `try_wait` until the child has exited; its wait status, or nothing
// at the deadline.
inline std::optional<int> wait_for_exit(PtyChild& child, std::chrono::milliseconds limit = 5000ms) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        auto status = child.try_wait();
        if (!status) return std::nullopt;
        if (*status) return *status;
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(5ms);
    }
}

// Kills and reaps a child a test left running.
inline void end_child(PtyChild& child) {
    if (child.exit_status()) return;
    (void)child.kill(PtySignal::Kill);
    (void)wait_for_exit(child);
}

}  // namespace zenk::pty::testing
