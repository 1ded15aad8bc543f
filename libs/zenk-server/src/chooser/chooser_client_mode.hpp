// The tree chooser as a client mode: drawn again, rebuilt, over every full
// frame of its client; while open it reads the client's keys (the key
// tables first) and mouse.
#pragma once

#include "client_modes/client_mode.hpp"

namespace zenk::server::mode_tree_runtime {

const client_modes::ClientMode& chooser_client_mode();

}  // namespace zenk::server::mode_tree_runtime
