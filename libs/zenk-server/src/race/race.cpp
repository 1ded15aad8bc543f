/*
 * Small coroutines for waiting: racing two operations, sleeping, watching for shutdown and
 * yielding.
 */
#include "race.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zenk::server::detail {

namespace asio = boost::asio;

asio::awaitable<bool> first_of(asio::awaitable<void> first, asio::awaitable<void> second) {
    using namespace asio::experimental::awaitable_operators;
    // The result is a variant whose index names the winning side: 0 means `first`, 1 means
    // `second`. A side that ends with an exception does not win; the other is then still awaited.
    auto winner = co_await (std::move(first) || std::move(second));
    co_return winner.index() == 0;
}

asio::awaitable<void> sleep_for(std::chrono::nanoseconds duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

asio::awaitable<void> notice_given(ShutdownNotice& notice) {
    // The notice is never sent, only closed; either completes the wait.
    co_await notice.changed();
}

asio::awaitable<void> notice_given_or_cancelled(ShutdownNotice& notice) {
    (void)co_await notice.async_changed(asio::as_tuple(asio::use_awaitable));
}

asio::awaitable<void> let_others_run() { co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable); }

}  // namespace zenk::server::detail
