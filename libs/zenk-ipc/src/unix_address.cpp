/*
 * Turns a path into a socket address and the exact length to pass with it, rejecting an unusable
 * path before copying a byte.
 */
#include "unix_address.hpp"

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace zenk::ipc::detail {

IoResult<UnixAddress> make_unix_address(std::string_view path) {
    UnixAddress out;
    out.addr.sun_family = AF_UNIX;
    if (path.find('\0') != std::string_view::npos) {
        return io_fail(IoError::from_errno(EINVAL));
    }
    if (path.size() > sizeof out.addr.sun_path) {
        return io_fail(IoError::from_errno(ENAMETOOLONG));
    }
    std::memcpy(out.addr.sun_path, path.data(), path.size());
    // The zeroed field already holds the terminator, which is counted when there is room: a 9-byte
    // path uses 10 bytes.
    std::size_t used = path.size() < sizeof out.addr.sun_path ? path.size() + 1 : path.size();
    out.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + used);
    return out;
}

}  // namespace zenk::ipc::detail
