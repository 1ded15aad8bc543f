// The lifecycle task: the only reader of the lifecycle broadcast, which runs
// hooks and sends control notifications for each event.
//
// Minimal form: takes the events and lets them go until the shutdown notice
// ends it (shutting the wait-for store down) or the channel closes; hooks
// and notifications come with the lifecycle events.
//
// Thread-safety: runs on the server's runtime thread.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "zenk/async/broadcast.hpp"
#include "zenk/server/lifecycle_events.hpp"
#include "zenk/server/request_handler.hpp"
#include "zenk/server/shutdown_handle.hpp"

namespace zenk::server {

boost::asio::awaitable<void> lifecycle_task(RequestHandler handler,
                                            async::BroadcastReceiver<QueuedLifecycleEvent> events,
                                            ShutdownNotice notice);

}  // namespace zenk::server
