/*
 * Feeds scripted output chunks to a detector that raises a caller-owned atomic flag once an
 * end-of-attach marker has passed, and checks the terminal helpers used around an attach. The
 * detector takes output through observe and carries a short tail from one call to the next, so a
 * marker cut by a read boundary is still found. The AttachTerminal tests use no detector: they
 * compare byte sequences and process id checks directly.
 */
#include "zenk/client/attach_stop_detector.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "zenk/client/raw_terminal.hpp"

namespace zenk::client {
namespace {

TEST(AttachStopDetector, FindsEachMarkerWholeOrSplitAcrossReads) {
    const struct {
        std::vector<std::string> chunks;
        bool stop;
        const char* why;
    } cases[] = {
        {{"abc\x1b[?1049l"}, true, "plain alternate-screen exit"},
        {{"x\x1b[?1049l\x1b[23;0;0t"}, true, "the needle of the terminal type"},
        {{"[detached (from session s)]"}, true, "detached message"},
        {{"[exited]\r\n"}, true, "exited message"},
        {{"[exited]"}, false, "exited needs its line end"},
        {{"[detached (from ", "session s)]"}, true, "marker split across two reads"},
        {{"\x1b[?10", "4", "9l"}, true, "marker split across three reads"},
        {{"[detached (from ", std::string(40, 'x'), "session "}, false, "the parts far apart"},
        {{"", "plain output"}, false, "nothing to see"},
    };
    for (const auto& c : cases) {
        // Flag and detector both keep state, so a pair shared between rows would carry a hit or a
        // leftover tail into the next one.
        std::atomic<bool> stop{false};
        AttachStopDetector detector(stop, "xterm-256color");
        for (const auto& chunk : c.chunks) detector.observe(chunk);
        EXPECT_EQ(stop.load(), c.stop) << c.why;
    }
}

TEST(AttachStopDetector, KeepsOnlyAShortTail) {
    std::atomic<bool> stop{false};
    AttachStopDetector detector(stop, "dumb");
    detector.observe(std::string(10000, 'a'));
    // One less than the 24 bytes of "[detached (from session ": if a read ends just before the
    // last of them, the 23 already seen are still held.
    EXPECT_EQ(detector.carry_size(), 23u);
    detector.observe("b");
    EXPECT_EQ(detector.carry_size(), 23u);
}

TEST(AttachTerminal, FallbackStopSequenceResetsModesThenLeavesTheAlternateScreen) {
    const std::string plain = terminal::fallback_attach_stop_sequence("dumb");
    EXPECT_EQ(plain.size(), 89u + 8u + 6u);  // the cursor shown again: 6 bytes
    EXPECT_TRUE(plain.starts_with("\x1b]112\x07\x1b[2 q\x1b[?1004l"));
    // The clear comes before the switch back, so it wipes the alternate screen and not the user's
    // main one.
    EXPECT_TRUE(plain.ends_with("\x1b[0m\x1b[H\x1b[2J\x1b[?1049l"));
    EXPECT_TRUE(terminal::fallback_attach_stop_sequence("xterm").ends_with("\x1b[2J\x1b[?1049l\x1b[23;0;0t"));
}

TEST(AttachTerminal, ProcessIdsOutsideTheSignedRangeOrNotPositiveAreRefused) {
    EXPECT_EQ(terminal::checked_process_pid(42), 42);
    EXPECT_EQ(terminal::checked_process_pid(0).error().message(), "i/o error: process id must be positive");
    // One above 2147483647, the largest signed 32-bit value.
    EXPECT_EQ(terminal::checked_process_pid(2147483648LL).error().message(),
              "i/o error: process id does not fit in i32");
    EXPECT_EQ(terminal::current_process_pid(), static_cast<int>(::getpid()));
}

}  // namespace
}  // namespace zenk::client
