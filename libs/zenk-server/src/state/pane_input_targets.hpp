// Finding the pane a write goes to, under the state lock: the target's pane
// and its terminal's master, duplicated for a write carried out after the
// lock (`prepare_pane_input_write`) or borrowed for one started under it
// (`pane_input_master`, for panes/pane_input.hpp's start_pane_input_write).
//
// Thread-safety: callers hold the state lock.
#pragma once

#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"
#include "panes/pane_input_write.hpp"

namespace zenk::server {

class ServerState;

// Finds the target's pane and duplicates its terminal's master.
proto::Result<PaneInputWrite> prepare_pane_input_write(const ServerState& state, const proto::PaneTarget& target);

// Finds the target's pane and borrows its terminal's master; the same
// errors as prepare_pane_input_write.
proto::Result<PaneInputMaster> pane_input_master(const ServerState& state, const proto::PaneTarget& target);

}  // namespace zenk::server
