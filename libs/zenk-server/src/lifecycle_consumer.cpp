#include "zenk/server/lifecycle_consumer.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

namespace zenk::server {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

asio::awaitable<void> lifecycle_task(RequestHandler handler, async::BroadcastReceiver<QueuedLifecycleEvent> events,
                                     ShutdownNotice notice) {
    for (;;) {
        if (notice.is_closed()) {
            handler.shutdown_wait_for();
            co_return;
        }
        auto next = co_await (events.recv() || notice.changed());
        if (next.index() == 1) {
            handler.shutdown_wait_for();
            co_return;
        }
        const auto& received = std::get<0>(next);
        if (!received && received.error().kind == async::BroadcastError::Kind::Closed) {
            co_return;
        }
        // A lagged receiver simply goes on with the oldest event still kept.
    }
}

}  // namespace zenk::server
