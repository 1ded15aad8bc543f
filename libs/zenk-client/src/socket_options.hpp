// Socket time-outs and blocking mode of the client's stream.
#pragma once

#include <chrono>
#include <optional>

#include "zenk/ipc/io_error.hpp"

namespace zenk::client::detail {

// `option` is SO_RCVTIMEO or SO_SNDTIMEO; nothing means no time-out.
ipc::IoResult<void> set_timeout(int fd, int option, std::optional<std::chrono::microseconds> timeout);
ipc::IoResult<std::optional<std::chrono::microseconds>> get_timeout(int fd, int option);
ipc::IoResult<void> set_blocking(int fd);

}  // namespace zenk::client::detail
