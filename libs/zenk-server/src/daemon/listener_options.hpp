// ServeOptions: what the serve task receives besides its listener.
//
// Plain values, moved into the serve task.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "zenk/async/channel.hpp"
#include "zenk/ipc/socket_files.hpp"
#include "zenk/server/daemon_config.hpp"
#include "context/server_context.hpp"
#include "zenk/server/signal_watcher.hpp"
#include "daemon/socket_cleanup.hpp"

namespace zenk::server {

struct ServeOptions {
    // The bound socket file; when absent, read when the serve task starts.
    std::optional<ipc::SocketFileIdentity> socket_identity;
    // The lock files the server created beside the socket.
    LockFileClaims lock_files;
    ConfigLoadOptions config;
    SubscriptionLimits subscription_limits;
    // The signal thread's forwarded signals; absent when there is none.
    std::optional<async::Receiver<ServerSignal>> server_signals;
    std::uint32_t owner_uid = 0;
    // How long shutdown waits for connections to finish before closing
    // them, and how long a pending shutdown may be held back.
    std::chrono::nanoseconds drain_deadline = kDefaultShutdownDrainDeadline;

    // Sets the signal receiver, replacing (and closing) an earlier one.
    ServeOptions& with_server_signals(async::Receiver<ServerSignal> receiver) {
        server_signals.emplace(std::move(receiver));
        return *this;
    }
};

}  // namespace zenk::server
