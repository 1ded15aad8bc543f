/*
 * Checks the channel that carries a pane's output to its readers: how chunks are numbered, what a
 * reader gets when the retained output has moved past it, how chunks of another generation are
 * refused, and how a waiting coroutine is woken. Except in the last test, sending and receiving
 * happen on one thread with non-blocking calls, so the expected sequence numbers are exact. Each
 * test makes its own channel, whose numbering begins at 0.
 */
#include "panes/pane_output.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "../run_async.hpp"
#include "panes/pane_output_wait.hpp"

namespace zenk::server {
namespace {

using core::events::OutputEvent;
using core::events::OutputGap;

std::vector<std::uint8_t> pane_output_bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::uint64_t chunk_sequence(const std::optional<PaneOutputItem>& item) {
    EXPECT_TRUE(item && std::holds_alternative<OutputEvent>(*item));
    return std::get<OutputEvent>(*item).sequence;
}

TEST(PaneOutputChannel, FreshChannelSubscriptionsBothSeeFirstChunk) {
    auto sender = pane_output_channel();
    auto from_now = sender.subscribe();
    auto from_oldest = sender.subscribe_from_oldest();
    // Nothing has been sent yet, so the oldest retained position and the next one to be written
    // are the same.
    EXPECT_EQ(from_now.cursor(), from_oldest.cursor());
    // The result is the sequence the chunk was given. Passing nullopt names no generation, so the
    // chunk is taken whatever generation is current.
    EXPECT_EQ(sender.send_for_generation(std::nullopt, pane_output_bytes("hi")), 0u);
    EXPECT_EQ(chunk_sequence(from_now.try_recv()), 0u);
    EXPECT_EQ(chunk_sequence(from_oldest.try_recv()), 0u);
    EXPECT_FALSE(from_now.try_recv());
}

TEST(PaneOutputChannel, SlowReaderGetsOneGapThenContinues) {
    auto sender = pane_output_channel();
    auto slow = sender.subscribe();
    // The chunks get the sequences 0 to 1499. The late subscriber starts at 476, which means that
    // the last 1500 - 476 = 1024 chunks are retained.
    for (int i = 0; i < 1500; ++i) sender.send_for_generation(std::nullopt, pane_output_bytes("x"));

    auto late = sender.subscribe_from_oldest();
    EXPECT_EQ(chunk_sequence(late.try_recv()), 476u);

    // The gap comes back alone although ten items were asked for and newer chunks are waiting. It
    // covers 0 to 475, so 476 events are missed, and the next batch goes on at resume_sequence.
    auto batch = slow.try_recv_batch(10);
    ASSERT_EQ(batch.size(), 1u);
    const auto& gap = std::get<OutputGap>(batch[0]);
    EXPECT_EQ(gap.expected_sequence, 0u);
    EXPECT_EQ(gap.resume_sequence, 476u);
    EXPECT_EQ(gap.missed_events, 476u);
    EXPECT_EQ(gap.newest_sequence, 1499u);
    EXPECT_FALSE(gap.recent.bytes.empty());
    auto next = slow.try_recv_batch(10);
    ASSERT_EQ(next.size(), 10u);
    EXPECT_EQ(std::get<OutputEvent>(next[0]).sequence, 476u);
}

TEST(PaneOutputChannel, OtherGenerationIsDroppedWithoutSequence) {
    auto sender = pane_output_channel();
    sender.set_generation(4);
    auto reader = sender.subscribe();
    // A refused chunk returns nullopt and uses up no number: next_sequence stays 0, so readers
    // don't see a gap where it was dropped.
    EXPECT_EQ(sender.send_for_generation(3, pane_output_bytes("old")), std::nullopt);
    EXPECT_EQ(sender.next_sequence(), 0u);
    EXPECT_FALSE(reader.try_recv());
    EXPECT_EQ(sender.send_for_generation(4, pane_output_bytes("new")), 0u);
    EXPECT_EQ(sender.send_for_generation(std::nullopt, pane_output_bytes("any")), 1u);
}

TEST(PaneOutputChannel, OversizedChunkIsDeliveredWhole) {
    auto sender = pane_output_channel();
    auto reader = sender.subscribe();
    // Ten bytes more than the recent capacity, so a channel that cut chunks to that limit would
    // fail the size check.
    std::vector<std::uint8_t> big(core::events::OutputRing::kPaneRecentCapacity + 10, 'a');
    sender.send_for_generation(std::nullopt, big);
    auto item = reader.try_recv();
    ASSERT_TRUE(item);
    EXPECT_EQ(std::get<OutputEvent>(*item).bytes->size(), big.size());
}

TEST(PaneOutputChannel, ClearRetainedGivesLaggingReaderAnEmptyGap) {
    auto sender = pane_output_channel();
    auto up_to_date = sender.subscribe();
    auto lagging = sender.subscribe();
    sender.send_for_generation(std::nullopt, pane_output_bytes("a"));
    sender.send_for_generation(std::nullopt, pane_output_bytes("b"));
    // Moves this reader's cursor to 2 before the clearing, while the other stays at 0. Only the
    // one that is behind has missed anything.
    up_to_date.try_recv_batch(2);
    sender.clear_retained();

    EXPECT_FALSE(up_to_date.try_recv());
    auto item = lagging.try_recv();
    ASSERT_TRUE(item && std::holds_alternative<OutputGap>(*item));
    EXPECT_EQ(std::get<OutputGap>(*item).missed_events, 2u);
    EXPECT_TRUE(std::get<OutputGap>(*item).recent.bytes.empty());
    // Clearing drops the bytes but doesn't restart the numbering: the oldest position is now the
    // next one to be written.
    EXPECT_EQ(sender.subscribe_from_oldest().cursor().next_sequence, 2u);
}

TEST(PaneOutputChannel, EndMarkThenNextGenerationInSameReader) {
    auto sender = pane_output_channel();
    sender.set_generation(1);
    auto reader = sender.subscribe();
    sender.send_for_generation(1, pane_output_bytes("a"));
    // An empty chunk isn't skipped. It takes sequence 1 and arrives as an event without bytes,
    // which readers see as the end mark of generation 1.
    sender.send_for_generation(1, {});
    sender.set_generation(2);
    // Generation 2 is current by now, so this is dropped and "b" follows the end mark directly as
    // the third item.
    sender.send_for_generation(1, pane_output_bytes("stale"));
    sender.send_for_generation(2, pane_output_bytes("b"));
    auto items = reader.try_recv_batch(10);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_TRUE(std::get<OutputEvent>(items[1]).bytes->empty());
    EXPECT_EQ(std::get<OutputEvent>(items[1]).sequence, 1u);
    EXPECT_EQ(std::get<OutputEvent>(items[2]).view()[0], 'b');
}

// Takes the receiver by value, so the coroutine frame owns it for as long as the receive is
// suspended.
boost::asio::awaitable<std::uint64_t> receive_one(PaneOutputReceiver receiver) {
    auto item = co_await recv_pane_output(receiver);
    co_return std::get<OutputEvent>(item).sequence;
}

TEST(PaneOutputChannel, RecvWakesOnChunkFromAnotherThread) {
    auto sender = pane_output_channel();
    auto reader = sender.subscribe();
    // The lambda copies the sender, and the copy feeds the same channel as the original. The sleep
    // gives the coroutine time to start waiting before the chunk comes.
    std::thread producer([sender] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        sender.send_for_generation(std::nullopt, pane_output_bytes("late"));
    });
    EXPECT_EQ(testing::run_async(receive_one(std::move(reader))), 0u);
    // A thread that is still joinable when destroyed ends the whole process, so it is joined
    // before the test returns.
    producer.join();
}

}  // namespace
}  // namespace zenk::server
