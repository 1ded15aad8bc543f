// Display-panes as a client mode: while its labels are shown it takes the
// client's messages (a label's number chooses a pane).
#pragma once

#include "client_modes/client_mode.hpp"

namespace zenk::server::display_panes {

const client_modes::ClientMode& display_panes_client_mode();

}  // namespace zenk::server::display_panes
