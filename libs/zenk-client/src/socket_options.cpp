/*
 * Sets and reads a socket's time-outs and puts a descriptor back into blocking mode. An absent
 * time-out and a zero timeval stand for each other in both directions, and a failed system call
 * returns the last OS error.
 */
#include "socket_options.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/time.h>

namespace zenk::client::detail {

ipc::IoResult<void> set_timeout(int fd, int option, std::optional<std::chrono::microseconds> timeout) {
    timeval tv{};
    if (timeout) {
        auto us = timeout->count();
        // A zero timeval would mean "none"; keep the smallest real limit.
        if (us <= 0) us = 1;
        // 1500000 microseconds become 1 s and 500000 us; the second field has to stay below one
        // million.
        tv.tv_sec = static_cast<time_t>(us / 1000000);
        tv.tv_usec = static_cast<suseconds_t>(us % 1000000);
    }
    if (::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) != 0) return ipc::io_fail(ipc::IoError::last_os_error());
    return {};
}

ipc::IoResult<std::optional<std::chrono::microseconds>> get_timeout(int fd, int option) {
    timeval tv{};
    socklen_t len = sizeof tv;
    if (::getsockopt(fd, SOL_SOCKET, option, &tv, &len) != 0) return ipc::io_fail(ipc::IoError::last_os_error());
    if (tv.tv_sec == 0 && tv.tv_usec == 0) return std::optional<std::chrono::microseconds>{};
    return std::optional<std::chrono::microseconds>(std::chrono::seconds(tv.tv_sec) +
                                                    std::chrono::microseconds(tv.tv_usec));
}

ipc::IoResult<void> set_blocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) return ipc::io_fail(ipc::IoError::last_os_error());
    // Only the non-blocking bit is cleared, the other status flags are written back, and a
    // descriptor that already blocks is left alone.
    if ((flags & O_NONBLOCK) != 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        return ipc::io_fail(ipc::IoError::last_os_error());
    }
    return {};
}

}  // namespace zenk::client::detail
