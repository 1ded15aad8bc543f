// The reusable steps of detach-client and attach-session -d. Defined in
// commands/client_detach.cpp; declared here, below the modes and the queue,
// which take them too.
//
// Thread-safety: runs on the server's runtime; each step takes the locks
// it needs one at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"

namespace zenk::server {

class ServerContext;
class HookRuntime;

// Tells one attached client to detach (to kill itself, or to run
// `shell_command`, which only the client's own user may give:
// `requester_user`); the session it was on.
boost::asio::awaitable<proto::Result<proto::SessionName>> detach_attach_client_with_mode(
    const ServerContext& server, std::optional<std::string> shell_command, std::string_view command,
    std::uint32_t client, bool kill, std::optional<std::uint32_t> requester_user = std::nullopt);
// Detaches every other attached client of the session; never fails.
boost::asio::awaitable<void> detach_other_attach_clients_for_session(const ServerContext& server,
                                                                     const proto::SessionName& session,
                                                                     std::uint32_t keep, bool kill, HookRuntime hooks);

}  // namespace zenk::server
