/*
 * Binds the server's socket path again and swaps the new listener in. A file already at the path
 * is first judged by the identity the clean-up has recorded, and the running listener is replaced
 * only once the new bind has succeeded.
 */
#include <unistd.h>

#include <cerrno>

#include "diagnostics/diagnostics.hpp"
#include "daemon/listener.hpp"

namespace zenk::server {

namespace {

ipc::IoResult<std::pair<ipc::LocalListener, ipc::SocketFileIdentity>> rebind(
    const std::string& path, const std::optional<ipc::SocketFileIdentity>& recorded) {
    if (auto ready = ipc::prepare_socket_parent(path); !ready) {
        return ipc::io_fail(ready.error());
    }
    auto current = ipc::owned_socket_metadata(path, ipc::IoErrorKind::AlreadyExists);
    if (!current) {
        // NotFound is no failure: with nothing at the path, control goes on to the bind.
        if (current.error().kind() != ipc::IoErrorKind::NotFound) {
            return ipc::io_fail(current.error());
        }
    } else if (recorded && *current == *recorded) {
        // ENOENT means the file went away after it was looked at, which leaves the path just as
        // free.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
            return ipc::io_fail(ipc::IoError::last_os_error());
        }
    } else if (auto clear = ipc::remove_stale_socket_if_needed(path); !clear) {
        return ipc::io_fail(clear.error());
    }
    return ipc::bind_prepared_unix_listener(path);
}

}  // namespace

void recreate_listener_after_signal(const std::string& socket_path, ipc::LocalListener& listener,
                                    SocketCleanup& cleanup) {
    auto bound = rebind(socket_path, cleanup.socket_identity());
    if (!bound) {
        diag_warn("failed to recreate Unix daemon socket after signal: " + bound.error().message());
        return;
    }
    listener = std::move(bound->first);
    // The next rebind compares the file with this identity; with the old one kept, it would not
    // recognise the socket just bound as its own.
    cleanup.set_socket_identity(bound->second);
    diag_debug("recreated Unix daemon socket after signal");
}

}  // namespace zenk::server
