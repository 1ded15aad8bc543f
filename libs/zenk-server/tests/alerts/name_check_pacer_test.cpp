// A pane's output works its window's name out at once when what the name
// follows moved or the last check is old, and otherwise owes exactly one
// check, due an interval after the last one; while that check is owed,
// output changes nothing.
#include "window_names/name_check_pacer.hpp"

#include <gtest/gtest.h>

namespace zenk::server::alerts {
namespace {

using Clock = NameCheckPacer::Clock;
constexpr auto kInterval = NameCheckPacer::kInterval;
constexpr NameInputs kShell{3, 7, 100};

TEST(NameCheckPacer, OutputSoonAfterACheckOwesOneCheckDueAnIntervalAfterIt) {
    NameCheckPacer pacer;
    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(pacer.on_output(start, kShell).check_now);
    pacer.checked(start, kShell);

    auto soon = pacer.on_output(start + kInterval / 4, kShell);
    EXPECT_FALSE(soon.check_now);
    EXPECT_EQ(soon.check_at, start + kInterval);
    EXPECT_TRUE(pacer.still_owed());
    // More output while the check is owed arranges no second one.
    auto again = pacer.on_output(start + kInterval / 2, kShell);
    EXPECT_FALSE(again.check_now);
    EXPECT_FALSE(again.check_at);

    pacer.checked(start + kInterval, kShell);
    EXPECT_FALSE(pacer.still_owed());
}

TEST(NameCheckPacer, ChecksAtOnceWhenWhatTheNameFollowsMovedOrTheCheckIsOld) {
    struct Case {
        const char* what;
        NameInputs inputs;
        Clock::duration after;
    };
    const Case cases[] = {
        {"another foreground process group", {3, 7, 101}, kInterval / 10},
        {"another active pane", {3, 8, 100}, kInterval / 10},
        {"another window", {4, 7, 100}, kInterval / 10},
        {"the last check an interval old", kShell, kInterval},
    };
    for (const Case& c : cases) {
        NameCheckPacer pacer;
        const Clock::time_point start = Clock::now();
        pacer.checked(start, kShell);
        // Owed already: a move still has the name worked out now.
        ASSERT_FALSE(pacer.on_output(start + kInterval / 20, kShell).check_now);
        auto decision = pacer.on_output(start + c.after, c.inputs);
        EXPECT_TRUE(decision.check_now) << c.what;
        EXPECT_FALSE(decision.check_at) << c.what;
    }
}

TEST(NameCheckPacer, OutputWhileACheckIsOwedChangesNothingUntilTheLastCheckIsOld) {
    NameCheckPacer pacer;
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(pacer.output_changes_nothing(start)) << "never checked";
    pacer.checked(start, kShell);
    EXPECT_FALSE(pacer.output_changes_nothing(start + kInterval / 10)) << "nothing owed: the output may owe a check";
    ASSERT_TRUE(pacer.on_output(start + kInterval / 10, kShell).check_at);
    EXPECT_TRUE(pacer.output_changes_nothing(start + kInterval / 2));
    // An owed check that never came (its window went) holds nothing up
    // once the last check is an interval old.
    EXPECT_FALSE(pacer.output_changes_nothing(start + kInterval));
    pacer.checked(start + kInterval / 2, kShell);
    EXPECT_FALSE(pacer.output_changes_nothing(start + kInterval / 2)) << "the owed check was made";
}

}  // namespace
}  // namespace zenk::server::alerts
