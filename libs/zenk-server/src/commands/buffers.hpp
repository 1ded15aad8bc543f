// The paste-buffer steps other commands share. Every store raises its
// paste-buffer event once the state lock is released.
//
// Thread-safety: runs on the server's runtime; each step takes the locks
// it needs one at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "zenk/proto/error.hpp"

namespace zenk::server {

class ServerContext;
class HookRuntime;

// Stores content under "buffer-limit" (no name: an automatic one); the
// name it was stored under.
boost::asio::awaitable<proto::Result<std::string>> store_buffer(const ServerContext& server,
                                                                std::optional<std::string> name, std::string content,
                                                                HookRuntime hooks);
// Best effort: the bytes to the clipboard of the requester's terminal
// (or of the only attached client's); never fails.
boost::asio::awaitable<void> copy_bytes_to_attached_clipboard(const ServerContext& server, std::string command,
                                                              std::string bytes, std::uint32_t requester);

}  // namespace zenk::server
