// The prompt as a client mode: shown on the client's status line, it takes
// every message the client types while it is open.
#pragma once

#include "client_modes/client_mode.hpp"

namespace zenk::server::prompt {

const client_modes::ClientMode& prompt_client_mode();

}  // namespace zenk::server::prompt
