/*
 * Checks the per-pane transcript: the order in which its lock may be taken with the output ring's,
 * its mode changes, its clearing after a dead exit and its line matching. It also covers the
 * escaping of pending bytes. Apart from the lock test, the cases drive a plain transcript
 * directly, feeding text to its terminal and inspecting the result.
 */
#include "panes/pane_transcript.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "panes/pane_output.hpp"

namespace zenk::server {
namespace {

// Turns a reported violation into an exception that the test can expect.
void throw_violation(std::string_view message) { throw std::runtime_error(std::string(message)); }

TEST(PaneTranscriptLocks, RingInsideTranscriptIsAllowedTheReverseIsReported) {
    if (!async::lock_checks_enabled) GTEST_SKIP() << "lock checks are off in this build";
    auto previous = async::set_lock_violation_handler(throw_violation);
    auto transcript = make_shared_pane_transcript(10, 20, 5);
    auto sender = pane_output_channel();
    // Sending takes the ring's lock while the transcript's is held, which is the permitted order.
    EXPECT_NO_THROW(transcript->with([&](PaneTranscript&) { return sender.send_for_generation(std::nullopt, {'a'}); }));

    // An integer with the ring's rank stands in for the ring, since the check goes by rank.
    async::Guarded<int> ring_ranked(0);
    ring_ranked.with_rank(async::LockRank::PaneOutputRing);
    EXPECT_THROW(ring_ranked.with([&](int&) { return transcript->with([](PaneTranscript&) { return 0; }); }),
                 std::runtime_error);
    // Restored so that later tests do not run with the throwing handler.
    async::set_lock_violation_handler(previous);
}

TEST(PaneTranscript, ModesAndTheDeadExitMark) {
    PaneTranscript transcript(100, 20, 5);
    EXPECT_TRUE(transcript.enter_mode_tree("tree-mode"));
    // Entering the mode that is already active reports no change; after another mode it counts as
    // a change again.
    EXPECT_FALSE(transcript.enter_mode_tree("tree-mode"));
    transcript.set_copy_mode_state(PaneCopyMode{nullptr, true});
    EXPECT_EQ(pane_mode_name(*transcript.mode), "view-mode");
    EXPECT_TRUE(transcript.enter_mode_tree("tree-mode"));
    // Each entry into clock mode returns a new number, even when that mode is already active.
    EXPECT_EQ(transcript.enter_clock_mode(), 1u);
    EXPECT_EQ(transcript.enter_clock_mode(), 2u);
    transcript.set_copy_mode_state(std::nullopt);
    EXPECT_FALSE(transcript.mode);

    EXPECT_FALSE(transcript.clear_for_dead_exit_if_marked());
    transcript.terminal.feed("first\r\nsecond\r\n");
    transcript.clear_on_dead_exit = true;
    transcript.enter_clock_mode();
    EXPECT_TRUE(transcript.clear_for_dead_exit_if_marked());
    EXPECT_FALSE(transcript.mode);
    EXPECT_TRUE(transcript.absolute_line_matches(0, "second"));
    EXPECT_FALSE(transcript.clear_for_dead_exit_if_marked());
}

TEST(PaneTranscript, SubmittedTextMatchesOnlyAtTheEndOfALine) {
    PaneTranscript transcript(100, 20, 5);
    transcript.terminal.feed("$ ls -l   \r\n$ ls -l | x");
    EXPECT_TRUE(transcript.absolute_line_matches(0, "ls -l"));
    EXPECT_FALSE(transcript.absolute_line_matches(1, "ls -l"));
    EXPECT_TRUE(transcript.absolute_line_matches(1, ""));
    EXPECT_FALSE(transcript.absolute_line_matches(99, ""));
}

TEST(PaneTranscript, PendingBytesEscapeControlsAndBackslashOnly) {
    // Escapes are three octal digits: ESC is 27, or 033, and the backslash is 92, or 134. DEL and
    // the two UTF-8 bytes pass through unchanged.
    EXPECT_EQ(escape_pending_bytes("\x1b[\\\x7f\xc3\xa9"), "\\033[\\134\x7f\xc3\xa9");
    // The explicit length is needed because a view built from the bare literal would stop at the
    // NUL and be empty.
    EXPECT_EQ(escape_pending_bytes(std::string_view("\0", 1)), "\\000");
    EXPECT_EQ(escape_pending_bytes(""), "");
}

}  // namespace
}  // namespace zenk::server
