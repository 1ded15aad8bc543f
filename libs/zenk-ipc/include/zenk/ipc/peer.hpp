// PeerIdentity: who is at the other end of a Unix-domain stream socket.
//
// Read from the kernel's peer credentials (SO_PEERCRED), which record the
// user and process that connected; the group is not kept. The server reads
// them for every accepted connection; clients may check the server's user.
//
// Plain value; safe to copy and share between threads.
#pragma once

#include <cstdint>

#include "zenk/ipc/io_error.hpp"

namespace zenk::ipc {

struct PeerIdentity {
    std::uint32_t uid = 0;
    std::uint32_t pid = 0;

    // Credentials without a process id fail with Other "unix peer credentials
    // did not include a pid"; a negative one with "invalid unix peer pid {}".
    static IoResult<PeerIdentity> from_fd(int fd);

    friend bool operator==(const PeerIdentity&, const PeerIdentity&) = default;
};

}  // namespace zenk::ipc
