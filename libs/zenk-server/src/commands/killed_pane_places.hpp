// What follows a pane kill that took a linked window from other sessions
// too, once the state lock is released.
//
// Thread-safety: runs on the server's runtime.
#pragma once

#include <vector>

#include <boost/asio/awaitable.hpp>

#include "state/server_state.hpp"
#include "hooks/hook_runtime.hpp"
#include "context/server_context.hpp"

namespace zenk::server {

// The clients of a session that lost the window see the change; a session
// left without windows is closed as kill-session closes one.
boost::asio::awaitable<void> follow_up_other_places_of_killed_pane(const ServerContext& handler,
                                                                   std::vector<RemovedWindowHookContext> windows,
                                                                   std::vector<RemovedSession> sessions,
                                                                   HookRuntime hooks);

}  // namespace zenk::server
