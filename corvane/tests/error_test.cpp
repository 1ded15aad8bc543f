/*
 * Pins the text an Error prints: its own message first, then its causes from the outermost to the
 * innermost, each context() call putting a new message in front of the earlier ones.
 */
#include "corvane/error.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(ErrorReport, WithoutCausesIsOneLine) {
    EXPECT_EQ(Error("runner handle not found in this workspace").report(),
              "Error: runner handle not found in this workspace\n");
}

TEST(ErrorReport, OneCauseIsIndentedFourColumns) {
    Error e = Error("permission denied (os error 13)").context("cannot open the journal");
    EXPECT_EQ(e.report(), "Error: cannot open the journal\n\nCaused by:\n    permission denied (os error 13)\n");
}

TEST(ErrorReport, SeveralCausesAreNumberedInnermostLast) {
    Error e = Error("inner").context("middle").context("outer");
    EXPECT_EQ(e.report(), "Error: outer\n\nCaused by:\n    0: middle\n    1: inner\n");
}

TEST(ErrorReport, MultiLineCausesKeepTheirColumn) {
    Error single = Error("line one\nline two").context("outer");
    EXPECT_EQ(single.report(), "Error: outer\n\nCaused by:\n    line one\n    line two\n");
    // The prefix "    0: " is seven columns wide, so the second line of cause 0 gets seven spaces
    // and lines up under "first".
    Error several = Error("inner").context("first\nsecond").context("outer");
    EXPECT_EQ(several.report(), "Error: outer\n\nCaused by:\n    0: first\n       second\n    1: inner\n");
}

TEST(ErrorChain, JoinsMessagesForMatching) {
    Error e = Error("transport closed").context("zenk snapshot failed");
    EXPECT_EQ(e.message(), "zenk snapshot failed");
    // message() is only the outermost text; causes() leaves it out, so one context() call gives
    // one cause.
    ASSERT_EQ(e.causes().size(), 1u);
    EXPECT_EQ(e.chain_text(), "zenk snapshot failed: transport closed");
}

}  // namespace
}  // namespace corvane
