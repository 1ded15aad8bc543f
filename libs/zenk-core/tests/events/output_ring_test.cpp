/*
 * Checks how OutputRing numbers, keeps and hands out chunks. Pushes get consecutive sequences, and
 * each reader polls with its own OutputCursor, which the poll moves on. If the wanted chunk is no
 * longer retained, the reader gets one OutputGap with the recent output and its cursor moves to
 * the oldest retained chunk, so the next poll can give events again. The recent buffer has a byte
 * limit of its own, and its boundaries tie byte offsets to sequences. Most rings here are small
 * enough to work out the expected numbers by hand.
 */
#include "zenk/core/events/output_ring.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "zenk/async/blocking_lock.hpp"

namespace zenk::core::events {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

std::string text_of(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

// Records a failure without stopping the test, then returns a default event. ASSERT macros cannot
// be used here because they return void from the enclosing function.
OutputEvent as_event(const std::optional<OutputCursorItem>& item) {
    if (!item || !std::holds_alternative<OutputEvent>(*item)) {
        ADD_FAILURE() << "expected an event";
        return {};
    }
    return std::get<OutputEvent>(*item);
}

// The gap counterpart of as_event. The poll in the argument has already moved the cursor by the
// time the kind is checked.
OutputGap as_gap(const std::optional<OutputCursorItem>& item) {
    if (!item || !std::holds_alternative<OutputGap>(*item)) {
        ADD_FAILURE() << "expected a gap";
        return {};
    }
    return std::get<OutputGap>(*item);
}

TEST(EventsOutputRing, NewRingHasNothingToRead) {
    OutputRing ring(4, 16);
    OutputCursor cursor = ring.cursor_from_oldest();
    EXPECT_EQ(cursor, (OutputCursor{0, 0}));
    EXPECT_FALSE(ring.poll_cursor(cursor).has_value());
    // A poll that finds nothing must leave the cursor as it was, so that the reader can simply
    // poll again.
    EXPECT_EQ(cursor, (OutputCursor{0, 0}));
}

TEST(EventsOutputRing, ZeroCapacitiesAreBrokenInvariants) {
    EXPECT_THROW(OutputRing(0, 1), std::logic_error);
    EXPECT_THROW(OutputRing(1, 0), std::logic_error);
}

TEST(EventsOutputRing, ReadersFollowAtTheirOwnPace) {
    OutputRing ring(8, 64);
    OutputCursor fast = ring.cursor_from_oldest();
    // Copying a cursor makes a second, independent reader, because the reading position lives in
    // the cursor and not in the ring.
    OutputCursor slow = fast;
    for (int i = 0; i < 3; ++i) {
        ring.push(bytes_of("chunk" + std::to_string(i)));
        EXPECT_EQ(text_of(as_event(ring.poll_cursor(fast)).view()), "chunk" + std::to_string(i));
    }
    for (std::uint64_t i = 0; i < 3; ++i) EXPECT_EQ(as_event(ring.poll_cursor(slow)).sequence, i);
    EXPECT_FALSE(ring.poll_cursor(slow).has_value());
    EXPECT_FALSE(ring.poll_cursor(fast).has_value());
}

TEST(EventsOutputRing, ReadersShareOneBufferPerChunk) {
    OutputRing ring(4, 64);
    OutputCursor a, b;
    const OutputEvent pushed = ring.push(bytes_of("shared"));
    const OutputEvent first = as_event(ring.poll_cursor(a));
    const OutputEvent second = as_event(ring.poll_cursor(b));
    // Equal pointers show that the push result and both readers share one buffer.
    EXPECT_EQ(first.bytes.get(), pushed.bytes.get());
    EXPECT_EQ(second.bytes.get(), pushed.bytes.get());
    // A chunk a reader holds outlives its eviction from the ring.
    for (int i = 0; i < 8; ++i) ring.push(bytes_of("x"));
    EXPECT_EQ(text_of(first.view()), "shared");
}

TEST(EventsOutputRing, FullRingGivesALaggingReaderOneGap) {
    OutputRing ring(1024, 1048576);
    OutputCursor cursor = ring.cursor_from_oldest();
    // The inclusive bound makes 1025 pushes, sequences 0 to 1024, so just sequence 0 falls out of
    // the 1024 retained.
    for (int i = 0; i <= 1024; ++i) ring.push(bytes_of("c"));
    const OutputGap gap = as_gap(ring.poll_cursor(cursor));
    EXPECT_EQ(gap.expected_sequence, 0u);
    EXPECT_EQ(gap.resume_sequence, 1u);
    EXPECT_EQ(gap.missed_events, 1u);
    EXPECT_EQ(gap.newest_sequence, 1024u);
    // The recent buffer still holds the evicted chunk's byte, since its limit is 1048576 bytes and
    // not a number of chunks.
    EXPECT_EQ(gap.recent.bytes.size(), 1025u);
    // The cursor now wants sequence 1 and carries a running total of one missed event.
    EXPECT_EQ(cursor, (OutputCursor{1, 1}));
    EXPECT_EQ(as_event(ring.poll_cursor(cursor)).sequence, 1u);
}

TEST(EventsOutputRing, CursorFromNextSequenceReadsOnlyNewChunks) {
    OutputRing ring(16, 64);
    for (int i = 0; i < 10; ++i) ring.push(bytes_of("old"));
    // Starting at the next sequence skips the ten retained chunks without reporting them as
    // missed.
    OutputCursor cursor{ring.next_sequence(), 0};
    EXPECT_FALSE(ring.poll_cursor(cursor).has_value());
    ring.push(bytes_of("new"));
    const OutputEvent event = as_event(ring.poll_cursor(cursor));
    EXPECT_EQ(event.sequence, 10u);
    EXPECT_EQ(text_of(event.view()), "new");
}

TEST(EventsOutputRing, RecentBufferCutsTheOldestRecordToTheBudget) {
    OutputRing ring(16, 10);
    ring.push(bytes_of("abcdef"));
    ring.push(bytes_of("ghijkl"));
    // Twelve bytes against a budget of 10 cut "ab" from sequence 0. Its other four bytes stay,
    // which puts sequence 1 at offset 4.
    EXPECT_EQ(ring.recent_len(), 10u);
    const RecentOutputSnapshot snapshot = ring.recent_snapshot();
    EXPECT_EQ(text_of(snapshot.bytes), "cdefghijkl");
    EXPECT_EQ(snapshot.boundaries,
              (std::vector<RecentOutputBoundary>{{0, 0, false}, {1, 4, true}}));
    EXPECT_EQ(snapshot.oldest_sequence, 0u);
    EXPECT_EQ(snapshot.newest_sequence, 1u);
    EXPECT_EQ(text_of(snapshot.bytes_from_sequence(1)), "ghijkl");
    // Asking from a record that was cut gives what is left of it, without any sign of the loss;
    // starts_at_event_start is what tells.
    EXPECT_EQ(text_of(snapshot.bytes_from_sequence(0)), "cdefghijkl");
    EXPECT_TRUE(snapshot.bytes_from_sequence(2).empty());
    EXPECT_FALSE(snapshot.starts_at_event_start(0));
    EXPECT_TRUE(snapshot.starts_at_event_start(1));
    // A sequence that is not in the snapshot also answers false, so false alone does not mean that
    // a record was cut.
    EXPECT_FALSE(snapshot.starts_at_event_start(7));
    EXPECT_EQ(snapshot.oldest_sequence_at_or_after(0), 0u);
    EXPECT_EQ(snapshot.oldest_sequence_at_or_after(2), std::nullopt);
}

TEST(EventsOutputRing, RecentBufferDropsWholeRecordsBeforeCutting) {
    OutputRing ring(16, 10);
    ring.push(bytes_of("ab"));
    ring.push(bytes_of("cd"));
    ring.push(bytes_of("efghijklm"));  // 13 bytes in all: "ab" goes, "cd" loses "c"
    const RecentOutputSnapshot snapshot = ring.recent_snapshot();
    EXPECT_EQ(text_of(snapshot.bytes), "defghijklm");
    // Sequence 0 has no boundary left. Only "d" remains of sequence 1, so sequence 2 begins at
    // offset 1.
    EXPECT_EQ(snapshot.boundaries,
              (std::vector<RecentOutputBoundary>{{1, 0, false}, {2, 1, true}}));
}

TEST(EventsOutputRing, ChunkAtOrOverTheBudgetReplacesTheRecentBuffer) {
    struct Case {
        std::string chunk;
        std::string kept;
        bool at_start;
    };
    const Case cases[] = {
        {"0123456789", "0123456789", true},     // exactly the budget: whole chunk
        {"0123456789A", "123456789A", false},   // one over: its front is cut
    };
    for (const Case& c : cases) {
        OutputRing ring(4, 10);
        // This first chunk must vanish entirely, and it makes the chunk under test sequence 1.
        ring.push(bytes_of("xyz"));
        ring.push(bytes_of(c.chunk));
        const RecentOutputSnapshot snapshot = ring.recent_snapshot();
        EXPECT_EQ(text_of(snapshot.bytes), c.kept) << c.chunk;
        EXPECT_EQ(snapshot.boundaries, (std::vector<RecentOutputBoundary>{{1, 0, c.at_start}})) << c.chunk;
        EXPECT_EQ(ring.recent_len(), 10u);
    }
}

TEST(EventsOutputRing, EmptyChunkIsAnEventWithoutABoundary) {
    OutputRing ring(8, 64);
    OutputCursor cursor;
    ring.push(bytes_of("a"));
    ring.push(std::vector<std::uint8_t>{});
    ring.push(bytes_of("b"));
    EXPECT_EQ(as_event(ring.poll_cursor(cursor)).sequence, 0u);
    const OutputEvent empty = as_event(ring.poll_cursor(cursor));
    EXPECT_EQ(empty.sequence, 1u);
    EXPECT_TRUE(empty.view().empty());
    const RecentOutputSnapshot snapshot = ring.recent_snapshot();
    EXPECT_EQ(snapshot.boundaries.size(), 2u);
    // The empty chunk holds sequence 1 but adds no bytes, so a search from 1 lands on the next
    // record, sequence 2.
    EXPECT_EQ(snapshot.oldest_sequence_at_or_after(1), 2u);
    EXPECT_EQ(text_of(snapshot.bytes_from_sequence(1)), "b");
}

TEST(EventsOutputRing, BatchStopsWhenCaughtUpOrAfterAGap) {
    OutputRing ring(4, 64);
    OutputCursor cursor;
    for (int i = 0; i < 3; ++i) ring.push(bytes_of("x"));
    // The limit of 8 is a maximum: the batch ends early once the reader has caught up.
    EXPECT_EQ(ring.poll_cursor_batch(cursor, 8).size(), 3u);

    OutputCursor behind;
    for (int i = 0; i < 4; ++i) ring.push(bytes_of("y"));  // sequences 3..6; 0..2 evicted
    // The gap ends the batch although four chunks are readable and seven places are left. The next
    // batch starts at the resume sequence.
    const auto gap_batch = ring.poll_cursor_batch(behind, 8);
    ASSERT_EQ(gap_batch.size(), 1u);
    EXPECT_EQ(std::get<OutputGap>(gap_batch[0]).resume_sequence, 3u);
    const auto next = ring.poll_cursor_batch(behind, 2);
    ASSERT_EQ(next.size(), 2u);
    EXPECT_EQ(std::get<OutputEvent>(next[0]).sequence, 3u);
    EXPECT_EQ(std::get<OutputEvent>(next[1]).sequence, 4u);

    const OutputCursor before = behind;
    // A limit of zero does no work and leaves the cursor unchanged.
    EXPECT_TRUE(ring.poll_cursor_batch(behind, 0).empty());
    EXPECT_EQ(behind, before);
}

TEST(EventsOutputRing, ClearKeepsSequencesAndGivesAnEmptyGap) {
    OutputRing ring(64, 64);
    for (int i = 0; i < 50; ++i) ring.push(bytes_of("z"));
    ring.clear_retained();
    // Clearing empties the ring but does not restart numbering, so the oldest position is the next
    // sequence, 50.
    EXPECT_EQ(ring.cursor_from_oldest(), (OutputCursor{50, 0}));

    OutputCursor at40{40, 0};
    // The reader missed 40 to 49, ten events, even though a capacity of 64 had evicted nothing.
    // The newest sequence still names the last push, while the snapshot, now empty, has no
    // sequences at all.
    const OutputGap gap = as_gap(ring.poll_cursor(at40));
    EXPECT_EQ(gap.resume_sequence, 50u);
    EXPECT_EQ(gap.missed_events, 10u);
    EXPECT_EQ(gap.newest_sequence, 49u);
    EXPECT_FALSE(gap.recent.oldest_sequence.has_value());
    EXPECT_FALSE(gap.recent.newest_sequence.has_value());
    EXPECT_TRUE(gap.recent.bytes.empty());

    OutputCursor at50{50, 0};
    // A cursor already at 50 lost nothing to the clear, so it gets no gap.
    EXPECT_FALSE(ring.poll_cursor(at50).has_value());
    EXPECT_EQ(ring.push(bytes_of("again")).sequence, 50u);
}

TEST(EventsOutputRing, MissedEventsAccumulateAndSaturate) {
    OutputRing ring(2, 64);
    // The total starts one below the maximum. A ring of 2 keeps sequences 3 and 4 of the five
    // pushes, so three are missed. Adding 3 would wrap round to 1, and the total stops at the
    // maximum instead.
    OutputCursor cursor{0, std::numeric_limits<std::uint64_t>::max() - 1};
    for (int i = 0; i < 5; ++i) ring.push(bytes_of("m"));
    // The gap reports just the events lost this time; the running total is in the cursor.
    EXPECT_EQ(as_gap(ring.poll_cursor(cursor)).missed_events, 3u);
    EXPECT_EQ(cursor.missed_events, std::numeric_limits<std::uint64_t>::max());
}

TEST(EventsOutputRing, GuardedRingRunsCallsUnderItsLock) {
    zenk::async::Guarded<OutputRing> ring(4, 64);
    const std::uint64_t sequence = ring.with([](OutputRing& r) { return r.push(bytes_of("g")).sequence; });
    OutputCursor cursor;
    // Polling needs only a const ring, because the cursor it changes belongs to the caller.
    const auto item = ring.with([&](const OutputRing& r) { return r.poll_cursor(cursor); });
    EXPECT_EQ(as_event(item).sequence, sequence);
}

}  // namespace
}  // namespace zenk::core::events
