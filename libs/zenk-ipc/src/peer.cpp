/*
 * Asks the kernel who is connected to a socket and turns the answer into a PeerIdentity, refusing
 * process ids that are not positive.
 */
#include "zenk/ipc/peer.hpp"

#include <sys/socket.h>

#include <string>

namespace zenk::ipc {

IoResult<PeerIdentity> PeerIdentity::from_fd(int fd) {
    ucred cred{};
    socklen_t length = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) {
        return io_fail(IoError::last_os_error());
    }
    if (cred.pid == 0) {
        return io_fail(IoError::custom(IoErrorKind::Other, "unix peer credentials did not include a pid"));
    }
    // Checked before the cast to unsigned, which would turn -1 into 4294967295.
    if (cred.pid < 0) {
        return io_fail(IoError::custom(IoErrorKind::Other, "invalid unix peer pid " + std::to_string(cred.pid)));
    }
    return PeerIdentity{static_cast<std::uint32_t>(cred.uid), static_cast<std::uint32_t>(cred.pid)};
}

}  // namespace zenk::ipc
