// RequesterProcess: the process that sent a request, as the kernel names it.
//
// A client's environment is read from the operating system for this process
// only. It can be made from the peer credentials of the client's connection
// (SO_PEERCRED) or name the server itself (for command lists the server runs
// of its own accord, such as its configuration); a process id a request
// carries in its payload cannot become one, so no request can make the
// server read another process's environment.
//
// Plain value; safe to copy and share between threads.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <system_error>

#include "zenk/core/environment/environment_store.hpp"

namespace zenk::server {

class RequesterProcess {
public:
    // The peer of a connected Unix-domain socket. Fails with the
    // credentials' error, or EINVAL when they carry no process id.
    static std::expected<RequesterProcess, std::error_code> from_peer_credentials(int socket_fd);
    // The server process itself.
    static RequesterProcess server();

    // The client id under which attached and control clients are kept.
    std::uint32_t pid() const { return pid_; }
    bool is_server() const;

    friend bool operator==(const RequesterProcess&, const RequesterProcess&) = default;

private:
    explicit RequesterProcess(std::uint32_t pid) : pid_(pid) {}
    std::uint32_t pid_;
};

// The environment of the requesting client: read from the operating system
// for another process (nothing when it cannot be read); for the server
// itself, its own environment when it runs as the hidden daemon, else
// nothing.
std::optional<core::ProcessEnvironment> client_environment_snapshot(const RequesterProcess& requester,
                                                                    bool server_is_hidden_daemon);

}  // namespace zenk::server
