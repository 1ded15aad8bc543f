// What an attached client types while display-panes labels are shown on it:
// the prefix key removes the labels and goes on to the key tables; any other
// key is matched against the labels, and a pick runs the display's command
// for the picked pane. Whatever follows the key that ended the display is
// routed afresh as ordinary input.
//
// A pick whose command does not parse or fails is reported on the client's
// status line and in the message log; the client stays attached.
//
// Thread-safety: runs in the client's attach task; takes the attach
// registry's lock and the state's lock one at a time, and holds neither
// while sending, parsing or running a command.
#pragma once

#include <cstdint>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "client_modes/client_mode.hpp"
#include "zenk/ipc/io_error.hpp"

namespace zenk::server {
class ServerContext;
}

namespace zenk::server::display_panes {

// Appends `bytes` to `pending` and takes what is complete of it; keeps an
// unfinished key in `pending` (more than 1048576 such bytes are dropped with
// an error). What follows the key that ended the display goes to
// `reroute`; true when a pane took some of it.
boost::asio::awaitable<ipc::IoResult<bool>> handle_display_panes_input(const ServerContext& server,
                                                                       std::uint32_t client, std::string& pending,
                                                                       std::string bytes,
                                                                       const client_modes::Reroute& reroute);

}  // namespace zenk::server::display_panes
