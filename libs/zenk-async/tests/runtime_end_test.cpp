// Waits whose runtime ends under them: a background io_context destroyed, or
// stopped for good, while one of its tasks waits in a primitive. Nothing may
// touch the dead context, and what was meant for the waiter goes to the next
// one or back to the primitive.
#include <latch>
#include <memory>
#include <optional>

#include <boost/asio/thread_pool.hpp>
#include <gtest/gtest.h>

#include "test_support.hpp"
#include "zenk/async/async_mutex.hpp"
#include "zenk/async/broadcast.hpp"
#include "zenk/async/channel.hpp"
#include "zenk/async/notify.hpp"
#include "zenk/async/run_blocking.hpp"
#include "zenk/async/wake_event.hpp"
#include "zenk/async/watch.hpp"

namespace zenk::async {
namespace {

namespace asio = boost::asio;

// Starts `wait` on a context of its own, lets it block, and destroys the
// context with the task still waiting.
void wait_on_a_context_that_dies(const testing::Coroutine& wait) {
    asio::io_context background;
    testing::spawn(background, wait);
    background.poll();
    ASSERT_FALSE(background.stopped()) << "the wait did not block";
}

asio::awaitable<void> must_not_resume() {
    ADD_FAILURE() << "a task of a destroyed context resumed";
    co_return;
}

TEST(RuntimeEndTest, MutexGrantSkipsAWaiterWhoseContextWasDestroyed) {
    AsyncMutex mutex;
    auto holder = mutex.try_lock();
    wait_on_a_context_that_dies([&]() -> asio::awaitable<void> {
        auto guard = co_await mutex.lock();
        co_await must_not_resume();
    });
    asio::io_context other;
    bool other_got = false;
    testing::spawn(other, [&]() -> asio::awaitable<void> {
        auto guard = co_await mutex.lock();
        other_got = true;
    });
    other.poll();
    holder.reset();
    testing::drain(other);
    EXPECT_TRUE(other_got);
    EXPECT_TRUE(mutex.try_lock().has_value());
}

TEST(RuntimeEndTest, MutexGrantSkipsAWaiterWhoseContextWasStopped) {
    // stop() alone: the context lives on but does not run; the lock must not
    // be parked in its queue while the next waiter starves.
    AsyncMutex mutex;
    auto holder = mutex.try_lock();
    asio::io_context background;
    std::optional<boost::system::error_code> background_result;
    testing::spawn(background, [&]() -> asio::awaitable<void> {
        try {
            auto guard = co_await mutex.lock();
            background_result.emplace();
        } catch (const boost::system::system_error& e) {
            background_result = e.code();
        }
    });
    background.poll();
    asio::io_context other;
    bool other_got = false;
    testing::spawn(other, [&]() -> asio::awaitable<void> {
        auto guard = co_await mutex.lock();
        other_got = true;
    });
    other.poll();
    background.stop();
    holder.reset();
    testing::drain(other);
    EXPECT_TRUE(other_got);
    // Run again, the stopped context learns that its wait was given up.
    background.restart();
    testing::drain(background);
    EXPECT_EQ(background_result, asio::error::operation_aborted);
    EXPECT_TRUE(mutex.try_lock().has_value());
}

TEST(RuntimeEndTest, ChannelValueForAWaiterOfADestroyedContextStaysQueued) {
    auto [tx, rx] = unbounded_channel<int>();
    wait_on_a_context_that_dies([&]() -> asio::awaitable<void> {
        co_await rx.recv();
        co_await must_not_resume();
    });
    ASSERT_TRUE(tx.send(5));
    EXPECT_EQ(rx.try_recv().value(), 5);
}

TEST(RuntimeEndTest, ChannelValueForAWaiterOfAStoppedContextGoesBackToTheQueue) {
    auto [tx, rx] = unbounded_channel<int>();
    asio::io_context background;
    testing::spawn(background, [&]() -> asio::awaitable<void> {
        EXPECT_THROW(co_await rx.recv(), boost::system::system_error);
    });
    background.poll();
    background.stop();
    ASSERT_TRUE(tx.send(5));
    EXPECT_EQ(rx.try_recv().value(), 5);
    background.restart();
    testing::drain(background);
}

TEST(RuntimeEndTest, BoundedSendOfADestroyedContextLeavesTheChannelUnchanged) {
    auto [tx, rx] = bounded_channel<int>(1);
    ASSERT_TRUE(tx.try_send(0));
    wait_on_a_context_that_dies([&]() -> asio::awaitable<void> {
        co_await tx.send(1);
        co_await must_not_resume();
    });
    EXPECT_EQ(rx.try_recv().value(), 0);
    EXPECT_EQ(rx.try_recv().error(), TryRecvError::Empty);
}

TEST(RuntimeEndTest, WakeSignalForAWaiterOfADestroyedContextStaysPending) {
    WakeEvent wake;
    wait_on_a_context_that_dies([&]() -> asio::awaitable<void> {
        co_await wake.wait();
        co_await must_not_resume();
    });
    wake.signal();
    EXPECT_TRUE(wake.try_consume());
}

TEST(RuntimeEndTest, NotifyWatchAndBroadcastSkipWaitersOfADestroyedContext) {
    Notify notify;
    auto [watch_tx, watch_rx] = watch_channel<int>(0);
    auto broadcast_tx = broadcast_channel<int>(4);
    auto broadcast_rx = broadcast_tx.subscribe();
    wait_on_a_context_that_dies([&]() -> asio::awaitable<void> {
        co_await notify.wait(notify.prepare());
        co_await must_not_resume();
    });
    wait_on_a_context_that_dies([&]() -> asio::awaitable<void> {
        co_await watch_rx.changed();
        co_await must_not_resume();
    });
    wait_on_a_context_that_dies([&]() -> asio::awaitable<void> {
        co_await broadcast_rx.recv();
        co_await must_not_resume();
    });
    notify.notify_all();
    watch_tx.send(1);
    EXPECT_EQ(broadcast_tx.send(2), 1u);
    EXPECT_TRUE(watch_rx.has_changed());
    EXPECT_EQ(broadcast_rx.try_recv().value(), 2);
}

TEST(RuntimeEndTest, BlockingJobOutlivesTheContextThatAwaitsIt) {
    asio::thread_pool pool(1);
    std::latch release(1);
    std::latch job_started(1);
    wait_on_a_context_that_dies([&]() -> asio::awaitable<void> {
        co_await run_blocking(pool.get_executor(), [&] {
            job_started.count_down();
            release.wait();
            return 7;
        });
        co_await must_not_resume();
    });
    job_started.wait();
    release.count_down();  // the job ends after its caller's context is gone
    pool.join();
}

}  // namespace
}  // namespace zenk::async
