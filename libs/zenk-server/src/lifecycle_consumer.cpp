/*
 * Drains the lifecycle event broadcast until the shutdown notice is given or the channel closes,
 * waiting on event and notice together so that an idle channel cannot delay shutdown.
 */
#include "zenk/server/lifecycle_consumer.hpp"

#include "race.hpp"

namespace zenk::server {

namespace asio = boost::asio;

namespace {

asio::awaitable<void> next_event(async::BroadcastReceiver<QueuedLifecycleEvent>& events,
                                 async::BroadcastResult<QueuedLifecycleEvent>& out) {
    out = co_await events.recv();
}

}  // namespace

asio::awaitable<void> lifecycle_task(RequestHandler handler, async::BroadcastReceiver<QueuedLifecycleEvent> events,
                                     ShutdownNotice notice) {
    for (;;) {
        // Checked before each wait, so a steady stream of events cannot keep the task running past
        // the notice.
        if (notice.is_closed()) {
            handler.shutdown_wait_for();
            co_return;
        }
        // Starts as an Empty error, which the Closed test below does not mistake for the end of
        // the channel.
        async::BroadcastResult<QueuedLifecycleEvent> received =
            std::unexpected(async::BroadcastError{async::BroadcastError::Kind::Empty});
        if (!co_await detail::first_of(next_event(events, received), detail::notice_given(notice))) {
            handler.shutdown_wait_for();
            co_return;
        }
        if (!received && received.error().kind == async::BroadcastError::Kind::Closed) {
            co_return;
        }
        // A lagged receiver simply goes on with the oldest event still kept.
    }
}

}  // namespace zenk::server
