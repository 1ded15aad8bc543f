/*
 * Runs blocking callables on an asio thread pool and checks where each half of the round trip
 * happens: the callable on a pool thread, the rest of the coroutine back on the thread of its own
 * context. Return values and exceptions take the same way back to the co_await.
 */
#include "zenk/async/run_blocking.hpp"

#include <stdexcept>
#include <thread>

#include <boost/asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include "test_support.hpp"

namespace zenk::async {
namespace {

namespace asio = boost::asio;
using testing::run;

TEST(RunBlockingTest, RunsOnThePoolAndResumesOnTheCallersThread) {
    asio::thread_pool pool(2);
    run([&]() -> asio::awaitable<void> {
        auto caller = std::this_thread::get_id();
        auto worker = co_await run_blocking(pool.get_executor(), [] { return std::this_thread::get_id(); });
        EXPECT_NE(worker, caller);
        EXPECT_EQ(std::this_thread::get_id(), caller);
        co_await run_blocking(pool.get_executor(), [] {});
    });
}

TEST(RunBlockingTest, ExceptionComesBackToTheTask) {
    asio::thread_pool pool(1);
    run([&]() -> asio::awaitable<void> {
        EXPECT_THROW(co_await run_blocking(pool.get_executor(), []() -> int { throw std::runtime_error("write failed"); }),
                     std::runtime_error);
    });
}

TEST(RunBlockingTest, ManyTasksFromSeveralContexts) {
    asio::thread_pool pool(3);
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&] {
            asio::io_context ctx;
            for (int i = 0; i < 50; ++i) {
                // The bodies start in ctx.run(), after this loop has ended, so i is captured by
                // copy; pool and done outlive both threads and are shared by reference.
                asio::co_spawn(
                    ctx,
                    [&, i]() -> asio::awaitable<void> {
                        int v = co_await run_blocking(pool.get_executor(), [i] { return i * 2; });
                        EXPECT_EQ(v, i * 2);
                        ++done;
                    },
                    testing::fail_on_exception);
            }
            ctx.run();
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    // The joins come first, so both contexts have run dry by now: 2 threads * 50 tasks = 100.
    EXPECT_EQ(done, 100);
}

}  // namespace
}  // namespace zenk::async
