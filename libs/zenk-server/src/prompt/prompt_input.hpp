// What an attached client types while a command or confirmation prompt is
// open on it: the bytes are cut into editing events, one at a time from the
// front of the client's pending input, and each is handed to the prompt.
// When the prompt closes in the middle of a message (accepted, cancelled, or
// closed by what it ran), the rest of the message is routed afresh as
// ordinary input.
//
// Thread-safety: runs in the client's attach task; the prompt's own steps
// take the attach registry's and the prompt history's locks in that order
// and release both before anything is redrawn or run.
#pragma once

#include <cstdint>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "client_modes/client_mode.hpp"
#include "zenk/ipc/io_error.hpp"

namespace zenk::server {
class ServerContext;
}

namespace zenk::server::prompt {

// Appends `bytes` to `pending` and feeds the prompt every complete event;
// an unfinished one waits in `pending` (more than 1048576 such bytes are
// dropped with an error). What follows the event that closed the prompt
// goes to `reroute`; true when a pane took some of it.
boost::asio::awaitable<ipc::IoResult<bool>> handle_prompt_input(const ServerContext& server, std::uint32_t client,
                                                                std::string& pending, std::string bytes,
                                                                const client_modes::Reroute& reroute);

}  // namespace zenk::server::prompt
