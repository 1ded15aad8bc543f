// SignalWatcher: the server's reaction to process signals.
//
// A thread named "zenk-server-sig" (thread names hold 15 bytes) waits for
// SIGHUP, SIGCHLD, SIGINT, SIGQUIT, SIGTERM, SIGUSR1 and SIGUSR2, delivered
// through a self-pipe (the handlers only set a pending flag per signal and
// write one byte, so several signals of one kind that arrive while the thread
// is busy count once). SIGINT and SIGTERM request the shutdown and end the
// thread; SIGCHLD and SIGUSR1 are forwarded to the accept loop as
// `ServerSignal`s; SIGHUP, SIGQUIT and SIGUSR2 are ignored. A send to a
// closed channel is dropped.
//
// The handlers stay installed for the life of the process, so a signal
// after the watcher is gone is ignored rather than killing a server that is
// shutting down. One watcher per process at a time.
//
// Thread-safety: install and drop from one thread; dropping closes the
// facility and joins the thread.
#pragma once

#include <memory>

#include "zenk/async/channel.hpp"
#include "zenk/ipc/io_error.hpp"
#include "zenk/server/shutdown_handle.hpp"

namespace zenk::server {

enum class ServerSignal {
    ChildStatus,     // a child process changed state: resume stopped panes
    RecreateSocket,  // bind the listening socket again
};

class SignalWatcher {
public:
    static ipc::IoResult<SignalWatcher> install(ShutdownHandle shutdown, async::Sender<ServerSignal> sender);

    SignalWatcher(SignalWatcher&&) noexcept;
    SignalWatcher& operator=(SignalWatcher&&) noexcept;
    ~SignalWatcher();

private:
    struct Impl;
    explicit SignalWatcher(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace zenk::server
