// Automatic window names: a window still named automatically takes the
// expansion of automatic-rename-format (by default its active pane's
// command) whenever it changes; an explicit rename ends that.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "zenk/proto/identity.hpp"
#include "window_names/name_check_pacer.hpp"

namespace zenk::core {
struct Window;
}

namespace zenk::server {

class ServerContext;
class ServerState;

namespace alerts {

// Under the state lock: whether the window at the index of the session
// still takes automatic names (tracked as automatically named, named
// automatically, or not named at all).
bool follows_automatic_name(const ServerState& state, const proto::SessionName& session, std::uint32_t window_index,
                            const core::Window& window);

// Under the state lock: what the automatic name of the window at the
// target most likely follows; none when the window is gone or takes no
// automatic names.
std::optional<NameInputs> automatic_name_inputs(const ServerState& state, const proto::WindowTarget& target);

// Under the state lock: applies the window's automatic name when it
// changed; the sessions whose clients must be redrawn (none when nothing
// changed or the window is gone).
std::vector<proto::SessionName> sync_automatic_window_name(ServerState& state, const proto::WindowTarget& target);

// The same, then redraws those sessions; true when any was redrawn.
boost::asio::awaitable<bool> refresh_automatic_window_name(const ServerContext& server, proto::WindowTarget target);

}  // namespace alerts
}  // namespace zenk::server
