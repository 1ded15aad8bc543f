#include "zenk/server/server_daemon.hpp"

#include <malloc.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>

#include "zenk/async/task_set.hpp"

#include "zenk/ipc/socket_files.hpp"
#include "zenk/os/identity.hpp"
#include "zenk/pty/descriptor_limit.hpp"
#include "diagnostics/diagnostics.hpp"
#include "daemon/free_heap.hpp"
#include "daemon/listener.hpp"

namespace zenk::server {

namespace asio = boost::asio;

namespace {

ipc::IoError failure_error(std::string_view what, std::exception_ptr failure) {
    return ipc::IoError::custom(ipc::IoErrorKind::Other, std::string(what) + async::describe_failure(failure));
}

// Runs the serve task and hands its result, or its failure as an error of
// kind Other, to the ServerHandle.
asio::awaitable<void> run_serve(asio::awaitable<ipc::IoResult<void>> serve,
                                async::OneShotSender<ipc::IoResult<void>> result) {
    std::optional<ipc::IoResult<void>> outcome;
    try {
        outcome = co_await std::move(serve);
    } catch (...) {
        outcome = ipc::io_fail(failure_error("serve task failed: ", std::current_exception()));
    }
    (void)std::move(result).send(std::move(*outcome));
}

void report_unexpected(std::string_view label, std::exception_ptr failure) {
    async::report_failure_to_stderr(label, failure);
}

asio::awaitable<void> run_to_completion(DaemonConfig config, std::optional<ipc::IoResult<void>>& result,
                                        asio::io_context& runtime) {
    try {
        auto handle = co_await ServerDaemon(std::move(config)).bind();
        if (!handle) {
            result = ipc::io_fail(handle.error());
        } else {
            result = co_await std::move(*handle).wait();
        }
    } catch (...) {
        result = ipc::io_fail(failure_error("server failed: ", std::current_exception()));
    }
    runtime.stop();  // timers left behind (a drain deadline) do not hold the exit
}

}  // namespace

ServerHandle::ServerHandle(std::string socket_path, ShutdownHandle shutdown, ServeResult serve, SignalWatcher signals)
    : socket_path_(std::move(socket_path)),
      shutdown_(std::move(shutdown)),
      serve_(std::move(serve)),
      signals_(std::move(signals)) {}

ServerHandle::ServerHandle(ServerHandle&& other) noexcept
    : socket_path_(std::move(other.socket_path_)),
      shutdown_(std::exchange(other.shutdown_, std::nullopt)),
      serve_(std::exchange(other.serve_, std::nullopt)),
      signals_(std::exchange(other.signals_, std::nullopt)) {}

ServerHandle& ServerHandle::operator=(ServerHandle&& other) noexcept {
    if (this != &other) {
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

asio::awaitable<ipc::IoResult<void>> ServerHandle::wait() && {
    ServerHandle self = std::move(*this);  // dropped at the end, which requests the shutdown
    if (!self.serve_) {
        co_return ipc::IoResult<void>{};
    }
    auto serve = std::move(*self.serve_);
    self.serve_.reset();
    auto outcome = co_await serve.recv();
    if (!outcome) {
        co_return ipc::io_fail(ipc::IoError::custom(ipc::IoErrorKind::Other, "serve task was destroyed"));
    }
    co_return std::move(*outcome);
}

asio::awaitable<ipc::IoResult<ServerHandle>> ServerDaemon::bind() && {
    DaemonConfig config = std::move(config_);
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
    if (auto clear = ipc::remove_stale_socket_if_needed(path); !clear) {
        co_return ipc::io_fail(clear.error());
    }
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

    auto [result_tx, result_rx] = async::oneshot<ipc::IoResult<void>>();
    async::spawn_logged(
        co_await asio::this_coro::executor,
        run_serve(serve(std::move(bound->first), std::move(options), path, shutdown, std::move(shutdown_receiver)),
                  std::move(result_tx)),
        "serve task", report_unexpected);
    co_return ServerHandle(path, shutdown, std::move(result_rx), std::move(*watcher));
}

ipc::IoResult<void> run_daemon(DaemonConfig config) {
    // One descriptor per client and a few per pane: the default soft limit
    // (often 1024) would let a thousand idle connections lock everyone out.
    if (auto raised = pty::raise_descriptor_limit(); !raised) {
        diag_warn("could not raise the descriptor limit: " + raised.error().message());
    }
    // A long answer (a capture, a snapshot) is built, copied into its frame
    // and freed in a moment; memory given back to the system at once comes
    // back as one page fault per 4 KiB the next time. Blocks up to 2 MiB
    // come from the heap and up to 4 MiB of free heap is kept for reuse
    // (what a burst of connections frees past that goes back once it is
    // over: free_heap.hpp).
    ::mallopt(M_MMAP_THRESHOLD, 2 << 20);
    ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(kKeptFreeHeap));
    asio::io_context runtime(1);
    std::optional<ipc::IoResult<void>> result;
    async::spawn_logged(runtime.get_executor(), run_to_completion(std::move(config), result, runtime), "server",
                        report_unexpected);
    runtime.run();
    if (!result) {
        return ipc::io_fail(ipc::IoError::custom(ipc::IoErrorKind::Other, "server runtime stopped unexpectedly"));
    }
    return std::move(*result);
}

}  // namespace zenk::server
