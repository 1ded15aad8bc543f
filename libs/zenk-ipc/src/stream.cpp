/*
 * Opens Unix stream connections within a time limit and tells whether a peer has gone away.
 * connect_blocking builds the address, connects on a non-blocking socket so that the waiting
 * happens in poll, and hands back the descriptor switched to blocking mode. The other two
 * functions work without it: one judges an error already received, the other asks the kernel about
 * a descriptor without reading from it.
 */
#include "zenk/ipc/stream.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <climits>
#include <algorithm>

#include "unix_address.hpp"
#include "zenk/text/float_format.hpp"

namespace zenk::ipc {

namespace {

IoError timed_out(const std::string& path, std::chrono::nanoseconds limit) {
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(limit);
    auto nanos = (limit - secs).count();
    // Whole seconds and the remainder are converted apart: 1.5 s gives 1 + 500000000 / 1e9 = 1.5.
    float value = static_cast<float>(secs.count()) + static_cast<float>(nanos) / 1e9f;
    return IoError::custom(IoErrorKind::TimedOut,
                           "timed out after " + text::format_float(value) + "s connecting to '" + path + "'");
}

}  // namespace

IoResult<pty::UniqueFd> connect_blocking(const std::string& path, std::chrono::nanoseconds limit) {
    auto address = detail::make_unix_address(path);
    if (!address) {
        return io_fail(address.error());
    }
    pty::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) {
        return io_fail(IoError::last_os_error());
    }
    using Clock = std::chrono::steady_clock;
    // One deadline covers all passes of the loop, so a retry or an interrupted poll uses up the
    // remaining time and does not restart it.
    const auto deadline = Clock::now() + limit;
    for (;;) {
        // A retry after an interrupted poll can find the connection already made, which connect
        // reports as EISCONN.
        if (::connect(fd.get(), address->get(), address->length) == 0 || errno == EISCONN) {
            break;
        }
        int error = errno;
        if (error != EAGAIN && error != EINPROGRESS && error != EALREADY) {
            return io_fail(IoError::from_errno(error));
        }
        auto remaining = std::max(Clock::duration::zero(), deadline - Clock::now());
        if (remaining == Clock::duration::zero()) {
            return io_fail(timed_out(path, limit));
        }
        // Rounded up, so 0.4 ms left becomes a 1 ms wait; rounded down it would be 0 and the loop
        // would spin until the deadline.
        auto millis = std::chrono::ceil<std::chrono::milliseconds>(remaining).count();
        if (millis > INT_MAX) {
            return io_fail(timed_out(path, limit));
        }
        if (error == EAGAIN) {
            // A Unix socket whose listener's backlog is full refuses at once
            // instead of queueing the connect: ask again shortly.
            ::poll(nullptr, 0, static_cast<int>(std::min<long long>(millis, 10)));
            continue;
        }
        pollfd pfd{fd.get(), POLLOUT, 0};
        int ready = ::poll(&pfd, 1, static_cast<int>(millis));
        if (ready < 0 && errno != EINTR) {
            return io_fail(IoError::last_os_error());
        }
        if (ready <= 0) {
            continue;
        }
        // Writability only says that the attempt has ended; SO_ERROR tells whether it succeeded
        // (0) or with which errno it failed.
        int pending = 0;
        socklen_t length = sizeof pending;
        if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &pending, &length) != 0) {
            return io_fail(IoError::last_os_error());
        }
        if (pending != 0) {
            return io_fail(IoError::from_errno(pending));
        }
        break;
    }
    int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) < 0) {
        return io_fail(IoError::last_os_error());
    }
    return fd;
}

bool is_peer_disconnect(const IoError& error) {
    if (error.kind() == IoErrorKind::ConnectionReset || error.kind() == IoErrorKind::BrokenPipe) {
        return true;
    }
    auto raw = error.raw_os_error();
    return raw && (*raw == EPIPE || *raw == ECONNRESET);
}

IoResult<bool> peer_close_is_pollable(int fd) {
    pollfd pfd{fd, POLLIN | POLLERR | POLLHUP, 0};
    int ready = ::poll(&pfd, 1, 0);
    if (ready < 0) {
        // An interrupted poll says nothing about the peer, so it counts as not closed.
        if (errno == EINTR) {
            return false;
        }
        return io_fail(IoError::last_os_error());
    }
    return ready > 0 && (pfd.revents & (POLLERR | POLLHUP)) != 0;
}

}  // namespace zenk::ipc
