/*
 * Starts the server on a Unix socket and gives the caller a handle that controls it. bind()
 * installs the signal watcher, prepares the socket path, claims the lock files, binds and then
 * spawns the serve task on the current executor; wait() consumes the handle and returns that
 * task's result. The signal watcher, the serve task and the handle are all given the same
 * shutdown, and dropping the handle requests it. run_daemon() drives both steps on a runtime of
 * its own and blocks until the server ends.
 */
#include "zenk/server/server_daemon.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>

#include "zenk/ipc/socket_files.hpp"
#include "zenk/os/identity.hpp"
#include "zenk/server/listener.hpp"

namespace zenk::server {

namespace asio = boost::asio;

ServerHandle::ServerHandle(std::string socket_path, ShutdownHandle shutdown,
                           async::JoinHandle<ipc::IoResult<void>> serve, SignalWatcher signals)
    : socket_path_(std::move(socket_path)),
      shutdown_(std::move(shutdown)),
      serve_(std::move(serve)),
      signals_(std::move(signals)) {}

// A moved-from optional still counts as full, so plain moves would leave the source requesting a
// shutdown from its destructor; exchange empties it.
ServerHandle::ServerHandle(ServerHandle&& other) noexcept
    : socket_path_(std::move(other.socket_path_)),
      shutdown_(std::exchange(other.shutdown_, std::nullopt)),
      serve_(std::exchange(other.serve_, std::nullopt)),
      signals_(std::exchange(other.signals_, std::nullopt)) {}

ServerHandle& ServerHandle::operator=(ServerHandle&& other) noexcept {
    if (this != &other) {
        // The server held so far is asked to stop before its handle is overwritten. Without the
        // self check, assigning a handle to itself would stop its own server.
        request_shutdown();
        socket_path_ = std::move(other.socket_path_);
        shutdown_ = std::exchange(other.shutdown_, std::nullopt);
        serve_ = std::exchange(other.serve_, std::nullopt);
        signals_ = std::exchange(other.signals_, std::nullopt);
    }
    return *this;
}

ServerHandle::~ServerHandle() { request_shutdown(); }

void ServerHandle::request_shutdown() {
    signals_.reset();
    if (shutdown_) {
        shutdown_->request_shutdown();
    }
}

// The coroutine starts when it is awaited, so the handle must still exist then; from there on the
// coroutine owns its contents.
asio::awaitable<ipc::IoResult<void>> ServerHandle::wait() && {
    ServerHandle self = std::move(*this);  // dropped at the end, which requests the shutdown
    if (!self.serve_) {
        co_return ipc::IoResult<void>{};
    }
    auto serve = std::move(*self.serve_);
    self.serve_.reset();
    // Three results are nested: no outcome means the task was destroyed before it finished, an
    // error inside it is the task's failure, and the innermost value is what serve() returned.
    auto outcome = co_await serve.recv();
    if (!outcome) {
        co_return ipc::io_fail(ipc::IoError::custom(ipc::IoErrorKind::Other, "serve task was destroyed"));
    }
    if (!*outcome) {
        co_return ipc::io_fail(
            ipc::IoError::custom(ipc::IoErrorKind::Other, "serve task failed: " + async::describe_failure(outcome->error())));
    }
    co_return std::move(**outcome);
}

asio::awaitable<ipc::IoResult<ServerHandle>> ServerDaemon::bind() && {
    DaemonConfig config = std::move(config_);
    // Refers into config, so config.socket_path must stay unmoved to the end; only config.config
    // is moved out below.
    const std::string& path = config.socket_path;

    // Everything is in place (signals handled, lock files there) before the
    // socket first accepts a connection, so a client that sees it answer
    // sees a server that is ready.
    auto [shutdown, shutdown_receiver] = ShutdownHandle::create();
    auto [signal_sender, signal_receiver] = async::unbounded_channel<ServerSignal>();
    auto watcher = SignalWatcher::install(shutdown, std::move(signal_sender));
    if (!watcher) {
        co_return ipc::io_fail(watcher.error());
    }
    if (auto ready = ipc::prepare_socket_parent(path); !ready) {
        co_return ipc::io_fail(ready.error());
    }
    // Binding a Unix socket fails while a file is at its path, so a leftover one has to go first.
    if (auto clear = ipc::remove_stale_socket_if_needed(path); !clear) {
        co_return ipc::io_fail(clear.error());
    }
    // A failed bind has to release these claims; after a successful one they go to the serve task
    // with the options.
    LockFileClaims locks = claim_lock_files(path);
    auto bound = ipc::bind_prepared_unix_listener(path);
    if (!bound) {
        release_lock_files(path, locks);
        co_return ipc::io_fail(bound.error());
    }

    ServeOptions options;
    options.socket_identity = bound->second;
    options.lock_files = std::move(locks);
    options.config = std::move(config.config);
    options.subscription_limits = config.subscription_limits;
    options.owner_uid = os::identity::real_user_id();
    options.with_server_signals(std::move(signal_receiver));

    auto serve_task = async::spawn_joinable(
        co_await asio::this_coro::executor,
        serve(std::move(bound->first), std::move(options), path, shutdown, std::move(shutdown_receiver)));
    co_return ServerHandle(path, shutdown, std::move(serve_task), std::move(*watcher));
}

ipc::IoResult<void> run_daemon(DaemonConfig config) {
    asio::io_context runtime(1);
    std::optional<ipc::IoResult<void>> result;
    asio::co_spawn(
        runtime,
        [config = std::move(config)]() mutable -> asio::awaitable<ipc::IoResult<void>> {
            auto handle = co_await ServerDaemon(std::move(config)).bind();
            if (!handle) {
                co_return ipc::io_fail(handle.error());
            }
            co_return co_await std::move(*handle).wait();
        },
        [&](std::exception_ptr failure, ipc::IoResult<void> outcome) {
            if (failure) {
                result = ipc::io_fail(
                    ipc::IoError::custom(ipc::IoErrorKind::Other, "server failed: " + async::describe_failure(failure)));
            } else {
                result = std::move(outcome);
            }
            runtime.stop();  // timers left behind (a drain deadline) do not hold the exit
        });
    // Runs everything on this thread, so result needs no lock. It stays empty if the runtime runs
    // out of work before the handler above was called.
    runtime.run();
    if (!result) {
        return ipc::io_fail(ipc::IoError::custom(ipc::IoErrorKind::Other, "server runtime stopped unexpectedly"));
    }
    return std::move(*result);
}

}  // namespace zenk::server
