// The reusable steps of switch-client; `requester` is the process that sent
// the request. Defined in commands/client_switching.cpp; declared here, below
// the modes and the queue, which take them too.
//
// Thread-safety: runs on the server's runtime; each step takes the locks
// it needs one at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"
#include "zenk/proto/response.hpp"

namespace zenk::server {

class ServerContext;
class HookRuntime;
namespace control {
struct ManagedClient;
}

// Makes the window and pane a target text names current; its session.
boost::asio::awaitable<proto::Result<proto::SessionName>> apply_switch_target(const ServerContext& server,
                                                                              std::string target, bool zoom);
// Moves the client to the session; the switch-client answer or an error.
boost::asio::awaitable<proto::Response> switch_managed_client_to_session(
    const ServerContext& server, control::ManagedClient client, proto::SessionName session, std::uint32_t requester,
    bool skip_environment_update, HookRuntime hooks);
boost::asio::awaitable<proto::Result<proto::SessionName>> current_managed_session_name(const ServerContext& server,
                                                                                       control::ManagedClient client);
// The next (or previous) session after `current` in the sort order.
boost::asio::awaitable<proto::Result<std::optional<proto::SessionName>>> adjacent_session_name(
    const ServerContext& server, std::optional<proto::SessionName> current, std::optional<std::string> sort_order,
    bool next);
// Puts the client in the table, arming the prefix time-out for "prefix".
boost::asio::awaitable<proto::Result<void>> apply_attached_key_table(const ServerContext& server, std::uint32_t client,
                                                                     std::string table, proto::SessionName current);

}  // namespace zenk::server
