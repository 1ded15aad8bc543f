// The attach registry's queries and updates: the attached count of a
// session, renames, the read-only toggle, the last session of a client, the
// ids of clients (ascending) and which attached client a command means when
// it names "the current client".
//
// Each works on an ActiveAttachState its caller has locked, and does no
// waiting; ServerContext-level forms take the lock for one step.
//
// Thread-safety: external synchronization (the registry's lock).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "zenk/proto/error.hpp"
#include "clients/client_registries.hpp"

namespace zenk::server {

class ServerContext;

namespace attach_registry {

// Clients showing the session that are not suspended.
std::uint64_t attached_count(const ActiveAttachState& state, const proto::SessionName& session);
// Renames the session shown and the last session of every client.
void rename_session(ActiveAttachState& state, const proto::SessionName& old_name, const proto::SessionName& new_name);
// Sets read-only and ignore-size together, or clears both; the new flags.
proto::Result<ClientFlags> toggle_read_only(ActiveAttachState& state, std::uint32_t client);
proto::Result<std::optional<proto::SessionName>> last_session_for_client(const ActiveAttachState& state,
                                                                         std::uint32_t client);
std::vector<std::uint32_t> attached_client_pids_except(const ActiveAttachState& state, std::uint32_t client);
// Suspended clients included.
std::vector<std::uint32_t> attached_client_pids_for_session(const ActiveAttachState& state,
                                                            const proto::SessionName& session,
                                                            std::optional<std::uint32_t> leave_out);
// The client itself when registered, else the only client; errors
// "{command} requires an attached client" and "{command} requires an
// unambiguous attached client".
proto::Result<std::uint32_t> resolve_attached_client_pid(const ActiveAttachState& state, std::uint32_t client,
                                                         std::string_view command);
// Nothing (no error) without any client.
proto::Result<std::optional<proto::SessionName>> session_for_attached_client(const ActiveAttachState& state,
                                                                             std::uint32_t client,
                                                                             std::string_view command);

}  // namespace attach_registry

// resolve_attached_client_pid under the registry's lock.
boost::asio::awaitable<proto::Result<std::uint32_t>> resolve_attached_client_pid(const ServerContext& handler,
                                                                                 std::uint32_t client,
                                                                                 std::string_view command);

}  // namespace zenk::server
