/*
 * Checks how long a status message is displayed, as read from the options, and how a failed
 * command's error is worded in it.
 */
#include "commands/pane_inspection.hpp"

#include <gtest/gtest.h>

#include "zenk/core/options/option_store.hpp"
#include "views/status_messages.hpp"

namespace zenk::server {
namespace {

// An unset option gives 750 ms, and "0" is raised to 1 ms. The value is set globally but asked for
// by session, so the session has to inherit it.
TEST(PaneInspection, DisplayTimeReadsMillisecondsWithFallbacks) {
    const auto session = *proto::SessionName::make("s");
    struct Case {
        std::optional<std::string> value;
        std::int64_t millis;
    };
    // The store refuses values that are not numbers, so only numbers reach here.
    const Case cases[] = {{std::nullopt, 750}, {"0", 1}, {"1", 1}, {"2500", 2500}};
    // A new store for each case keeps one case's value out of the next.
    for (const Case& c : cases) {
        core::options::OptionStore options;
        if (c.value) {
            ASSERT_TRUE(options.set(proto::ScopeSelector{proto::ScopeSelector::Global{}}, proto::OptionName::DisplayTime,
                                    *c.value, proto::SetOptionMode::Replace));
        }
        EXPECT_EQ(status_message_display_time(options, session), std::chrono::milliseconds(c.millis))
            << c.value.value_or("(unset)");
    }
}

// Only the exact known texts get a capital letter: "no next window here" stays as it is, and a
// server error keeps its prefix even when its text matches.
TEST(PaneInspection, StatusTextOfAFailedCommand) {
    EXPECT_EQ(attached_status_message_for_error(proto::ZenkError::message("no next window")),
              "No next window");
    EXPECT_EQ(attached_status_message_for_error(proto::ZenkError::message("no space for new pane")),
              "No space for new pane");
    EXPECT_EQ(attached_status_message_for_error(proto::ZenkError::message("no next window here")),
              "no next window here");
    EXPECT_EQ(attached_status_message_for_error(proto::ZenkError::server("no next window")),
              "server error: no next window");
}

}  // namespace
}  // namespace zenk::server
