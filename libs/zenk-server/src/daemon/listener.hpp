// The serve task: the life of a bound server from its first accepted client
// to the removal of its socket file.
//
// Start-up: arms the socket clean-up, builds the request handler (owner,
// limits, this process's environment, socket path, shutdown handle), loads
// the start-up configuration (clients that connect meanwhile wait in the
// listen queue), starts the lifecycle task and runs the accept loop. The
// loop serves three sources, starting each round at a random one so none is
// favoured: new connections (one connection task each), the shutdown
// trigger, and forwarded signals (SIGCHLD resumes stopped panes under the
// state lock; SIGUSR1 binds the socket again).
//
// Shutdown: the accept loop stops; the shutdown notice tells every
// connection task and the lifecycle task, which end (a connection still
// busy after the drain deadline, such as one whose peer never reads its
// answer, is cancelled and closed); the handler is dropped (releasing the
// server state when it is the last holder); then the socket file and the
// lock files the server created are removed. `serve` returns success then;
// it has no other end.
//
// Thread-safety: runs on the server's runtime thread.
#pragma once

#include <string>

#include <boost/asio/awaitable.hpp>

#include "zenk/ipc/io_error.hpp"
#include "zenk/ipc/listener.hpp"
#include "daemon/listener_options.hpp"
#include "zenk/server/shutdown_handle.hpp"

namespace zenk::server {

boost::asio::awaitable<ipc::IoResult<void>> serve(ipc::LocalListener listener, ServeOptions options,
                                                  std::string socket_path, ShutdownHandle shutdown,
                                                  ShutdownReceiver shutdown_receiver);

// Binds the socket at `socket_path` again after SIGUSR1 and, on success,
// puts the new listener and its identity in place of the old ones; failures
// leave both as they were and are reported as the warning "failed to
// recreate Unix daemon socket after signal: {}".
void recreate_listener_after_signal(const std::string& socket_path, ipc::LocalListener& listener,
                                    SocketCleanup& cleanup);

}  // namespace zenk::server
