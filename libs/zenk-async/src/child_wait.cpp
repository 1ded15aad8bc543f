/*
 * Waits for a child process without blocking a thread: it opens a pidfd, suspends until that
 * becomes readable at the child's exit, then fetches the result with waitid and converts it to the
 * waitpid encoding. Failed system calls come back as error codes, while a cancelled wait throws.
 */
#include "zenk/async/child_wait.hpp"

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "zenk/async/lock_order.hpp"

#ifndef P_PIDFD
#define P_PIDFD 3  // <linux/wait.h>; older C libraries lack the constant
#endif

namespace zenk::async {

namespace asio = boost::asio;

namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

// The wait status `waitpid` would report for what `waitid` found.
int wait_status_of(const siginfo_t& info) {
    switch (info.si_code) {
        case CLD_EXITED:
            // Exit code 3 becomes 0x300; below, death by signal 9 becomes 9, and signal 11 with a
            // core dump becomes 0x8b.
            return (info.si_status & 0xff) << 8;
        case CLD_DUMPED:
            return (info.si_status & 0x7f) | 0x80;
        default:  // CLD_KILLED
            return info.si_status & 0x7f;
    }
}

asio::awaitable<std::expected<int, std::error_code>> wait_for_exit(pid_t pid, int options) {
    detail::check_no_blocking_lock_held("child wait");
    // The pidfd is close-on-exec by definition.
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) {
        co_return std::unexpected(last_error());
    }
    // The descriptor owns fd from here and closes it on every way out, cancellation included.
    asio::posix::stream_descriptor pidfd(co_await asio::this_coro::executor, fd);
    co_await pidfd.async_wait(asio::posix::stream_descriptor::wait_read, asio::use_awaitable);
    siginfo_t info{};
    int result = -1;
    do {
        result = ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(fd), &info, WEXITED | options);
    } while (result < 0 && errno == EINTR);
    if (result < 0) {
        co_return std::unexpected(last_error());
    }
    co_return wait_status_of(info);
}

}  // namespace

asio::awaitable<std::expected<int, std::error_code>> wait_for_child(pid_t pid) { return wait_for_exit(pid, 0); }

asio::awaitable<std::expected<int, std::error_code>> observe_child_exit(pid_t pid) {
    // WNOWAIT leaves the child unreaped, so its pid stays reserved and a later wait_for_child can
    // still collect the status.
    return wait_for_exit(pid, WNOWAIT);
}

}  // namespace zenk::async
