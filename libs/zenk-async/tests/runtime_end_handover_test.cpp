// A wait's outcome handed over while its runtime ends: the waker has queued
// the outcome on the waiter's io_context and still holds the wait when the
// context is destroyed. The handler (with the suspended coroutine) and the
// work that kept the context busy must go with the context, never after it.
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <utility>

#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "test_support.hpp"
#include "zenk/async/async_mutex.hpp"
#include "zenk/async/run_blocking.hpp"

namespace zenk::async {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;

// The waker's last reference: it queued the outcome, the context was
// destroyed, and only then does the waker let go of the wait.
TEST(RuntimeEndHandoverTest, WaitOutlivingTheContextItWasHandedOverToTouchesNothingOfIt) {
    auto ctx = std::make_unique<asio::io_context>();
    std::shared_ptr<detail::WaitNode<int>> wait;
    testing::spawn(*ctx, [&]() -> asio::awaitable<void> {
        co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(error_code, int)>(
            [&](auto handler) { wait = detail::make_context_wait<int>(std::move(handler)); }, asio::use_awaitable);
        ADD_FAILURE() << "a task of a destroyed context resumed";
    });
    ctx->poll();
    ASSERT_NE(wait, nullptr);
    wait->complete(wait, {}, 7);  // queued on the context
    ctx.reset();
    wait.reset();  // the suspended task and the context's work went with the context
}

// Repeats `round` for a short while: the races below need the threads to
// meet at the right moment, which a few hundred rounds make likely.
template <typename Round>
void race_for_a_while(Round round) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    for (int i = 0; i < 200 && std::chrono::steady_clock::now() < until && !::testing::Test::HasFatalFailure(); ++i) {
        round(i);
    }
}

// A background runtime on a thread of its own, ended the ordinary way:
// stopped, its thread joined, its work released and the context destroyed.
struct BackgroundRuntime {
    std::unique_ptr<asio::io_context> ctx = std::make_unique<asio::io_context>();
    std::unique_ptr<asio::executor_work_guard<asio::io_context::executor_type>> work =
        std::make_unique<asio::executor_work_guard<asio::io_context::executor_type>>(ctx->get_executor());
    std::thread thread;

    BackgroundRuntime() = default;
    BackgroundRuntime(const BackgroundRuntime&) = delete;
    BackgroundRuntime& operator=(const BackgroundRuntime&) = delete;
    ~BackgroundRuntime() {
        if (ctx) {
            end();
        }
    }

    void start() {
        thread = std::thread([this] { ctx->run(); });
    }
    void end() {
        ctx->stop();
        if (thread.joinable()) {
            thread.join();
        }
        work.reset();
        ctx.reset();
    }
};

TEST(RuntimeEndHandoverTest, BlockingJobsRacingTheShutdownOfTheirCallersRuntime) {
    asio::thread_pool pool(2);
    race_for_a_while([&](int) {
        BackgroundRuntime runtime;
        std::atomic<int> started{0};
        for (int i = 0; i < 2; ++i) {
            testing::spawn(*runtime.ctx, [&]() -> asio::awaitable<void> {
                ++started;
                co_await run_blocking(pool.get_executor(), [] { return 7; });
            });
        }
        runtime.start();
        ASSERT_TRUE(testing::wait_until([&] { return started == 2; }));
        runtime.end();
    });
    pool.join();
}

TEST(RuntimeEndHandoverTest, UnlockRacingTheShutdownOfTheWaitersRuntime) {
    race_for_a_while([](int round) {
        AsyncMutex mutex;
        auto holder = mutex.lock_blocking();
        BackgroundRuntime runtime;
        std::atomic<int> started{0};
        for (int i = 0; i < 3; ++i) {
            testing::spawn(*runtime.ctx, [&]() -> asio::awaitable<void> {
                ++started;
                auto guard = co_await mutex.lock();
            });
        }
        runtime.start();
        ASSERT_TRUE(testing::wait_until([&] { return started == 3; }));
        std::thread ender([&] { runtime.end(); });
        holder.unlock();
        ender.join();
        ASSERT_TRUE(mutex.try_lock().has_value()) << "round " << round;
    });
}

}  // namespace
}  // namespace zenk::async
