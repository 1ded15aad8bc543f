/*
 * Checks how output for one control client is queued, escaped, paused and finally given up on,
 * with a clock that the test moves by hand. Lines, command output and pane events go in;
 * next_write hands out the next bytes, and written must then be told how many of them went out.
 * That second call lowers the queued byte count and returns the continue lines that have become
 * due. The client's flags are passed in on each call, so the queue applies the flags of the
 * moment.
 */
#include "control/output_queue.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zenk::server::control {
namespace {

// Time stands still until a test changes at, so ages and waits come out exact.
class QueueTestClock final : public ControlClock {
public:
    ControlInstant now() const override { return at; }
    ControlInstant at{std::chrono::hours(1)};
};

// The last argument is when the output was taken from the pane; its age is counted from there.
PaneEvent queue_test_output(std::uint32_t pane, std::string text, ControlInstant taken) {
    return PaneEvent{PaneEvent::Output{pane, std::vector<std::uint8_t>(text.begin(), text.end()), taken}};
}

// Writes everything queued, the continue lines included, in order.
std::vector<std::string> queue_test_flush(ControlOutputQueue& queue, const ControlClientFlags& flags) {
    std::vector<std::string> out;
    // Each round asks for bytes and reports them as written in full, as a socket that takes
    // everything would. The loop ends when the queue is empty or the client is too far behind, the
    // latter shown by a marker entry.
    for (;;) {
        auto step = queue.next_write(flags);
        if (std::holds_alternative<ControlOutputQueue::Empty>(step)) return out;
        if (std::holds_alternative<ControlOutputQueue::TooFarBehind>(step)) {
            out.push_back("<too far behind>");
            return out;
        }
        std::string bytes = std::get<ControlOutputQueue::Write>(step).bytes;
        // Taken before the string is moved into the result, after which its size can no longer be
        // relied on.
        const std::size_t length = bytes.size();
        out.push_back(std::move(bytes));
        for (std::string& line : queue.written(length)) out.push_back(std::move(line));
    }
}

// An empty line still gives a bare newline, whereas empty command output leaves no trace. A line
// that already ends in a newline does not get a second one.
TEST(ControlOutputQueue, LinesGetExactlyOneNewlineAndEmptyOutputIsDropped) {
    QueueTestClock clock;
    ControlOutputQueue queue(clock);
    queue.enqueue_line("%sessions-changed", false);
    queue.enqueue_line("%window-add @1\n", false);
    queue.enqueue_line("", false);
    queue.enqueue_stdout("");
    queue.enqueue_stdout("text");
    EXPECT_EQ(queue_test_flush(queue, {}),
              (std::vector<std::string>{"%sessions-changed\n", "%window-add @1\n", "\n", "text\n"}));
    EXPECT_EQ(queue.queued_bytes(), 0U);
}

TEST(ControlOutputQueue, OutputBytesAreOctalEscapedWithoutAge) {
    QueueTestClock clock;
    ControlOutputQueue queue(clock);
    // The length of 6 is given explicitly. The backslash, the newline, 0x1F and 0x7F are escaped,
    // while "~", the last printable ASCII character, stays as it is.
    queue.handle_pane_event(queue_test_output(4, std::string("a\\\n\x1f~\x7f", 6), clock.at), {});
    EXPECT_EQ(queue_test_flush(queue, {}), (std::vector<std::string>{"%output %4 a\\134\\012\\037~\\177\n"}));
}

TEST(ControlOutputQueue, NoOutputDropsEveryPaneEvent) {
    QueueTestClock clock;
    ControlOutputQueue queue(clock);
    ControlClientFlags flags;
    flags.no_output = true;
    queue.handle_pane_event(queue_test_output(1, "x", clock.at), flags);
    // A lag event would otherwise be queued as well, so it is covered apart from plain output.
    queue.handle_pane_event(PaneEvent{PaneEvent::Lag{1, 2, 3, 4}}, flags);
    EXPECT_TRUE(queue.empty());
}

TEST(ControlOutputQueue, PauseAfterPausesOncePerPaneAndContinuesWhenDrained) {
    QueueTestClock clock;
    ControlOutputQueue queue(clock);
    ControlClientFlags flags;
    flags.pause_after_ms = 1000;
    queue.enqueue_line(std::string(8191, 'x'), false);  // with its newline: 8192 bytes
    const ControlInstant taken = clock.at;
    clock.at += std::chrono::milliseconds(1500);
    // The output is 1500 ms old against a limit of 1000, with 8192 bytes queued, so pane 3 is
    // paused. The second event finds it paused already and adds no further pause line.
    queue.handle_pane_event(queue_test_output(3, "a", taken), flags);
    queue.handle_pane_event(queue_test_output(3, "b", taken), flags);
    EXPECT_EQ(queue.paused_panes(), (std::set<std::uint32_t>{3}));
    // The continue line goes straight out after the write that leaves 512
    // bytes or fewer queued, ahead of what is still queued.
    EXPECT_EQ(queue_test_flush(queue, flags),
              (std::vector<std::string>{std::string(8191, 'x') + "\n", "%continue %3\n", "%pause %3\n",
                                        "%extended-output %3 1500 : a\n", "%extended-output %3 1500 : b\n"}));
    EXPECT_TRUE(queue.paused_panes().empty());
}

TEST(ControlOutputQueue, EightThousandOneHundredNinetyOneQueuedBytesDoNotPause) {
    QueueTestClock clock;
    ControlOutputQueue queue(clock);
    ControlClientFlags flags;
    flags.pause_after_ms = 1;
    // With its newline this is 8191 bytes, one fewer than in the pausing test above.
    queue.enqueue_line(std::string(8190, 'x'), false);
    queue.handle_pane_event(queue_test_output(3, "a", clock.at), flags);
    EXPECT_TRUE(queue.paused_panes().empty());
}

// The 20001 bytes are far beyond the pausing size, but with pause_after_ms unset the pane is not
// paused and its output keeps the plain form without an age.
TEST(ControlOutputQueue, WithoutPauseAfterNoPauseLineIsEverQueued) {
    QueueTestClock clock;
    ControlOutputQueue queue(clock);
    queue.enqueue_line(std::string(20000, 'x'), false);
    queue.handle_pane_event(queue_test_output(3, "a", clock.at), {});
    EXPECT_TRUE(queue.paused_panes().empty());
    EXPECT_EQ(queue_test_flush(queue, {}).back(), "%output %3 a\n");
}

TEST(ControlOutputQueue, OutputWaitingMoreThanThreeHundredSecondsIsTooFarBehind) {
    struct Case {
        std::chrono::milliseconds waited;
        bool output_line;
        bool pause_after;
        bool too_far;
    };
    // The limit itself is still allowed: 300000 ms passes and 300001 ms does not.
    const Case cases[] = {
        {std::chrono::milliseconds(300'000), true, false, false},
        {std::chrono::milliseconds(300'001), true, false, true},
        // Command replies and notifications may wait any time.
        {std::chrono::hours(2), false, false, false},
        // A client with pause-after is paused instead.
        {std::chrono::hours(2), true, true, false},
    };
    for (const Case& c : cases) {
        QueueTestClock clock;
        ControlOutputQueue queue(clock);
        ControlClientFlags flags;
        if (c.pause_after) flags.pause_after_ms = 1;
        if (c.output_line) {
            queue.handle_pane_event(queue_test_output(1, "x", clock.at), flags);
        } else {
            queue.enqueue_stdout("reply");
        }
        // Moved only after queueing, so the whole step counts as waiting time.
        clock.at += c.waited;
        const bool too_far = std::holds_alternative<ControlOutputQueue::TooFarBehind>(queue.next_write(flags));
        EXPECT_EQ(too_far, c.too_far) << c.waited.count() << "ms output=" << c.output_line;
    }
}

TEST(ControlOutputQueue, BacklogPastTheLimitIsTooFarBehindBeforeAnyTimeRule) {
    QueueTestClock clock;
    ControlOutputQueue queue(clock, 1024);
    // The escaped line takes 612 bytes: 11 for "%output %1 ", 600 of text and the newline. That is
    // under 1024, but another 600 pending bytes bring the sum to 1212.
    queue.handle_pane_event(queue_test_output(1, std::string(600, 'x'), clock.at), {});
    EXPECT_FALSE(queue.over_backlog_limit());
    // Output still in the pane channel counts as well.
    queue.set_pending_pane_bytes(600);
    EXPECT_TRUE(queue.over_backlog_limit());
    EXPECT_TRUE(std::holds_alternative<ControlOutputQueue::TooFarBehind>(queue.next_write({})));
    // The verdict is worked out afresh on each call, and the earlier refusal left the queue as it
    // was, so with the pending bytes gone the line can be written after all.
    queue.set_pending_pane_bytes(0);
    EXPECT_TRUE(std::holds_alternative<ControlOutputQueue::Write>(queue.next_write({})));
}

// Fractions are cut off, so 2999 microseconds count as 2 ms. If the second instant lies before the
// first the age is 0, where an unsigned difference would wrap to a huge number.
TEST(ControlOutputQueue, AgeIsWholeMillisecondsAndNeverNegative) {
    const ControlInstant base{std::chrono::seconds(10)};
    EXPECT_EQ(control_age_ms(base, base + std::chrono::microseconds(2999)), 2U);
    EXPECT_EQ(control_age_ms(base, base + std::chrono::seconds(3)), 3000U);
    EXPECT_EQ(control_age_ms(base + std::chrono::seconds(1), base), 0U);
}

}  // namespace
}  // namespace zenk::server::control
