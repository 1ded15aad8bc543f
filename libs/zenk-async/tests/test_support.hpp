// Helpers shared by the tests of zenk-async: running coroutines on an
// io_context with a deadline, and waiting for conditions with a deadline.
//
// Every run is bounded: a lost wake-up fails the test after `run_deadline`
// instead of hanging until ctest's time-out. The helpers take the coroutine
// as a `std::function` so that the co_spawn machinery is compiled once here,
// not once per test.
#pragma once

#include <chrono>
#include <exception>
#include <functional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

namespace zenk::async::testing {

namespace asio = boost::asio;

using Coroutine = std::function<asio::awaitable<void>()>;

// Bounds every run and wait of a test; generous, since sanitizer builds on a
// loaded machine are slow, but far below ctest's time-out.
inline constexpr std::chrono::seconds run_deadline{20};

// Runs `make()` on `ctx` until the context runs out of work, failing the test
// when that takes longer than `run_deadline`, and rethrows anything that
// escaped the coroutine. `make` must stay alive until this returns (a lambda
// passed in place does).
void run_on(asio::io_context& ctx, const Coroutine& make);

// run_on with a fresh io_context.
void run(const Coroutine& make);

// Runs `ctx` until it runs out of work; fails the test and returns false
// after `run_deadline`. The context is restarted, so it can be run again.
bool drain(asio::io_context& ctx);

// Starts `make()` on `executor`, keeping `make` (and its captures) alive
// until the coroutine has finished; an escaping exception fails the test.
void spawn(const asio::any_io_executor& executor, Coroutine make);
void spawn(asio::io_context& ctx, Coroutine make);

// Completion handler for `co_spawn` in tests: an escaping exception fails
// the test instead of vanishing.
struct FailOnException {
    void operator()(std::exception_ptr e) const;
};
inline constexpr FailOnException fail_on_exception{};

// Polls `done` until it holds or `run_deadline` passes; returns whether it held.
bool wait_until(const std::function<bool()>& done);

}  // namespace zenk::async::testing

// ASSERT_TRUE for coroutine bodies (gtest's uses `return`).
#define ZENK_CO_ASSERT_TRUE(cond)                              \
    if (!(cond)) {                                             \
        ADD_FAILURE() << "assertion failed: " #cond;           \
        co_return;                                             \
    }
