/*
 * Identifies the process behind a request by the pid the kernel reports for its socket, or by the
 * server's own pid, and fetches that process's environment. The snapshot function asks is_server
 * first, which decides between the server's own environ and a read from /proc.
 */
#include "panes/requester_process.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "panes/process_environment.hpp"

namespace zenk::server {

// The kernel records these credentials when the peer connects, so the pid can outlast the process
// it names.
std::expected<RequesterProcess, std::error_code> RequesterProcess::from_peer_credentials(int socket_fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(socket_fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        return std::unexpected(std::error_code(errno, std::system_category()));
    }
    // A peer in another pid namespace reads as 0.
    if (credentials.pid <= 0) return std::unexpected(std::make_error_code(std::errc::invalid_argument));
    return RequesterProcess(static_cast<std::uint32_t>(credentials.pid));
}

RequesterProcess RequesterProcess::server() { return RequesterProcess(static_cast<std::uint32_t>(::getpid())); }

// Compared with the pid at the time of the call, so a value made before a fork is not the server
// in the child.
bool RequesterProcess::is_server() const { return pid_ == static_cast<std::uint32_t>(::getpid()); }

std::optional<core::ProcessEnvironment> client_environment_snapshot(const RequesterProcess& requester,
                                                                    bool server_is_hidden_daemon) {
    if (requester.is_server()) {
        if (!server_is_hidden_daemon) return std::nullopt;
        return current_process_environment();
    }
    return process_environment(static_cast<pid_t>(requester.pid()));
}

}  // namespace zenk::server
