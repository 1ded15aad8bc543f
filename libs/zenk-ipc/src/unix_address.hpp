// Building a Unix-domain socket address from a path (internal).
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <string_view>

#include "zenk/ipc/io_error.hpp"

namespace zenk::ipc::detail {

struct UnixAddress {
    sockaddr_un addr{};
    socklen_t length = 0;

    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&addr); }
};

// The path must fit `sun_path` with its terminating zero (a path of exactly
// the field's size is accepted without it); a zero byte inside the path is
// InvalidInput (EINVAL), a longer path ENAMETOOLONG.
IoResult<UnixAddress> make_unix_address(std::string_view path);

}  // namespace zenk::ipc::detail
