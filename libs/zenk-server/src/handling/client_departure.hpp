// Whether the client a request runs for is still there, for a request that
// runs a command list for it (source-file, and the lists the command line
// sends as its standard input).
//
// A request that may wait for ever is abandoned outright when its client
// goes; a list is not, since a command cut off halfway (a new window half
// made) would be left so. The connection marks the departure instead, and
// the list stops before its next command and abandons a command that would
// be abandoned sent alone, which withdraws a wait or a lock it was queued
// for and ends a shell child it runs (queue/command_queue_executor.hpp).
//
// Thread-safety: on the server's runtime only: the connection and the list
// it runs share one task.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "zenk/async/notify.hpp"

namespace zenk::server {

class ClientDeparture {
public:
    bool gone() const { return gone_; }

    // The client has closed its end (or its end could not be watched).
    void mark_gone();

    // Completes once the client has gone. Cancelled (the side of a race that
    // loses), it ends as if it had, without throwing.
    boost::asio::awaitable<void> gone_or_cancelled() const;

private:
    bool gone_ = false;
    mutable async::Notify changed_;
};

}  // namespace zenk::server
