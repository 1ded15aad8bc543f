/*
 * Exercises a broadcast channel in which each receiver reads the stream at its own pace, from a
 * window of fixed size. The first tests use send and try_recv on one thread, so each outcome is
 * exact: a value, Empty, or Lagged with a count. Later ones wait through recv or async_recv, and
 * the last two let a writer thread race its readers. Readers see Closed once the last sender is
 * destroyed and they have drained what is left, so the writer threads own their sender.
 */
#include "zenk/async/broadcast.hpp"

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
using Kind = BroadcastError::Kind;

TEST(BroadcastTest, EveryReceiverGetsEveryValueSentAfterItSubscribed) {
    auto tx = broadcast_channel<int>(8);
    EXPECT_EQ(tx.send(0), 0u);  // nobody listens: dropped
    auto a = tx.subscribe();
    ASSERT_EQ(tx.send(1), 1u);
    auto b = tx.subscribe();
    // send returns how many receivers the value is for: now a and b. Since b joined after 1 was
    // sent, its first value is 2.
    ASSERT_EQ(tx.send(2), 2u);
    EXPECT_EQ(a.try_recv().value(), 1);
    EXPECT_EQ(a.try_recv().value(), 2);
    EXPECT_EQ(a.try_recv().error().kind, Kind::Empty);
    EXPECT_EQ(b.try_recv().value(), 2);
    EXPECT_EQ(b.try_recv().error().kind, Kind::Empty);
}

TEST(BroadcastTest, SlowReceiverIsToldHowManyItMissed) {
    auto tx = broadcast_channel<int>(4);
    auto rx = tx.subscribe();
    for (int i = 0; i < 10; ++i) {
        tx.send(i);
    }
    // Ten values went through a window of four, which now holds 6 to 9, so 0 to 5 are lost: six
    // missed. The report also moves the receiver on to the oldest value kept, 6.
    EXPECT_EQ(rx.try_recv().error(), (BroadcastError{Kind::Lagged, 6}));
    for (int i = 6; i < 10; ++i) {
        EXPECT_EQ(rx.try_recv().value(), i);
    }
    EXPECT_EQ(rx.try_recv().error().kind, Kind::Empty);
}

TEST(BroadcastTest, ClosedAfterTheLastSenderOnceDrained) {
    auto tx = broadcast_channel<int>(4);
    auto rx = tx.subscribe();
    auto tx2 = tx;
    tx.send(1);
    { auto gone = std::move(tx); }
    EXPECT_EQ(rx.try_recv().value(), 1);
    // Empty and not Closed, because the copy tx2 still keeps the channel open.
    EXPECT_EQ(rx.try_recv().error().kind, Kind::Empty);
    std::optional<BroadcastSender<int>> last(std::move(tx2));
    run([&]() -> asio::awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        // post does not run the lambda inside the call, so the coroutine can be waiting in recv
        // when the last sender goes. A direct reset would only test a channel closed beforehand.
        asio::post(ex, [&] { last.reset(); });
        auto r = co_await rx.recv();
        EXPECT_EQ(r.error().kind, Kind::Closed);
    });
}

TEST(BroadcastTest, WaitingReceiversAreWokenWithTheValue) {
    asio::io_context ctx;
    auto tx = broadcast_channel<std::string>(4);
    auto a = tx.subscribe();
    auto b = tx.subscribe();
    std::vector<std::string> got;
    auto keep = [&](error_code ec, BroadcastResult<std::string> r) {
        EXPECT_FALSE(ec);
        got.push_back(r.value());
    };
    a.async_recv(asio::bind_executor(ctx, keep));
    b.async_recv(asio::bind_executor(ctx, keep));
    // Both receives were started before the send, so the value has to reach receivers that already
    // wait.
    ctx.poll();
    tx.send("event");
    testing::drain(ctx);
    EXPECT_EQ(got, (std::vector<std::string>{"event", "event"}));
}

TEST(BroadcastTest, CancelledReceiveTakesNothing) {
    auto tx = broadcast_channel<int>(4);
    auto rx = tx.subscribe();
    run([&]() -> asio::awaitable<void> {
        auto ex = co_await asio::this_coro::executor;
        asio::steady_timer timer(ex, std::chrono::milliseconds(1));
        auto [order, recv_ec, result, timer_ec] =
            co_await asio::experimental::make_parallel_group(rx.async_recv(ex, asio::deferred), timer.async_wait(asio::deferred))
                .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
        // Index 1 is the timer, the second operation of the group: it finished first and the
        // receive was cancelled.
        EXPECT_EQ(order[0], 1u);
        EXPECT_EQ(recv_ec, asio::error::operation_aborted);
        tx.send(7);
        // Had the cancelled receive stayed registered or moved the position, 7 would be lost here.
        EXPECT_EQ((co_await rx.recv()).value(), 7);
    });
}

TEST(BroadcastTest, ReceiversOnSeveralThreadsSeeEveryValueOrALag) {
    // With a window as large as the stream no receiver may lag; each must see
    // every value in order.
    static constexpr int count = 3000;
    auto tx = broadcast_channel<int>(count);
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        // The capture is evaluated on this thread, before the writer exists, so each reader is
        // subscribed in time for value 0.
        readers.emplace_back([rx = tx.subscribe()]() mutable {
            testing::run([&]() -> asio::awaitable<void> {
                int expected = 0;
                for (;;) {
                    auto item = co_await rx.recv();
                    if (!item) {
                        EXPECT_EQ(item.error().kind, Kind::Closed);
                        break;
                    }
                    EXPECT_EQ(*item, expected++);
                }
                EXPECT_EQ(expected, count);
            });
        });
    }
    // The thread owns the only sender, so its end closes the channel and lets the readers leave
    // their loops.
    std::thread writer([tx = std::move(tx)] {
        for (int i = 0; i < count; ++i) {
            tx.send(i);
        }
    });
    writer.join();
    for (auto& t : readers) {
        t.join();
    }
}

TEST(BroadcastTest, LagCountsAddUpUnderConcurrentSending) {
    // A small window and a fast writer: received values plus reported misses
    // account for every value, and values stay in order.
    constexpr int count = 5000;
    auto tx = broadcast_channel<int>(8);
    auto rx = tx.subscribe();
    std::thread writer([tx = std::move(tx)] {
        for (int i = 0; i < count; ++i) {
            tx.send(i);
        }
    });
    // Values received plus values missed. Getting 0 and 1, then a lag of 10, gives 12, and the
    // next value is 12.
    std::uint64_t accounted = 0;
    int last = -1;
    run([&]() -> asio::awaitable<void> {
        for (;;) {
            auto item = co_await rx.recv();
            if (item) {
                // Greater, not the direct successor, since a lag skips values.
                EXPECT_GT(*item, last);
                last = *item;
                ++accounted;
            } else if (item.error().kind == Kind::Lagged) {
                accounted += item.error().missed;
            } else {
                break;
            }
        }
    });
    writer.join();
    EXPECT_EQ(accounted, static_cast<std::uint64_t>(count));
    // Nothing is sent after the final value to push it out of the window, so it arrives however
    // far the reader fell behind.
    EXPECT_EQ(last, count - 1);
}

}  // namespace
}  // namespace zenk::async
