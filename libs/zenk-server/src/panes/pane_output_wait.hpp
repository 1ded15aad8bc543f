// Waiting for a pane's output: the half of the output channel
// (pane_output.hpp) that suspends, for the tasks that read a pane's output
// as it comes.
//
// Thread-safety: as pane_output.hpp; one receiver is used by one task at a
// time.
#pragma once

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "zenk/async/wake_event.hpp"
#include "panes/pane_output.hpp"

namespace zenk::server {

// Waits for the receiver's next item; stop waiting by abandoning the call.
boost::asio::awaitable<PaneOutputItem> recv_pane_output(PaneOutputReceiver& receiver);

// Signals a wake event on every publication on one receiver's channel for
// as long as it lives (biased select): register first, then look with
// `try_recv`, then wait on the event.
class PaneOutputWakeup {
public:
    PaneOutputWakeup(const PaneOutputReceiver& receiver, async::WakeEvent event);
    ~PaneOutputWakeup();
    PaneOutputWakeup(const PaneOutputWakeup&) = delete;
    PaneOutputWakeup& operator=(const PaneOutputWakeup&) = delete;

    // Whether this registration is on the receiver's channel.
    bool watches(const PaneOutputReceiver& receiver) const;

private:
    std::shared_ptr<PaneOutputInner> inner_;
    async::WakeEvent event_;
};

}  // namespace zenk::server
