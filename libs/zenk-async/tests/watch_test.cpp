/*
 * Checks the watch channel's contract: a receiver sees the latest value, an unseen value is
 * reported before the close, and the close reaches every waiter. The first four tests stay on one
 * thread, so their interleavings are fixed by the order of posts and sends. The last gives each
 * reader its own thread and context, where only the final value is predictable.
 */
#include "zenk/async/watch.hpp"

#include <thread>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/steady_timer.hpp>
#include <gtest/gtest.h>

#include "test_support.hpp"

namespace zenk::async {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;
using testing::run;

TEST(WatchTest, ReceiverSeesOnlyTheLatestValue) {
    auto [tx, rx] = watch_channel<int>(0);
    EXPECT_FALSE(rx.has_changed());
    tx.send(1);
    tx.send(2);
    EXPECT_TRUE(rx.has_changed());
    EXPECT_EQ(rx.get_and_update(), 2);
    EXPECT_FALSE(rx.has_changed());
    // A late subscriber starts with the current value counted as seen: get gives 2, yet nothing
    // has changed for it.
    auto late = tx.subscribe();
    EXPECT_FALSE(late.has_changed());
    EXPECT_EQ(late.get(), 2);
}

TEST(WatchTest, ChangedReportsANewValueThenTheClose) {
    auto [tx, rx] = watch_channel<int>(0);
    std::optional<WatchSender<int>> sender(std::move(tx));
    run([&]() -> asio::awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        // Posted rather than called directly: on this single-threaded context the send runs only
        // once the coroutine has suspended in changed(), so it has to wake a waiting receiver.
        asio::post(ex, [&] { sender->send(5); });
        EXPECT_TRUE(co_await rx.changed());
        EXPECT_EQ(rx.get(), 5);
        sender->send(6);
        sender.reset();
        EXPECT_TRUE(co_await rx.changed());  // the unseen value comes before the close
        EXPECT_EQ(rx.get(), 6);
        EXPECT_FALSE(co_await rx.changed());
        EXPECT_TRUE(rx.is_closed());
    });
}

TEST(WatchTest, ClosingWakesEveryWaitingReceiver) {
    // The server's shutdown notice: a watch with no value whose closing is the signal.
    asio::io_context ctx;
    std::optional<WatchSender<std::monostate>> shutdown(std::in_place, std::monostate{});
    std::vector<WatchReceiver<std::monostate>> receivers;
    for (int i = 0; i < 3; ++i) {
        receivers.push_back(shutdown->subscribe());
    }
    int closed = 0;
    for (auto& rx : receivers) {
        // Adds 1 only for a completion without error that reports no change, so an aborted wait or
        // a delivered value leaves the total below 3.
        rx.async_changed(asio::bind_executor(ctx, [&](error_code ec, bool changed) { closed += !ec && !changed; }));
    }
    ctx.poll();
    EXPECT_EQ(shutdown->receiver_count(), 3u);
    shutdown.reset();
    testing::drain(ctx);
    EXPECT_EQ(closed, 3);
}

TEST(WatchTest, CancelledWaitMarksNothingSeen) {
    auto [tx, rx] = watch_channel<int>(0);
    run([&]() -> asio::awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        asio::steady_timer timer(ex, std::chrono::milliseconds(1));
        // Nothing is sent yet, so the timer (index 1) finishes first, and wait_for_one then
        // cancels the pending change wait.
        auto [order, changed_ec, changed, timer_ec] =
            co_await asio::experimental::make_parallel_group(rx.async_changed(ex, asio::deferred), timer.async_wait(asio::deferred))
                .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
        EXPECT_EQ(order[0], 1u);
        EXPECT_EQ(changed_ec, asio::error::operation_aborted);
        tx.send(1);
        // The aborted wait must not have consumed anything: a value sent afterwards still counts
        // as unseen and completes the next wait.
        EXPECT_TRUE(rx.has_changed());
        EXPECT_TRUE(co_await rx.changed());
    });
}

TEST(WatchTest, ReceiversOnOtherThreadsReachTheFinalValue) {
    auto [tx, rx] = watch_channel<int>(0);
    std::vector<std::thread> readers;
    std::atomic<int> finished{0};
    for (int r = 0; r < 3; ++r) {
        // Each thread owns a copy of the receiver, made here before any value is sent.
        readers.emplace_back([&, rx = rx]() mutable {
            testing::run([&]() -> asio::awaitable<void> {
                // Readers may skip intermediate values, but 1000 has to be reported before the
                // close ends the loop.
                while (co_await rx.changed()) {
                }
                EXPECT_EQ(rx.get(), 1000);
                ++finished;
            });
        });
    }
    { auto gone = std::move(rx); }
    for (int i = 1; i <= 1000; ++i) {
        tx.send(i);
    }
    { auto gone = std::move(tx); }
    // The sender is already gone, otherwise the readers would wait until their deadline. Joining
    // also keeps finished alive while they use it.
    for (auto& t : readers) {
        t.join();
    }
    EXPECT_EQ(finished, 3);
}

}  // namespace
}  // namespace zenk::async
