// Connect or start: the command line's start-up sequence with the library's
// spawning step, run on a blocking pool so that the caller's runtime keeps
// running while it waits for a new server.
#include <cstdlib>

#include <boost/asio/thread_pool.hpp>

#include "zenk/async/run_blocking.hpp"
#include "zenk/client/auto_start.hpp"
#include "zenk/client/startup.hpp"
#include "zenk/sdk/bootstrap.hpp"
#include "zenk/sdk/zenk.hpp"

namespace zenk::sdk {

namespace {

namespace asio = boost::asio;
using std::chrono::nanoseconds;

// With the default time-out of 5 s this pause leaves room for about 200 polls (5000 / 25).
constexpr std::chrono::milliseconds kStartupPollInterval{25};

// The start-up sequence sleeps and locks; it runs here, not on the
// caller's runtime.
asio::thread_pool& startup_pool() {
    // Built on the first call and shared by the whole process. Its two threads let two start-ups
    // run at once; a third waits in the queue until one of them ends.
    static asio::thread_pool pool(2);
    return pool;
}

// Takes the handle by value, so the coroutine keeps its own copy however long it is suspended.
asio::awaitable<Result<TransportClient>> connect_for_operation(Zenk handle, std::optional<nanoseconds> timeout) {
    // Resolved even when the handle has a connection, so an endpoint that cannot be resolved fails
    // the operation in both cases. `timeout` matters only for a new connection; an existing one
    // keeps the bound it was spawned with.
    auto endpoint = handle.resolved_endpoint();
    if (!endpoint) co_return std::unexpected(std::move(endpoint).error());
    if (handle.transport()) co_return *handle.transport();
    co_return co_await connect_transport(std::move(*endpoint), timeout);
}

}  // namespace

// Keeps only the message: whatever went wrong in the sequence, the i/o kind seen by the caller is
// Other.
Error startup_error(const client::startup::StartupError& error) {
    return Error::transport("connect or start zenk daemon",
                            ipc::IoError::custom(ipc::IoErrorKind::Other, error.message()));
}

ipc::IoResult<void> spawn_hidden_daemon(const std::string& socket_path) {
    // Only an unset variable falls back to `zenk`; an empty value is not null and is passed on as
    // it stands.
    const char* chosen = std::getenv(kDaemonBinaryVariable);
    // No configuration arguments: a server the library starts loads none.
    return client::auto_start::spawn_hidden_daemon_for(chosen != nullptr ? chosen : "zenk", socket_path, {});
}

asio::awaitable<Result<Zenk>> ZenkBuilder::connect_or_start() const { return connect_or_start_from(endpoint_, timeout_); }

asio::awaitable<Result<Zenk>> ZenkBuilder::connect_or_start_from(std::optional<ZenkEndpoint> builder_endpoint,
                                                                 std::optional<nanoseconds> builder_timeout) {
    auto endpoint = resolve_endpoint(builder_endpoint);
    if (!endpoint) co_return std::unexpected(std::move(endpoint).error());
    auto timeout = startup_operation_timeout(builder_timeout);
    // Named pipes go through the plain connect to get its Unsupported error, which is returned
    // without the `startup_error` wrapping. This also keeps the null `socket_path()` of a pipe
    // away from the capture below.
    if (endpoint->is_named_pipe()) {
        auto refused = co_await connect_transport(std::move(*endpoint), timeout);
        if (!refused) co_return std::unexpected(std::move(refused).error());
        co_return Zenk(std::move(builder_endpoint), builder_timeout, std::move(*refused));
    }
    // Captures copies, because the sequence runs on a pool thread and not in this coroutine.
    auto sequence = [path = *endpoint->socket_path(), timeout] {
        return client::startup::connect_or_start_with(path, timeout, kStartupPollInterval, &spawn_hidden_daemon);
    };
    auto started = co_await async::run_blocking(startup_pool().get_executor(), std::move(sequence));
    if (!started) co_return std::unexpected(startup_error(started.error()));
    // Spawned here and not inside the sequence: the actor takes the executor of the coroutine that
    // calls `spawn`, which must be the caller's and not the blocking pool's.
    auto transport = co_await TransportClient::spawn(std::move(started->stream), timeout);
    // The handle stores the unresolved choices, so with no builder endpoint a later
    // `resolved_endpoint()` reads the environment again and may differ from the endpoint connected
    // to here.
    co_return Zenk(std::move(builder_endpoint), builder_timeout, std::move(transport));
}

Result<ZenkEndpoint> Zenk::resolved_endpoint() const { return resolve_endpoint(endpoint_); }

asio::awaitable<Result<TransportClient>> Zenk::connect_resolved_transport_for_operation(
    std::optional<nanoseconds> operation_timeout) const {
    return connect_for_operation(*this, operation_timeout);
}

}  // namespace zenk::sdk
