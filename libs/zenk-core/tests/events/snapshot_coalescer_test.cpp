/*
 * Checks how snapshots of a pane are thinned out to a maximum rate. observe compares the revision
 * and the instant with the last snapshot served for that pane, and answers whether the new one is
 * due; one that comes too early is kept as pending. Instants are passed in as arguments, so the
 * tests need no sleeping, and forget hands back the state that the checks look into.
 */
#include "zenk/core/events/snapshot_coalescer.hpp"

#include <gtest/gtest.h>

namespace zenk::core::events {
namespace {

using namespace std::chrono_literals;

const MonotonicInstant kT0{};

TEST(EventsSnapshotCoalescer, MinIntervalFollowsTheRate) {
    EXPECT_EQ(snapshot_min_interval(1), 1s);
    // One second is 1,000,000,000 ns; divided by 60 it is 16,666,666.67, and the fraction is cut
    // off.
    EXPECT_EQ(snapshot_min_interval(60), 16666666ns);
    // Rate zero has no quotient, so it maps to the longest duration there is.
    EXPECT_EQ(snapshot_min_interval(0), MonotonicDuration::max());
}

TEST(EventsSnapshotCoalescer, SixtyPerSecondCoalescesCloseSnapshots) {
    auto registry = PaneSnapshotCoalescerRegistry::with_default_rate();
    struct Step {
        std::chrono::milliseconds at;
        std::uint64_t revision;
        bool due;
        const char* why;
    };
    // The steps share one registry and must run in this order. The 17 ms step is measured from 0
    // ms, not from the refused snapshot at 10 ms, so 17 ms exceeds the 16.67 ms interval. At 100
    // ms enough time has passed, but revision 3 was already served.
    const Step steps[] = {
        {0ms, 1, true, "first snapshot of a pane is due"},
        {10ms, 2, false, "within 1/60 s of the last one: pending"},
        {17ms, 3, true, "interval passed"},
        {100ms, 3, false, "same revision as the last one served"},
    };
    for (const Step& step : steps) {
        const SnapshotDecision decision = registry.observe(7, step.revision, kT0 + step.at);
        EXPECT_EQ(decision.due, step.due) << step.why;
        EXPECT_EQ(decision.revision, step.revision) << step.why;
    }
}

TEST(EventsSnapshotCoalescer, PendingIsRecordedAndClearedBySameRevision) {
    auto registry = PaneSnapshotCoalescerRegistry::with_default_rate();
    registry.observe(1, 5, kT0);
    registry.observe(1, 6, kT0 + 1ms);
    registry.observe(1, 5, kT0 + 2ms);  // same as last: pending 6 stays (different revision)
    // forget removes the state and returns it, which lets the test read the pending and last
    // served snapshots.
    auto state = registry.forget(1);
    ASSERT_TRUE(state.has_value());
    ASSERT_TRUE(state->pending.has_value());
    EXPECT_EQ(state->pending->revision, 6u);
    EXPECT_EQ(state->rate, 60u);
    EXPECT_EQ(state->last_emitted->revision, 5u);
}

TEST(EventsSnapshotCoalescer, RateZeroServesOnlyTheFirstAndClockGoingBackIsZeroElapsed) {
    PaneSnapshotCoalescerRegistry zero(0);
    EXPECT_TRUE(zero.observe(1, 1, kT0).due);
    EXPECT_FALSE(zero.observe(1, 2, kT0 + 1000h).due);

    PaneSnapshotCoalescerRegistry one(1);
    EXPECT_TRUE(one.observe(1, 1, kT0 + 10s).due);
    EXPECT_FALSE(one.observe(1, 2, kT0).due);  // earlier instant: nothing elapsed
    // Exactly 1 s after the snapshot served at 10 s, so an interval that has just been reached is
    // enough. The refused call at the earlier instant did not move that reference point.
    EXPECT_TRUE(one.observe(1, 3, kT0 + 11s).due);
}

TEST(EventsSnapshotCoalescer, ForgetWithoutStateIsNothingAndPanesAreIndependent) {
    auto registry = PaneSnapshotCoalescerRegistry::with_default_rate();
    EXPECT_FALSE(registry.forget(3).has_value());
    EXPECT_TRUE(registry.observe(1, 1, kT0).due);
    EXPECT_TRUE(registry.observe(2, 1, kT0).due);
    ASSERT_TRUE(registry.forget(1).has_value());
    EXPECT_TRUE(registry.observe(1, 1, kT0).due);  // a forgotten pane starts afresh
}

}  // namespace
}  // namespace zenk::core::events
