/*
 * Feeds controls to an attach task's control state and checks what reaches the client end of a
 * connected local socket pair. The fixture queues controls on an unbounded channel, runs the
 * state's coroutines to completion, then decodes the bytes written to the other socket. Merged
 * switches travel by a slot that the queueing side and the control state share, so a test must use
 * the fixture's slot when it queues them. The last tests exercise the redraw, status and pacing
 * schedulers on their own, with no socket and no waiting.
 */
#include "attach/attach_controls.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/local/connect_pair.hpp>

#include "run_async.hpp"

namespace zenk::server {
namespace {

namespace asio = boost::asio;
using proto::attach::AttachFrameDecoder;
using proto::attach::AttachMessage;

// The session is "work" in each target made here, which is why the detach text expected further
// down names it. Without a generation the target is not tied to any overlay generation.
AttachTarget target_named(std::string frame, std::optional<std::uint64_t> generation = std::nullopt) {
    AttachTarget target;
    target.session_name = *proto::SessionName::make("work");
    target.frame = std::move(frame);
    target.generation = generation;
    return target;
}

// The two plain integers sit side by side and the compiler won't notice a swap: first the switch
// count the overlay was rendered for, then its order.
OverlayFrame overlay_of(std::string frame, std::optional<std::uint64_t> generation, std::uint64_t switch_count,
                        std::uint64_t order, bool persistent) {
    return OverlayFrame{generation, std::move(frame), switch_count, order, persistent};
}

// Member order matters: the sockets need `io` first, `sender` refers into `channel`, and `task`,
// declared last, is destroyed before the socket and slot it was given.
struct ControlsFixture : ::testing::Test {
    asio::io_context io;
    AttachSocket server{io};
    AttachSocket client{io};
    std::pair<async::Sender<AttachControl>, async::Receiver<AttachControl>> channel =
        async::unbounded_channel<AttachControl>();
    // Stays valid after SetUp, which moves only the receiving half out of the pair.
    async::Sender<AttachControl>& sender = channel.first;
    std::shared_ptr<AttachSwitchSlot> slot = std::make_shared<AttachSwitchSlot>();
    std::unique_ptr<AttachControlState> task;

    void SetUp() override {
        asio::local::connect_pair(server, client);
        // The state starts out showing "BASE" without writing it; the text reaches the client only
        // when a removed overlay has to uncover it.
        task = std::make_unique<AttachControlState>(server, open_attach_target(target_named("BASE")),
                                                    std::move(channel.second), slot, nullptr);
    }

    ipc::IoResult<ControlsOutcome> apply_pending() {
        return testing::run_async(task->apply_pending_attach_controls());
    }

    // The data messages written so far, one text each.
    std::vector<std::string> written() {
        // The decoder is new on each call, so a call reports only what was written since the
        // previous one.
        AttachFrameDecoder decoder;
        std::array<std::uint8_t, 8192> buffer{};
        // Reads until the socket gives something other than data, so that several writes are
        // collected before decoding.
        while (try_read_socket_bytes(client, decoder, buffer).value() == SocketRead::Data) {
        }
        std::vector<std::string> out;
        for (;;) {
            auto message = decoder.next_message().value();
            if (!message) break;
            if (const auto* data = std::get_if<proto::attach::Data>(&message->value)) {
                out.emplace_back(data->bytes.begin(), data->bytes.end());
            } else {
                // Messages without data keep their place in the list as a tag number, so the order
                // and the count of messages can be checked too.
                out.push_back("<tag " + std::to_string(static_cast<int>(message->tag())) + ">");
            }
        }
        return out;
    }
};

TEST_F(ControlsFixture, QueuedSwitchesAreMergedIntoTheNewestFrame) {
    // Each call goes through the shared slot, where a newer target replaces the one before it: of
    // F0 to F99 only F99 is left to draw.
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(queue_attach_switch(sender, *slot, target_named("F" + std::to_string(i))));
    ASSERT_EQ(apply_pending().value(), ControlsOutcome::AppliedTargetChanged);
    EXPECT_EQ(written(), std::vector<std::string>{"F99"});
    EXPECT_EQ(task->overlays.switch_count, 100u) << "the count follows every switch sent";
    EXPECT_EQ(task->shown.frame, "F99");

    // An overlay rendered for the newest view is drawn; one for an older view is not.
    ASSERT_TRUE(sender.send(AttachControl::overlay_frame(overlay_of("OLD", std::nullopt, 99, 1, false))));
    // The switch count is 100 by now, so the overlay rendered for 99 is dropped and this one is
    // drawn. The outcome is still NothingApplied: a drawn overlay does not count as an applied
    // control.
    ASSERT_TRUE(sender.send(AttachControl::overlay_frame(overlay_of("NEW", std::nullopt, 100, 2, false))));
    ASSERT_EQ(apply_pending().value(), ControlsOutcome::NothingApplied);
    EXPECT_EQ(written(), std::vector<std::string>{"NEW"});
}

TEST_F(ControlsFixture, DetachEndsAndLeavesTheRestUnapplied) {
    ASSERT_TRUE(sender.send(AttachControl::write("hello")));
    ASSERT_TRUE(sender.send(AttachControl::write("")));
    ASSERT_TRUE(sender.send(AttachControl::detach()));
    ASSERT_TRUE(sender.send(AttachControl::write("never")));
    ASSERT_EQ(apply_pending().value(), ControlsOutcome::Ended);
    const auto out = written();
    // "hello", one message whose content is not checked here, and the detach text make three. The
    // empty write adds none, and neither does "never", queued behind the detach.
    ASSERT_EQ(out.size(), 3u) << "an empty write sends nothing";
    EXPECT_EQ(out[0], "hello");
    EXPECT_EQ(out[2], "[detached (from session work)]\r\n");
}

TEST_F(ControlsFixture, LocksAndSuspendsCountAsApplied) {
    ASSERT_TRUE(sender.send(AttachControl::suspend()));
    // Applied rather than AppliedTargetChanged, since the client is locked but goes on showing the
    // same target.
    ASSERT_EQ(apply_pending().value(), ControlsOutcome::Applied);
    EXPECT_TRUE(task->locked);
    EXPECT_EQ(written(), std::vector<std::string>{"<tag 5>"});
}

// A switch taken in the waiting step drops what is left of an unfinished
// key, but a held Escape is a whole key waiting out escape-time.
TEST_F(ControlsFixture, ASwitchDropsAnUnfinishedKeyButNotAHeldEscape) {
    // The first two cases hold one and two whole Escapes. "\x1b[1" is a control sequence still
    // lacking its final byte, and "\xc3" is the first byte of a two-byte UTF-8 character, so
    // neither is a key yet.
    const struct {
        std::string held;
        std::string kept;
    } cases[] = {{"\x1b", "\x1b"}, {"\x1b\x1b", "\x1b\x1b"}, {"\x1b[1", ""}, {"\xc3", ""}};
    for (const auto& c : cases) {
        task->pending_input = c.held;
        // Hands the control straight to the step for a received one, bypassing the channel; the
        // switch carries its own target instead of leaving it in the slot.
        ASSERT_TRUE(testing::run_async(task->apply_received_attach_control(AttachControl::switch_to(target_named("F")))));
        EXPECT_EQ(task->pending_input, c.kept) << ::testing::PrintToString(c.held);
    }
}

TEST_F(ControlsFixture, PersistentOverlays) {
    // Drawn, then removed with nothing queued: the base frame comes back on a
    // cleared screen.
    ASSERT_TRUE(sender.send(AttachControl::overlay_frame(overlay_of("MENU", std::nullopt, 0, 1, true))));
    // An empty frame with the persistent flag set is a removal. The expected bytes reset the
    // attributes, move the cursor home and clear the screen before "BASE" is drawn.
    ASSERT_TRUE(sender.send(AttachControl::overlay_frame(overlay_of("", std::nullopt, 0, 1, true))));
    apply_pending().value();
    EXPECT_EQ(written(), (std::vector<std::string>{"MENU", "\x1b[0m\x1b[H\x1b[2JBASE"}));

    // A switch carrying a generation with its persistent overlay right behind
    // it: one render frame holds both.
    ASSERT_TRUE(sender.send(AttachControl::switch_to(target_named("TREE", 5))));
    // TREE is the first switch this state sees, so the count goes from 0 to 1 and the overlay must
    // carry 1, along with the generation 5 of its switch. Drawing the pair raises the floor to 5.
    ASSERT_TRUE(sender.send(AttachControl::overlay_frame(overlay_of("CHOOSER", 5, 1, 2, true))));
    apply_pending().value();
    EXPECT_EQ(written(), std::vector<std::string>{"TREECHOOSER"});
    EXPECT_EQ(task->overlays.floor, 5u);

    // A barrier above a queued switch's generation drops the switch.
    ASSERT_TRUE(sender.send(AttachControl::switch_to(target_named("STALE", 5))));
    // The barrier is queued behind the switch it must stop. Priming before the controls are
    // applied makes it known in time: generation 5 lies below 6, so STALE is never drawn.
    ASSERT_TRUE(sender.send(AttachControl::overlay_barrier(6)));
    task->prime_persistent_overlay_barriers();
    apply_pending().value();
    EXPECT_EQ(written(), std::vector<std::string>{});
    // The shown frame is the base alone; the CHOOSER overlay drawn on top of it is not part of it.
    EXPECT_EQ(task->shown.frame, "TREE");

    // Removing the persistent overlay while a switch is queued draws nothing
    // for the removal.
    ASSERT_TRUE(sender.send(AttachControl::overlay_frame(overlay_of("", std::nullopt, 1, 2, true))));
    // PLAIN carries no generation, so the earlier barrier of 6 does not hold it back. It arrives
    // in one message behind the clearing bytes, with no TREE drawn in between.
    ASSERT_TRUE(sender.send(AttachControl::switch_to(target_named("PLAIN"))));
    task->prime_persistent_overlay_barriers();
    apply_pending().value();
    EXPECT_EQ(written(), std::vector<std::string>{"\x1b[0m\x1b[H\x1b[2JPLAIN"});
}

TEST(AttachSchedulers, RedrawRequestsWithin16msCoalesce) {
    AttachRefreshScheduler refresh;
    EXPECT_FALSE(refresh.deadline());
    refresh.schedule_now();
    const auto first = refresh.deadline();
    // Nine more requests leave the first deadline where it is. Were it moved each time, steady
    // output could put the redraw off without end.
    for (int i = 0; i < 9; ++i) refresh.schedule_now();
    EXPECT_EQ(refresh.deadline(), first);
    refresh.clear();
    EXPECT_FALSE(refresh.deadline());

    // Without an interval there is no deadline until a reschedule supplies one.
    AttachStatusRefreshScheduler status(std::nullopt);
    EXPECT_FALSE(status.deadline());
    status.reschedule(std::chrono::seconds(1));
    EXPECT_TRUE(status.deadline());
}

// Bulk output within the pace of the last drawing waits for the pace's end,
// and what comes meanwhile joins it; small output, and output after a quiet
// moment, is drawn at once.
TEST(AttachSchedulers, BulkOutputRightAfterADrawingWaitsForThePace) {
    using namespace std::chrono_literals;
    // A fixed instant: the pacer is told the time in each call, so the cases do not depend on the
    // real clock.
    const auto t0 = AttachClock::time_point{} + 1h;
    const auto pace = AttachDeltaPacer::kInterval;
    const std::size_t bulk = AttachDeltaPacer::kBulkBytes;
    // Both limits are tested at their edge: exactly kBulkBytes is bulk while one byte less is not,
    // and output exactly one interval after the drawing no longer waits.
    const struct {
        std::size_t bytes;
        AttachClock::duration after_drawing;
        bool waits;
    } cases[] = {
        {bulk, 0ms, true},
        {bulk, pace / 2, true},
        {bulk, pace, false},
        {bulk, 1s, false},
        {bulk - 1, 0ms, false},
        {1, pace / 2, false},
    };
    for (const auto& c : cases) {
        AttachDeltaPacer pacer;
        pacer.drawn(t0);
        EXPECT_EQ(pacer.defer(c.bytes, t0 + c.after_drawing), c.waits) << c.bytes << " bytes";
        // The deadline counts from the drawing, not from the output: bulk arriving at t0 + pace /
        // 2 is due at t0 + pace.
        EXPECT_EQ(pacer.deadline(), c.waits ? std::optional(t0 + pace) : std::nullopt) << c.bytes << " bytes";
    }

    AttachDeltaPacer pacer;
    EXPECT_FALSE(pacer.defer(bulk, t0)) << "nothing drawn yet";
    pacer.drawn(t0);
    ASSERT_TRUE(pacer.defer(bulk, t0 + pace / 4));
    // One byte alone would be drawn at once, but drawing it now would overtake the bulk already
    // waiting. It joins without moving the deadline.
    EXPECT_TRUE(pacer.defer(1, t0 + pace / 2)) << "small output joins the pending drawing";
    EXPECT_EQ(pacer.deadline(), t0 + pace);
    EXPECT_FALSE(pacer.defer(bulk, t0 + pace)) << "the pace has passed";
    // Recording a drawing also ends the wait, so no deadline is left.
    pacer.drawn(t0 + pace);
    EXPECT_FALSE(pacer.deadline());
}

}  // namespace
}  // namespace zenk::server
