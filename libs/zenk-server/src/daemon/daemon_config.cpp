/*
 * Builds the daemon's settings in steps: a factory starts from a socket path, given or the default
 * endpoint, and a second call may add which configuration files to load. If the default endpoint
 * cannot be found, its error is passed on and no settings are built.
 */
#include "zenk/server/daemon_config.hpp"

#include "zenk/ipc/endpoint.hpp"

namespace zenk::server {

DaemonConfig DaemonConfig::for_socket_path(std::string socket_path) {
    DaemonConfig config;
    config.socket_path = std::move(socket_path);
    return config;
}

ipc::IoResult<DaemonConfig> DaemonConfig::with_default_socket_path() {
    auto path = ipc::endpoint::default_endpoint();
    if (!path) {
        return ipc::io_fail(path.error());
    }
    return for_socket_path(std::move(*path));
}

// Needs an rvalue, since the object itself is moved into the result; an earlier file selection is
// replaced whole.
DaemonConfig DaemonConfig::with_config_files(std::vector<std::string> files, bool quiet,
                                             std::optional<std::string> cwd) && {
    config = ConfigLoadOptions{std::move(cwd), ConfigFileSelection::given(std::move(files)), quiet};
    return std::move(*this);
}

DaemonConfig DaemonConfig::with_default_config_load(bool quiet, std::optional<std::string> cwd) && {
    config = ConfigLoadOptions{std::move(cwd), ConfigFileSelection::default_files(), quiet};
    return std::move(*this);
}

}  // namespace zenk::server
