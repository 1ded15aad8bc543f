#include "zenk/server/retained_exited_outputs.hpp"
#include "session_names.hpp"

#include <gtest/gtest.h>

namespace zenk::server {
namespace {

using namespace std::chrono_literals;
using core::events::MonotonicInstant;

using session_names::sname;
const MonotonicInstant t0 = MonotonicInstant{} + 1000s;
const proto::PaneTarget target{sname("work"), 1, 0};
const RetainedPaneKey first{sname("work"), proto::PaneId{3}};
const RetainedPaneKey second{sname("work"), proto::PaneId{4}};

TEST(RetainedExitedPaneOutputs, KeptForTheRetentionThenGone) {
    RetainedExitedPaneOutputs outputs;
    auto channel = pane_output_channel();
    outputs.insert(target, first, channel, t0, kExitedPaneOutputRetention);
    auto found = outputs.get(target, t0 + 1s);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->key, first);
    EXPECT_TRUE(found->output == channel);
    EXPECT_TRUE(outputs.get_by_pane(first, t0 + 4999ms));
    EXPECT_FALSE(outputs.get(target, t0 + 5s));  // the deadline itself is expired
    EXPECT_FALSE(outputs.any_retained());
}

TEST(RetainedExitedPaneOutputs, ANewerPaneTakesTheTargetTheOlderStaysFindableByPane) {
    RetainedExitedPaneOutputs outputs;
    outputs.insert(target, first, pane_output_channel(), t0, 5s);
    outputs.insert(target, second, pane_output_channel(), t0 + 2s, 5s);
    EXPECT_EQ(outputs.get(target, t0 + 3s)->key, second);
    EXPECT_EQ(outputs.get_by_pane(first, t0 + 3s)->key, first);

    // The older pane's watcher leaves the target to the newer pane.
    outputs.cleanup_pane_if_expired(first, t0 + 5s);
    EXPECT_FALSE(outputs.get_by_pane(first, t0 + 5s));
    EXPECT_EQ(outputs.get(target, t0 + 5s)->key, second);
    // A watcher that runs early changes nothing.
    outputs.cleanup_pane_if_expired(second, t0 + 6s);
    EXPECT_TRUE(outputs.get_by_pane(second, t0 + 6s));
    outputs.cleanup_pane_if_expired(second, t0 + 7s);
    EXPECT_EQ(outputs.size(), 0u);
    EXPECT_FALSE(outputs.any_retained());
}

TEST(RetainedExitedPaneOutputs, ClearDropsEverything) {
    RetainedExitedPaneOutputs outputs;
    outputs.insert(target, first, pane_output_channel(), t0, 5s);
    outputs.clear();
    EXPECT_FALSE(outputs.get_by_pane(first, t0));
    EXPECT_FALSE(outputs.any_retained());
}

}  // namespace
}  // namespace zenk::server
