/*
 * Opens a non-blocking Unix socket and hands out its connections together with the peer's
 * identity. Setup runs in two steps, bind and then listen, which bind joins and other callers may
 * separate. Accepting is a loop around try_accept: it takes what is queued and suspends in
 * wait_acceptable only when the queue is empty. The descriptor is shared by the owning fd and a
 * waiter that Asio uses to watch it.
 */
#include "zenk/ipc/listener.hpp"

#include <sys/socket.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "unix_address.hpp"

namespace zenk::ipc {

namespace asio = boost::asio;

struct LocalListener::Impl {
    explicit Impl(pty::UniqueFd listening) : fd(std::move(listening)) {}
    // A stream_descriptor closes its descriptor when destroyed. Without the release it would be
    // closed twice, and the second close could hit an unrelated file that had received the same
    // number.
    ~Impl() {
        if (waiter) {
            waiter->release();  // the descriptor belongs to `fd`
        }
    }

    pty::UniqueFd fd;
    // Empty until the first wait, so a listener used only through try_accept needs no executor.
    std::optional<asio::posix::stream_descriptor> waiter;
};

LocalListener::LocalListener(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
LocalListener::LocalListener(LocalListener&&) noexcept = default;
LocalListener& LocalListener::operator=(LocalListener&&) noexcept = default;
LocalListener::~LocalListener() = default;

IoResult<LocalListener> LocalListener::bind(const std::string& path) {
    auto bound = bind_without_listening(path);
    if (!bound) {
        return io_fail(bound.error());
    }
    // On failure `bound` goes out of scope and closes the socket, but the file that bind created
    // stays.
    if (auto listening = bound->start_listening(); !listening) {
        return io_fail(listening.error());
    }
    return std::move(*bound);
}

IoResult<LocalListener> LocalListener::bind_without_listening(const std::string& path) {
    auto address = detail::make_unix_address(path);
    if (!address) {
        return io_fail(address.error());
    }
    pty::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) {
        return io_fail(IoError::last_os_error());
    }
    // The file is created with the socket's own mode (less the umask): start
    // owner-only, so there is no moment when others may connect.
    ::fchmod(fd.get(), 0600);
    if (::bind(fd.get(), address->get(), address->length) != 0) {
        return io_fail(IoError::last_os_error());
    }
    return LocalListener(std::make_unique<Impl>(std::move(fd)));
}

IoResult<void> LocalListener::start_listening() {
    // The kernel cuts the backlog down to its own limit, so INT_MAX asks for the most it will
    // give.
    if (::listen(impl_->fd.get(), INT_MAX) != 0) {
        return io_fail(IoError::last_os_error());
    }
    return {};
}

int LocalListener::native_handle() const { return impl_->fd.get(); }

IoResult<std::optional<AcceptedStream>> LocalListener::try_accept() {
    for (;;) {
        pty::UniqueFd stream(::accept4(impl_->fd.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!stream) {
            if (errno == EINTR) {
                continue;
            }
            // An empty queue is a normal result here, not an error; accept() relies on this to
            // know when to wait.
            if (errno == EAGAIN) {
                return std::optional<AcceptedStream>{};
            }
            return io_fail(IoError::last_os_error());
        }
        auto peer = PeerIdentity::from_fd(stream.get());
        // Returning drops `stream`, which closes the connection.
        if (!peer) {
            return io_fail(peer.error());
        }
        return std::optional<AcceptedStream>(AcceptedStream{std::move(stream), *peer});
    }
}

asio::awaitable<void> LocalListener::wait_acceptable() {
    if (!impl_->waiter) {
        // The executor can only be obtained inside a coroutine, hence the late creation. Later
        // waits reuse this waiter, even when called from another executor.
        impl_->waiter.emplace(co_await asio::this_coro::executor, impl_->fd.get());
    }
    co_await impl_->waiter->async_wait(asio::posix::descriptor_base::wait_read, asio::use_awaitable);
}

asio::awaitable<IoResult<AcceptedStream>> LocalListener::accept() {
    for (;;) {
        auto accepted = try_accept();
        if (!accepted) {
            co_return io_fail(accepted.error());
        }
        if (*accepted) {
            co_return std::move(**accepted);
        }
        // Readiness is only a hint: the connection may be gone by the time it is accepted, so the
        // loop tries again and may wait again.
        co_await wait_acceptable();
    }
}

}  // namespace zenk::ipc
