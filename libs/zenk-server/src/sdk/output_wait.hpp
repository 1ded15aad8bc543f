// Watching a pane's output for a client-library wait: reads the receiver
// until the needle is seen or the wait's cancel signal comes.
//
// Every item that is ready is taken without waiting; only when none is does
// the watch suspend, for the next item or the cancel signal, whichever comes
// first. The pane's output never ends a watch: a pane whose program exited
// is watched until the wait is cancelled.
//
// Thread-safety: runs on one task; the receiver, needle and signal are its.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "panes/pane_output.hpp"
#include "sdk/output_needle.hpp"
#include "sdk/sdk_waits.hpp"

namespace zenk::server {

enum class OutputWatchEnd { Matched, Cancelled };

boost::asio::awaitable<OutputWatchEnd> watch_output_for_needle(PaneOutputReceiver& receiver, OutputNeedle& needle,
                                                               SdkWaitState::CancelSignal& cancel);

}  // namespace zenk::server
