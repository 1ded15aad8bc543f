// Redrawing attached clients: the whole view of each client is composed
// again and queued to its attach task; nothing waits for a client to draw.
// A session's clients (terminals and control clients), one client, the
// terminals alone (for redraws that only change what terminals show, such
// as output of a visible pane no client follows, which control clients get
// as %output), and the redraws only commands ask for (one client's base
// view or status line, every session).
//
// Thread-safety: call with no lock held; each takes the registries' locks
// and the state's one at a time.
#pragma once

#include <cstdint>

#include <boost/asio/awaitable.hpp>

#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"

namespace zenk::server {

class ServerContext;

// Every client of the session that is not suspended, then its control
// clients. A composition that fails for one client sends nothing to any.
boost::asio::awaitable<void> refresh_attached_session(const ServerContext& server, const proto::SessionName& session);
// One client, when it shows `session` and is not suspended: its view and
// its modes over it. A client that shows an earlier frame of the window is
// sent only what changed, unless `whole` (refresh-client).
boost::asio::awaitable<void> refresh_attached_client(const ServerContext& server, const proto::SessionName& session,
                                                     std::uint32_t client, bool whole = false);
// refresh_attached_session without the control clients.
boost::asio::awaitable<void> refresh_attached_terminals(const ServerContext& server, const proto::SessionName& session);

// refresh_attached_client without the client's menus, popups
// and tree chooser.
boost::asio::awaitable<void> refresh_attached_client_base_only(const ServerContext& server,
                                                               const proto::SessionName& session,
                                                               std::uint32_t client);
// The session of every attached client (once per client), then every
// control client's session.
boost::asio::awaitable<void> refresh_all_attached_sessions(const ServerContext& server);
// Only the status line of one client, for its terminal, sent as a write
// through its channel (with `unless_shown`, drawn only when it is not what
// the client shows already); "refresh-client requires an attached client"
// when it is not registered (or its task has gone).
boost::asio::awaitable<proto::Result<void>> refresh_attached_client_status(const ServerContext& server,
                                                                           const proto::SessionName& session,
                                                                           std::uint32_t client,
                                                                           bool unless_shown = false);

}  // namespace zenk::server
