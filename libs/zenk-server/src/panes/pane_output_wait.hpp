// Waiting for a pane's output: the half of the output channel
// (pane_output.hpp) that suspends, for the tasks that read a pane's output
// as it comes.
//
// Thread-safety: as pane_output.hpp; one receiver is used by one task at a
// time.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "panes/pane_output.hpp"

namespace zenk::server {

// Waits for the receiver's next item; stop waiting by abandoning the call.
boost::asio::awaitable<PaneOutputItem> recv_pane_output(PaneOutputReceiver& receiver);

}  // namespace zenk::server
