/*
 * Latches a client's departure and wakes its waiters; nothing here clears the flag, so later waits
 * end at once.
 */
#include "handling/client_departure.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zenk::server {

void ClientDeparture::mark_gone() {
    gone_ = true;
    changed_.notify_all();
}

boost::asio::awaitable<void> ClientDeparture::gone_or_cancelled() const {
    // The ticket is taken before the flag is read, so a departure marked after the check still
    // ends the wait. The tuple form returns a cancellation as a value instead of throwing it.
    const async::Notify::Ticket ticket = changed_.prepare();
    if (gone_) co_return;
    (void)co_await changed_.async_wait(ticket, boost::asio::as_tuple(boost::asio::use_awaitable));
}

}  // namespace zenk::server
