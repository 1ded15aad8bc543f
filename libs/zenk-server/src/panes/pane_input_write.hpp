// The pane a write goes to, as found under the state lock: a prepared write
// (with a duplicate of the terminal's master) or the terminal's own master,
// borrowed while the lock is held. state/pane_input_targets.hpp finds them;
// panes/pane_input.hpp carries the writes out.
//
// Thread-safety: plain values.
#pragma once

#include <cstdint>

#include "zenk/proto/identity.hpp"
#include "zenk/pty/pty_pair.hpp"

namespace zenk::server {

// A prepared write to one pane: the duplicate is owned (closed after the
// write, or when the value goes unwritten); the names serve error texts.
struct PaneInputWrite {
    proto::SessionName session_name;
    pty::PtyMaster master;
    std::uint32_t window_index = 0;
    std::uint32_t pane_index = 0;
    // The queue the write joins.
    proto::PaneId pane_id;
};

// A pane's terminal master borrowed under the state lock (valid only while
// it is held), with the target that names it.
struct PaneInputMaster {
    proto::PaneTarget target;
    proto::PaneId pane_id;
    int fd = -1;
};

}  // namespace zenk::server
