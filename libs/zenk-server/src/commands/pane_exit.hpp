// Pane programs and their exit: the callbacks a new pane's reader gets, the
// end of a pane's program (kept dead or removed), and its output kept
// readable for a while after the pane goes.
//
// Thread-safety: runs on the server's runtime; `pane_callbacks` is called
// under the state lock.
#pragma once

#include <optional>

#include <boost/asio/awaitable.hpp>

#include "zenk/proto/identity.hpp"
#include "panes/pane_output.hpp"
#include "panes/pane_output_reader.hpp"
#include "state/pane_spawning.hpp"

namespace zenk::server {

class ServerContext;
class ServerState;

// The callbacks every new pane's reader gets.
PaneCallbacks pane_callbacks(const ServerContext& server, const ServerState& state);
// Handles the end of one pane's program: keeps it dead or removes it.
boost::asio::awaitable<void> handle_pane_exit_event(const ServerContext& server, PaneExitNotice notice);
// SIGCHLD: looks again at exited panes whose status was not known yet.
boost::asio::awaitable<void> retry_pending_pane_exits(const ServerContext& server);
// Keeps a removed pane's output readable for a while.
boost::asio::awaitable<void> retain_removed_pane_output(const ServerContext& server, proto::PaneTarget target,
                                                        proto::SessionName runtime_session, proto::PaneId pane,
                                                        std::optional<PaneOutputSender> sender);

}  // namespace zenk::server
