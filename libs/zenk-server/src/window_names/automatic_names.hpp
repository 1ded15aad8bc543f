// Automatic window names: a window still named automatically takes the
// expansion of automatic-rename-format (by default its active pane's
// command) whenever it changes; an explicit rename ends that.
#pragma once

#include <cstdint>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "zenk/proto/identity.hpp"

namespace zenk::server {

class ServerContext;
class ServerState;

namespace alerts {

// Under the state lock: applies the window's automatic name when it
// changed; the sessions whose clients must be redrawn (none when nothing
// changed or the window is gone).
std::vector<proto::SessionName> sync_automatic_window_name(ServerState& state, const proto::WindowTarget& target);

// The same, then redraws those sessions; true when any was redrawn.
boost::asio::awaitable<bool> refresh_automatic_window_name(const ServerContext& server, proto::WindowTarget target);

}  // namespace alerts
}  // namespace zenk::server
