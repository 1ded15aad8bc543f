// The plain connect: a Unix stream connect within the time-out, the check of
// who serves the socket, then the connection's actor. Never starts a server.
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <tuple>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "asio_errors.hpp"
#include "zenk/client/startup.hpp"
#include "zenk/sdk/bootstrap.hpp"

namespace zenk::sdk {

namespace {

namespace asio = boost::asio;
using std::chrono::nanoseconds;
using Socket = asio::local::stream_protocol::socket;

// Used both inside the text of a connect that ran out of time and as the operation of the
// Transport errors made below, so the two agree.
constexpr std::string_view kConnectOperation = "connect to zenk daemon";

// Waits for `connect` within `timeout` (none, or a deadline past what the
// clock holds: as long as it takes); TimedOut `timeout_error` otherwise.
asio::awaitable<ipc::IoResult<void>> timeout_io(std::string_view operation, std::optional<nanoseconds> timeout,
                                                asio::awaitable<std::tuple<boost::system::error_code>> connect) {
    using namespace asio::experimental::awaitable_operators;
    using Clock = std::chrono::steady_clock;
    boost::system::error_code ec;
    // Read once, so the range check and the timer's deadline start from the same instant.
    auto now = Clock::now();
    // The subtraction stands on the clock's side because `now + *timeout` could overflow: a
    // time-out one nanosecond below the largest duration passes the end of the clock as soon as
    // `now` is above 1 ns, and is then waited for without a timer.
    if (!timeout || *timeout >= Clock::time_point::max() - now) {
        std::tie(ec) = co_await std::move(connect);
    } else {
        asio::steady_timer timer(co_await asio::this_coro::executor,
                                 now + std::chrono::duration_cast<Clock::duration>(*timeout));
        // The first side to finish wins and the other is cancelled. Both complete with a tuple
        // instead of throwing, so a refused connect also counts as finished and ends the wait at
        // once; as an exception it would leave the operator waiting for the timer. Index 0 is the
        // connect, index 1 the timer.
        auto outcome = co_await (std::move(connect) || timer.async_wait(asio::as_tuple(asio::use_awaitable)));
        if (outcome.index() == 1) co_return ipc::io_fail(timeout_error(operation, *timeout));
        std::tie(ec) = std::get<0>(outcome);
    }
    if (ec) co_return ipc::io_fail(detail::io_error_of(ec));
    co_return ipc::IoResult<void>{};
}

asio::awaitable<ipc::IoResult<pty::UniqueFd>> connect_socket(const std::string& path,
                                                             std::optional<nanoseconds> timeout) {
    // The `>=` keeps one byte for the terminating NUL: with a 108-byte `sun_path`, 107 bytes fit
    // and 108 are refused. Asio's endpoint constructor throws on a longer path, so this test must
    // come before it to give an ordinary error.
    if (path.size() >= sizeof(sockaddr_un::sun_path)) co_return ipc::io_fail(ipc::IoError::from_errno(ENAMETOOLONG));
    Socket socket(co_await asio::this_coro::executor);
    // Only prepared here; the connect starts when `timeout_io` awaits it. `socket` stays in this
    // coroutine's frame meanwhile, and its destructor closes the descriptor on the failure path.
    auto connect = socket.async_connect(asio::local::stream_protocol::endpoint(path), asio::as_tuple(asio::use_awaitable));
    auto connected = co_await timeout_io(kConnectOperation, timeout, std::move(connect));
    if (!connected) co_return ipc::io_fail(connected.error());
    // `release` takes the descriptor away from the Asio socket, which would otherwise close it on
    // return; the UniqueFd is then its one owner.
    co_return pty::UniqueFd(socket.release());
}

// The rule of every client connect: the server runs as this user or root.
ipc::IoResult<void> check_server_identity(int fd, const std::string& path, const PeerReader& read_peer) {
    auto peer = read_peer(fd);
    if (!peer) return ipc::io_fail(peer.error());
    // A failure to read the peer keeps its own error above, while a peer that was read but is not
    // allowed becomes PermissionDenied with the check's text.
    auto allowed = client::startup::check_peer_uid(path, peer->uid, static_cast<std::uint32_t>(::getuid()));
    if (!allowed) return ipc::io_fail(ipc::IoError::custom(ipc::IoErrorKind::PermissionDenied, allowed.error().message()));
    return {};
}

}  // namespace

asio::awaitable<Result<TransportClient>> connect_transport(ZenkEndpoint endpoint, std::optional<nanoseconds> timeout) {
    return connect_transport(std::move(endpoint), timeout, &ipc::PeerIdentity::from_fd);
}

asio::awaitable<Result<TransportClient>> connect_transport(ZenkEndpoint endpoint, std::optional<nanoseconds> timeout,
                                                           PeerReader read_peer) {
    // Must come before `socket_path()` is dereferenced, since that is null for a named pipe.
    if (endpoint.is_named_pipe()) {
        co_return std::unexpected(
            Error::unsupported("transport.windows_pipe", "use a Unix socket endpoint on Unix SDK builds"));
    }
    // Refers into the `endpoint` parameter, which lives in the coroutine frame and so outlasts the
    // waits below.
    const std::string& path = *endpoint.socket_path();
    auto stream = co_await connect_socket(path, timeout);
    if (!stream) co_return std::unexpected(Error::transport(kConnectOperation, stream.error()));
    // A peer exists only once the socket is connected, and the check comes before the actor
    // starts, so no request can reach a server that fails it. On refusal `stream` closes the
    // connection as it goes.
    if (auto ok = check_server_identity(stream->get(), path, read_peer); !ok) {
        co_return std::unexpected(Error::transport(kConnectOperation, ok.error()));
    }
    co_return co_await TransportClient::spawn(std::move(*stream), timeout);
}

}  // namespace zenk::sdk
