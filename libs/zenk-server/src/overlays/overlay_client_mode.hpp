// A menu or popup as a client mode: drawn again over every full frame of
// its client, and offered the client's messages first while it is open (it
// may let a message through, to the modes below it and the key tables).
#pragma once

#include "client_modes/client_mode.hpp"

namespace zenk::server {

const client_modes::ClientMode& overlay_client_mode();

}  // namespace zenk::server
