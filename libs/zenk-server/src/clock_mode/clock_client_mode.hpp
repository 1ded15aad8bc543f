// Clock mode as a client mode: the clocks of a session's visible panes are
// drawn again over every full frame of its clients, and a key typed while
// the client's input pane shows the clock ends it.
#pragma once

#include "client_modes/client_mode.hpp"

namespace zenk::server::clock_mode {

const client_modes::ClientMode& clock_client_mode();

}  // namespace zenk::server::clock_mode
