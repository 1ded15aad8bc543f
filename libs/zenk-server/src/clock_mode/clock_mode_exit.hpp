// Whether a pane shows the clock, and leaving clock mode: the clock goes at
// the first key that reaches the pane.
//
// Thread-safety: coroutines on the server's runtime; the state lock and the
// pane's transcript lock are taken for short synchronous steps only.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"

namespace zenk::server {
class ServerContext;
}

namespace zenk::server::clock_mode {

// The pane's error when it does not exist.
boost::asio::awaitable<proto::Result<bool>> target_is_in_clock_mode(const ServerContext& server,
                                                                    proto::PaneTarget target);

// True when the pane was in clock mode: it has left it, pane-mode-changed
// was raised and the session's clients are redrawn. False when it was not.
boost::asio::awaitable<proto::Result<bool>> exit_clock_mode(const ServerContext& server, proto::PaneTarget target);

}  // namespace zenk::server::clock_mode
