/*
 * Checks the target helpers that need no server: reading an index, rewording lookup errors and
 * filling in a new session's size.
 */
#include "zenk/cli/target_resolution.hpp"

#include <gtest/gtest.h>

#include "zenk/cli/session_commands.hpp"

namespace zenk::cli::target_resolution {
namespace {

TEST(ParseIndex, DigitsWithAnOptionalPlus) {
    EXPECT_EQ(parse_index("+7"), 7u);
    // 4294967295 is 2^32 - 1, the largest 32-bit unsigned value; one more is refused rather than
    // wrapped to 0.
    EXPECT_EQ(parse_index("4294967295"), 4294967295u);
    EXPECT_FALSE(parse_index("4294967296"));
    EXPECT_FALSE(parse_index("+"));
    EXPECT_FALSE(parse_index(""));
    EXPECT_FALSE(parse_index("-1"));
}

TEST(LookupErrors, SessionLookupTextIsReshapedOtherFailuresKept) {
    EXPECT_EQ(normalize_session_lookup_error(ExitFailure::error("can't find session: dev"), "session not found: {}").message,
              "session not found: dev");
    // Whatever stands before the known phrase is dropped: "x: " is gone and only "dev" fills the
    // placeholder.
    EXPECT_EQ(normalize_session_lookup_error(ExitFailure::error("x: can't find session: dev"), "can't find session: {}")
                  .message,
              "can't find session: dev");
    const auto other = ExitFailure::error("no server running on /tmp/x");
    EXPECT_EQ(normalize_session_lookup_error(other, "session not found: {}"), other);
    // The trailing colon is cut, so both spellings name the same client.
    EXPECT_EQ(display_panes_client_target_error("main:").message, "can't find client: main");
    EXPECT_EQ(display_panes_client_target_error("main").message, "can't find client: main");
}

TEST(NewSessionSize, WidthDefaultsTo80AndHeightTo24) {
    EXPECT_EQ(new_session_size(100, std::nullopt), (TerminalSize{100, 24}));
    EXPECT_EQ(new_session_size(std::nullopt, 40), (TerminalSize{80, 40}));
    // A default only completes a size given in part; with neither side given there is no size, not
    // 80 by 24.
    EXPECT_EQ(new_session_size(std::nullopt, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace zenk::cli::target_resolution
