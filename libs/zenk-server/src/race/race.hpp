// Waiting for the first of two operations (internal).
//
// Racing awaitables instantiates a good deal of Asio machinery per pair of
// result types; every race in the server goes through this one pair of
// `void` operations, compiled once in race/race.cpp. Callers wrap an operation
// with a result in a small coroutine that stores it.
#pragma once

#include <chrono>

#include <boost/asio/awaitable.hpp>

#include "zenk/server/shutdown_handle.hpp"

namespace zenk::server::detail {

// Runs both; when one completes the other is cancelled (and waited for).
// True when `first` completed first. Use only operations that take nothing
// when cancelled (socket and timer waits, our channels and watches).
boost::asio::awaitable<bool> first_of(boost::asio::awaitable<void> first, boost::asio::awaitable<void> second);

// A timer wait on the calling task's executor.
boost::asio::awaitable<void> sleep_for(std::chrono::nanoseconds duration);

// Completes once the shutdown notice is given (its sender gone).
boost::asio::awaitable<void> notice_given(ShutdownNotice& notice);
// The same as the side of a race that is cancelled when the other side
// completes: cancelled, it ends as if the notice had come instead of
// throwing. A connection races every request it reads and runs against the
// notice, and an exception thrown through the coroutines of each lost race
// cost a good part of a short request's time.
boost::asio::awaitable<void> notice_given_or_cancelled(ShutdownNotice& notice);

// Lets every other task that is ready on the calling task's executor run
// before this one goes on: a long request takes its steps between the other
// clients' requests instead of keeping them waiting to its end.
boost::asio::awaitable<void> let_others_run();

}  // namespace zenk::server::detail
