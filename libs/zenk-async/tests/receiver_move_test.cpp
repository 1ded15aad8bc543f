// Watch and broadcast receivers moved while a wait of theirs is pending: the
// wait follows the receiver to its new place (its position is updated
// there), and the moved-from object is left with nothing to release.
#include <memory>
#include <optional>
#include <utility>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "test_support.hpp"
#include "zenk/async/broadcast.hpp"
#include "zenk/async/watch.hpp"

namespace zenk::async {
namespace {

namespace asio = boost::asio;
using boost::system::error_code;

enum class MoveForm { Construct, Assign };

template <typename Receiver>
Receiver move_receiver(MoveForm form, Receiver& from, Receiver target) {
    if (form == MoveForm::Construct) {
        return Receiver(std::move(from));
    }
    target = std::move(from);
    return target;
}

class ReceiverMoveTest : public ::testing::TestWithParam<MoveForm> {};

TEST_P(ReceiverMoveTest, WatchWaitFollowsTheMovedReceiver) {
    asio::io_context ctx;
    auto [tx, first] = watch_channel<int>(0);
    auto rx = std::make_unique<WatchReceiver<int>>(std::move(first));
    std::optional<std::pair<error_code, bool>> outcome;
    rx->async_changed(asio::bind_executor(ctx, [&](error_code ec, bool changed) { outcome.emplace(ec, changed); }));
    WatchReceiver<int> moved = move_receiver(GetParam(), *rx, tx.subscribe());
    rx.reset();
    tx.send(1);
    testing::drain(ctx);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(outcome->first);
    EXPECT_TRUE(outcome->second);
    EXPECT_FALSE(moved.has_changed());  // the wait marked the new value seen
    EXPECT_EQ(tx.receiver_count(), 1u);
}

TEST_P(ReceiverMoveTest, BroadcastWaitFollowsTheMovedReceiver) {
    asio::io_context ctx;
    auto tx = broadcast_channel<int>(4);
    auto rx = std::make_unique<BroadcastReceiver<int>>(tx.subscribe());
    std::optional<BroadcastResult<int>> outcome;
    rx->async_recv(asio::bind_executor(ctx, [&](error_code ec, BroadcastResult<int> r) {
        EXPECT_FALSE(ec);
        outcome.emplace(std::move(r));
    }));
    BroadcastReceiver<int> moved = move_receiver(GetParam(), *rx, tx.subscribe());
    rx.reset();
    EXPECT_EQ(tx.send(1), 1u);
    testing::drain(ctx);
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(*outcome, 1);
    EXPECT_EQ(moved.try_recv().error().kind, BroadcastError::Kind::Empty);  // 1 was taken by the wait
    tx.send(2);
    EXPECT_EQ(moved.try_recv(), 2);
}

INSTANTIATE_TEST_SUITE_P(MoveForms, ReceiverMoveTest, ::testing::Values(MoveForm::Construct, MoveForm::Assign));

}  // namespace
}  // namespace zenk::async
