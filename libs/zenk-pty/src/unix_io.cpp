/*
 * Writes bytes to a descriptor under different rules for waiting. write_all goes on until
 * everything is out and, when a non-blocking descriptor is full, waits in wait_writable;
 * write_nonblocking takes what fits now and returns the count; write_without_waiting does so only
 * if the descriptor is already non-blocking.
 */
#include "zenk/pty/unix_io.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

namespace zenk::pty {

namespace {

using Clock = std::chrono::steady_clock;

// Waits until `fd` is writable or the bound passes. Success means "try the
// write again".
std::expected<void, IoError> wait_writable(int fd, std::chrono::milliseconds bound) {
    // Fixed once, so interrupted or early polls do not extend the wait.
    const auto deadline = Clock::now() + bound;
    for (;;) {
        auto now = Clock::now();
        if (now >= deadline) {
            return std::unexpected(IoError::custom(
                ETIMEDOUT, "pty did not become writable within " + std::to_string(bound.count()) + " ms"));
        }
        auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        // The cast to milliseconds rounds down: with 0.4 ms left it gives 0, and poll would return
        // at once and spin until the deadline. The upper limit keeps a long bound within poll's
        // int.
        int timeout = static_cast<int>(std::clamp<long long>(remaining, 1, INT_MAX));
        pollfd pfd{fd, POLLOUT, 0};
        int ready = ::poll(&pfd, 1, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(IoError::last_os_error());
        }
        if (ready == 0) continue;
        // Tested before the error bits, so a descriptor that reports both gets another write,
        // which then returns the actual error.
        if ((pfd.revents & POLLOUT) != 0) return {};
        if ((pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            return std::unexpected(IoError::custom(EPIPE, "pty is no longer writable"));
        }
    }
}

}  // namespace

// An error does not tell how many bytes had already gone out, so repeating the call with the same
// bytes may send some twice.
std::expected<void, IoError> write_all(int fd, std::string_view bytes, std::chrono::milliseconds writable_timeout) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            int err = errno;
            if (err == EINTR) continue;
            if (err == EAGAIN || err == EWOULDBLOCK) {
                // The bound applies to each wait, not to the whole call: a slow reader that makes
                // room in time every time can keep this running far longer.
                if (auto ready = wait_writable(fd, writable_timeout); !ready) return ready;
                continue;
            }
            return std::unexpected(IoError::os(err));
        }
        if (written == 0) {
            return std::unexpected(IoError::custom(0, "write returned 0"));
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

std::expected<std::size_t, IoError> write_without_waiting(int fd, std::string_view bytes) {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return std::unexpected(IoError::last_os_error());
    // A write on a blocking descriptor could hang, so nothing is tried. The caller sees the same 0
    // as for a full terminal.
    if ((flags & O_NONBLOCK) == 0) return 0;
    return write_nonblocking(fd, bytes);
}

std::expected<std::size_t, IoError> write_nonblocking(int fd, std::string_view bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // Being full is a success with a short count, possibly 0.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        if (written > 0) break;  // the failure shows again on the next write
        if (n == 0) return std::unexpected(IoError::custom(0, "write returned 0"));
        return std::unexpected(IoError::last_os_error());
    }
    return written;
}

std::expected<void, IoError> set_nonblocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    // The old flags are kept. O_NONBLOCK belongs to the open file description, so duplicates of
    // the descriptor change with it.
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        return std::unexpected(IoError::last_os_error());
    }
    return {};
}

}  // namespace zenk::pty
