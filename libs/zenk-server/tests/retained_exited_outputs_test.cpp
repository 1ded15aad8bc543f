/*
 * Checks a store that keeps the output channel of an exited pane for a limited time and finds it
 * either by pane target or by pane key. Each test hands the store its own instants, so expiry is
 * plain arithmetic on one fixed start and nothing sleeps. Lookups, the watcher's cleanup and
 * clearing are then compared at offsets around the deadlines.
 */
#include "sdk/retained_exited_outputs.hpp"
#include "session_names.hpp"

#include <gtest/gtest.h>

namespace zenk::server {
namespace {

using namespace std::chrono_literals;
using core::events::MonotonicInstant;

using session_names::sname;
const MonotonicInstant retained_t0 = MonotonicInstant{} + 1000s;
const proto::PaneTarget retained_target{sname("work"), 1, 0};
const RetainedPaneKey first_key{sname("work"), proto::PaneId{3}};
const RetainedPaneKey second_key{sname("work"), proto::PaneId{4}};

TEST(RetainedExitedPaneOutputs, KeptForTheRetentionThenGone) {
    RetainedExitedPaneOutputs outputs;
    auto channel = pane_output_channel();
    outputs.insert(retained_target, first_key, channel, retained_t0, kExitedPaneOutputRetention);
    auto found = outputs.get(retained_target, retained_t0 + 1s);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->key, first_key);
    EXPECT_TRUE(found->output == channel);
    // Found at 4999ms and gone at 5s: together these pin kExitedPaneOutputRetention to five
    // seconds, so a new retention needs new offsets here.
    EXPECT_TRUE(outputs.get_by_pane(first_key, retained_t0 + 4999ms));
    EXPECT_FALSE(outputs.get(retained_target, retained_t0 + 5s));  // the deadline itself is expired
    EXPECT_FALSE(outputs.any_retained());
}

TEST(RetainedExitedPaneOutputs, ANewerPaneTakesTheTargetTheOlderStaysFindableByPane) {
    RetainedExitedPaneOutputs outputs;
    outputs.insert(retained_target, first_key, pane_output_channel(), retained_t0, 5s);
    // Same target, later deadline: the first pane runs out at 5s, this one at 2s + 5s = 7s.
    outputs.insert(retained_target, second_key, pane_output_channel(), retained_t0 + 2s, 5s);
    EXPECT_EQ(outputs.get(retained_target, retained_t0 + 3s)->key, second_key);
    EXPECT_EQ(outputs.get_by_pane(first_key, retained_t0 + 3s)->key, first_key);

    // The older pane's watcher leaves the retained_target to the newer pane.
    outputs.cleanup_pane_if_expired(first_key, retained_t0 + 5s);
    EXPECT_FALSE(outputs.get_by_pane(first_key, retained_t0 + 5s));
    EXPECT_EQ(outputs.get(retained_target, retained_t0 + 5s)->key, second_key);
    // A watcher that runs early changes nothing.
    outputs.cleanup_pane_if_expired(second_key, retained_t0 + 6s);
    EXPECT_TRUE(outputs.get_by_pane(second_key, retained_t0 + 6s));
    // A size of zero shows that cleanup erases the entry and does not merely hide it from lookups.
    outputs.cleanup_pane_if_expired(second_key, retained_t0 + 7s);
    EXPECT_EQ(outputs.size(), 0u);
    EXPECT_FALSE(outputs.any_retained());
}

TEST(RetainedExitedPaneOutputs, ClearDropsEverything) {
    RetainedExitedPaneOutputs outputs;
    outputs.insert(retained_target, first_key, pane_output_channel(), retained_t0, 5s);
    outputs.clear();
    // Looked up at the insert instant, with the full five seconds left, so only clear can explain
    // the miss.
    EXPECT_FALSE(outputs.get_by_pane(first_key, retained_t0));
    EXPECT_FALSE(outputs.any_retained());
}

}  // namespace
}  // namespace zenk::server
