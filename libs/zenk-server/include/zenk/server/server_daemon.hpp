// Starting and stopping a server in this process.
//
// `ServerDaemon::bind` creates the shutdown handle and the signal watcher,
// prepares the socket's directory, removes a stale socket, claims the lock
// files beside it, binds the socket (socket_files.hpp) and starts the serve
// task on the calling task's runtime; the returned `ServerHandle` waits for
// the server to end or asks it to stop.
// `run_daemon` does all of it on a single-threaded runtime of its own and
// returns when the server has shut down (the hidden daemon mode).
//
// Thread-safety: bind and wait run on the server's runtime thread.
#pragma once

#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "zenk/async/oneshot.hpp"
#include "zenk/ipc/io_error.hpp"
#include "zenk/server/daemon_config.hpp"
#include "zenk/server/shutdown_handle.hpp"
#include "zenk/server/signal_watcher.hpp"

namespace zenk::server {

class ServerHandle {
public:
    ServerHandle(ServerHandle&& other) noexcept;
    ServerHandle& operator=(ServerHandle&& other) noexcept;
    // Requests the shutdown (harmless once the server has stopped).
    ~ServerHandle();

    const std::string& socket_path() const { return socket_path_; }

    // The serve task's result; a task that failed or was destroyed gives an
    // error of kind Other. Success at once when already waited for.
    boost::asio::awaitable<ipc::IoResult<void>> wait() &&;

    // Stops the signal thread, then triggers the shutdown.
    void request_shutdown();

private:
    friend class ServerDaemon;
    using ServeResult = async::OneShotReceiver<ipc::IoResult<void>>;
    ServerHandle(std::string socket_path, ShutdownHandle shutdown, ServeResult serve, SignalWatcher signals);

    std::string socket_path_;
    std::optional<ShutdownHandle> shutdown_;
    std::optional<ServeResult> serve_;
    std::optional<SignalWatcher> signals_;
};

class ServerDaemon {
public:
    explicit ServerDaemon(DaemonConfig config) : config_(std::move(config)) {}

    // On error nothing is left running and no lock file is left behind; a
    // socket file already bound stays.
    boost::asio::awaitable<ipc::IoResult<ServerHandle>> bind() &&;

private:
    DaemonConfig config_;
};

// Binds and serves on a runtime of its own until the server shuts down.
ipc::IoResult<void> run_daemon(DaemonConfig config);

}  // namespace zenk::server
