#include "zenk/async/child_wait.hpp"

#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "zenk/async/lock_order.hpp"

namespace zenk::async {

namespace asio = boost::asio;

namespace {

std::error_code last_error() { return {errno, std::system_category()}; }

}  // namespace

asio::awaitable<std::expected<int, std::error_code>> wait_for_child(pid_t pid) {
    detail::check_no_blocking_lock_held("child wait");
    // The pidfd is close-on-exec by definition.
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0) {
        co_return std::unexpected(last_error());
    }
    asio::posix::stream_descriptor pidfd(co_await asio::this_coro::executor, fd);
    co_await pidfd.async_wait(asio::posix::stream_descriptor::wait_read, asio::use_awaitable);
    int status = 0;
    pid_t reaped = -1;
    do {
        reaped = ::waitpid(pid, &status, 0);
    } while (reaped < 0 && errno == EINTR);
    if (reaped < 0) {
        co_return std::unexpected(last_error());
    }
    co_return status;
}

}  // namespace zenk::async
