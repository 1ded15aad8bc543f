// Which client a command that names a client means, and the rule that a
// read-only peer may detach or suspend only clients of its own user.
//
// Thread-safety: the coroutines take the attach, then the control registry
// lock, one at a time; the pure function runs under the caller's locks.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "zenk/ipc/peer.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/request.hpp"
#include "context/server_context.hpp"

namespace zenk::server {

struct ActiveAttachState;
struct ActiveControlState;

// True when the client process's terminal (its standard input) is the path
// `target`, whole or without its leading "/dev".
bool attached_client_matches_target(std::uint32_t pid, std::string_view target);

// The client a target text names: a trailing ":" dropped; none or "=" means
// the requester when it is a client, else the only client; a decimal number
// is a client id; other text is matched against the attached clients'
// terminal paths (with or without "/dev/"). Nothing when no client matches.
std::optional<std::uint32_t> resolve_target_client(const ActiveAttachState& attached, const ActiveControlState& control,
                                                   std::optional<std::string_view> target, std::uint32_t requester);

// For a read-only peer's requests that act on a client (detach-client,
// suspend-client, switch-client, refresh-client): "client is read-only" when
// the client it would act on belongs to another user. A read-only user acts
// on its own clients only.
boost::asio::awaitable<proto::Result<void>> check_read_only_client_targets(const ServerContext& handler,
                                                                           const proto::Request& request,
                                                                           const ipc::PeerIdentity& peer);

// For a read-only requester (`read_only_user` its user) about to open
// something an attached client answers with its keys (a menu, a popup, a
// chooser, a prompt) on `client`: "client is read-only" when that client
// belongs to another user. Whatever a requester that may write opens, and a
// client that is not attached, pass.
boost::asio::awaitable<proto::Result<void>> check_read_only_overlay_client(const ServerContext& handler,
                                                                           std::uint32_t client,
                                                                           std::optional<std::uint32_t> read_only_user);

}  // namespace zenk::server
