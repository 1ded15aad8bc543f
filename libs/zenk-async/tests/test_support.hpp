// Helpers shared by the tests of zenk-async: running a coroutine to the end
// on a fresh io_context and waiting for conditions with a deadline.
#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <thread>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

namespace zenk::async::testing {

namespace asio = boost::asio;

// Runs `make()` (a coroutine) on `ctx` until the context runs out of work and
// rethrows anything that escaped the coroutine.
template <typename Make>
void run_on(asio::io_context& ctx, Make&& make) {
    std::exception_ptr failure;
    bool finished = false;
    asio::co_spawn(ctx, std::forward<Make>(make)(), [&](std::exception_ptr e) {
        failure = e;
        finished = true;
    });
    ctx.run();
    ctx.restart();
    if (failure) {
        std::rethrow_exception(failure);
    }
    ASSERT_TRUE(finished) << "coroutine never finished";
}

template <typename Make>
void run(Make&& make) {
    asio::io_context ctx;
    run_on(ctx, std::forward<Make>(make));
}

// Completion handler for `co_spawn` in tests: an escaping exception fails
// the test instead of vanishing.
struct FailOnException {
    void operator()(std::exception_ptr e) const {
        if (e) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& ex) {
                ADD_FAILURE() << "task failed: " << ex.what();
            } catch (...) {
                ADD_FAILURE() << "task failed";
            }
        }
    }
};
inline constexpr FailOnException fail_on_exception{};

// Polls `done` until it holds or 10 s pass; returns whether it held.
inline bool wait_until(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

}  // namespace zenk::async::testing

// ASSERT_TRUE for coroutine bodies (gtest's uses `return`).
#define ZENK_CO_ASSERT_TRUE(cond)                              \
    if (!(cond)) {                                             \
        ADD_FAILURE() << "assertion failed: " #cond;           \
        co_return;                                             \
    }
