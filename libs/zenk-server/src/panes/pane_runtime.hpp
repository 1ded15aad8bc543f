// What the serve task installs in the server state before any pane starts:
// the runtime the pane readers and pipes run on, and the reaper that ends
// pane programs; and what starting one pane's reader takes. The state holds
// the first behind a pointer (`spawn_runtime`) and declares the second only,
// so only the units that start pane tasks include this header and Asio's
// executor.
//
// Thread-safety: plain values, installed once.
#pragma once

#include <cstdint>
#include <memory>

#include <boost/asio/any_io_executor.hpp>

#include "panes/pane_output_reader.hpp"
#include "zenk/pty/pty_pair.hpp"

namespace zenk::server {

class PaneTerminalReaper;

// Installed once by the serve task; a state without one refuses to spawn.
struct PaneSpawnRuntime {
    boost::asio::any_io_executor executor;
    std::shared_ptr<PaneTerminalReaper> reaper;
};

// One pane's reader, as the state's output registry starts it.
struct PaneReaderSetup {
    boost::asio::any_io_executor executor;  // the server's runtime, where the reader runs
    pty::PtyMaster reader;                  // a clone of the pane's master
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
    PaneOutputCallback on_chunk;
    PaneExitCallback on_exit;
    PaneReplyCallback on_replies;
};

}  // namespace zenk::server
