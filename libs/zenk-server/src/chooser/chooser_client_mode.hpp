// The tree chooser as a client mode: drawn again, rebuilt, over every full
// frame of its client; while open it reads the client's keys (the key
// tables first) and mouse.
#pragma once

#include <cstdint>

#include <boost/asio/awaitable.hpp>

#include "client_modes/client_mode.hpp"

namespace zenk::server::mode_tree_runtime {

const client_modes::ClientMode& chooser_client_mode();

// Draws the client's tree chooser again, as last sent, over a blanked window
// area (the rows above the status line); true when the client's task took
// it, false when there is none to draw, the client is suspended or gone.
boost::asio::awaitable<bool> restore_mode_tree_overlay_if_active(const ServerContext& server, std::uint32_t client);

}  // namespace zenk::server::mode_tree_runtime
