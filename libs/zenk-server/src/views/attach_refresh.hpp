// Redrawing the attached terminal clients of a session alone, without the
// control clients' refresh that `ServerContext::refresh_attached_session`
// adds: for redraws that only change what terminals show (output of a
// visible pane no client follows), which control clients get as %output;
// and the redraws only commands ask for (one client's base view or status
// line, every session).
#pragma once

#include <cstdint>

#include <boost/asio/awaitable.hpp>

#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"

namespace zenk::server {

class ServerContext;

boost::asio::awaitable<void> refresh_attached_terminals(const ServerContext& server, const proto::SessionName& session);

// ServerContext::refresh_attached_client without the client's menus, popups
// and tree chooser.
boost::asio::awaitable<void> refresh_attached_client_base_only(const ServerContext& server,
                                                               const proto::SessionName& session,
                                                               std::uint32_t client);
// The session of every attached client (once per client), then every
// control client's session.
boost::asio::awaitable<void> refresh_all_attached_sessions(const ServerContext& server);
// Only the status line of one client, for its terminal, sent as a write
// through its channel; "refresh-client requires an attached client"
// when it is not registered (or its task has gone).
boost::asio::awaitable<proto::Result<void>> refresh_attached_client_status(const ServerContext& server,
                                                                           const proto::SessionName& session,
                                                                           std::uint32_t client);

}  // namespace zenk::server
