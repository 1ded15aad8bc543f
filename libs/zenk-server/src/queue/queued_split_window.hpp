// split-window inside a command list: the request the command line sends,
// with what the command line does after it. A size (-l) becomes a
// resize-pane of the new pane, in cells of the window it splits (a
// percentage is counted when the command is read), and -d selects again the
// pane that was active before the split.
//
// The parse is pane_parsers.cpp's; the execution is
// queued_split_window_execution.hpp.
//
// Thread-safety: plain data.
#pragma once

#include <optional>

#include "zenk/proto/identity.hpp"
#include "zenk/proto/request.hpp"

namespace zenk::server::queue {

struct QueuedSplitWindow {
    proto::Request request;  // split-window, or its extended form with command words
    std::optional<proto::ResizePaneAdjustment> size;
    // -d: the pane that was active in the split window, by id (its index
    // moves when the new pane goes before it).
    std::optional<proto::PaneTargetRef> reselect;
};

}  // namespace zenk::server::queue
