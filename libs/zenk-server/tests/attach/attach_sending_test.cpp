// What handlers queue for attach tasks, and how the registry follows.
#include <atomic>
#include <chrono>

#include <gtest/gtest.h>

#include "attach_fixture.hpp"
#include "zenk/proto/attach.hpp"
#include "views/attach_sending.hpp"

namespace zenk::server {
namespace {

using namespace std::chrono_literals;
using testing::session_named;

struct AttachSending : testing::AttachFixture {
    // Runs the sending to its end on the fixture's runtime. A session is passed along with a
    // switch so that the registry can record it; "detach-client" is the command name that error
    // messages quote.
    proto::Result<proto::SessionName> send(std::uint32_t pid, AttachControl control,
                                           std::optional<const char*> session = std::nullopt) {
        std::optional<proto::SessionName> name;
        if (session) name = session_named(*session);
        return run(send_attach_control(handler, pid, std::move(control), std::move(name), "detach-client"));
    }

    static AttachTarget target_for(const char* session) {
        AttachTarget target;
        target.session_name = session_named(session);
        // The frame text names its session, so a test can tell which of several merged switches
        // survived.
        target.frame = std::string("frame of ") + session;
        return target;
    }
};

TEST_F(AttachSending, ASwitchRecordsTheSessionsAndItsGenerationAnEndingSetsTheClosingFlag) {
    auto channel = attach(7, "one");
    auto answer = send(7, AttachControl::switch_to(target_for("one")), "one");
    ASSERT_TRUE(answer) << answer.error().message();
    EXPECT_EQ(*answer, session_named("one"));
    // The generation rises even when the session stays the same, since it counts switches sent,
    // not changes of session.
    EXPECT_EQ(client(7)->last_session, std::nullopt) << "the same session is no switch";
    EXPECT_EQ(client(7)->switch_generation, 1u);

    answer = send(7, AttachControl::switch_to(target_for("two")), "two");
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, session_named("one")) << "the session shown when the control was queued";
    EXPECT_EQ(client(7)->session_name, session_named("two"));
    EXPECT_EQ(client(7)->last_session, session_named("one"));
    EXPECT_EQ(client(7)->switch_generation, 2u);
    EXPECT_FALSE(client(7)->cells.closed->load());

    ASSERT_TRUE(send(7, AttachControl::detach()));
    // The closing flag is set as the detach is queued, before any task has taken it. A detach is
    // no switch, so the generation stays at 2.
    EXPECT_TRUE(client(7)->cells.closed->load());
    EXPECT_EQ(client(7)->switch_generation, 2u);

    // Two switches queued while the task drew nothing: one frame, the newest.
    auto controls = queued(channel, 7);
    // Three controls were sent, but the second switch only replaced the target in the slot. The
    // merged switch keeps its place ahead of the detach.
    ASSERT_EQ(controls.size(), 2u);
    EXPECT_EQ(controls[0].kind, AttachControl::Kind::Switch);
    ASSERT_NE(controls[0].target, nullptr);
    EXPECT_EQ(controls[0].target->frame, "frame of two");
    EXPECT_EQ(controls[1].kind, AttachControl::Kind::Detach);
}

TEST_F(AttachSending, AClientThatIsNotThereOrWhoseTaskHasGoneIsReportedAndForgotten) {
    auto missing = send(7, AttachControl::write("x"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "server error: detach-client requires an attached client");

    {
        // Dropping the returned receiver at the end of the block closes the channel while the
        // client is still registered.
        auto channel = attach(8, "one");
    }  // the task's receiver is gone
    auto gone = send(8, AttachControl::write("x"));
    ASSERT_FALSE(gone);
    // The failed send gives the same error as a client that never attached, and also removes the
    // record.
    EXPECT_EQ(gone.error().message(), "server error: detach-client requires an attached client");
    EXPECT_EQ(client(8), nullptr);
}

TEST_F(AttachSending, OverlaysReachActiveClientsOfTheSessionAndAreRestoredInOrder) {
    auto active = attach(1, "one");
    auto suspended = attach(2, "one", true);
    auto elsewhere = attach(3, "two");
    {
        auto gone = attach(4, "one");
    }
    // The display time is long enough that the second overlay comes before
    // the first one's restore is due even on a busy machine.
    EXPECT_TRUE(run(send_attached_overlay(handler, session_named("one"), "first", "restore", 300ms)));
    // Sent while the first is still on display, which cancels the restore of the first.
    EXPECT_TRUE(run(send_attached_overlay(handler, session_named("one"), "second", "restore", 300ms)));
    EXPECT_EQ(client(4), nullptr) << "a client whose task has gone is removed";
    EXPECT_TRUE(queued(suspended, 2).empty());
    EXPECT_TRUE(queued(elsewhere, 3).empty());
    // The answer is false when no client shows the session.
    EXPECT_FALSE(run(send_attached_overlay(handler, session_named("none"), "x", "y", 30ms)));

    const auto deadline = std::chrono::steady_clock::now() + 5s;
    std::vector<AttachControl> seen;
    // Gathers controls until the two overlays and the one restore are in, with a time limit so
    // that a lost restore fails the test instead of hanging it.
    while (seen.size() < 3 && std::chrono::steady_clock::now() < deadline) {
        io.run_for(5ms);
        for (AttachControl& control : queued(active, 1)) seen.push_back(std::move(control));
    }
    // The second overlay ended the first one's restore: one restore is ever
    // pending per client, however fast overlays come.
    io.run_for(400ms);
    // The extra 400 ms outlast the 300 ms display time, so a restore that was not cancelled would
    // show up as a fourth control.
    for (AttachControl& control : queued(active, 1)) seen.push_back(std::move(control));
    ASSERT_EQ(seen.size(), 3u);
    // A restore carries the order of the overlay it takes away, hence 2 for the last entry; a
    // restore with order 1 would belong to the first overlay.
    const std::vector<std::pair<std::string, std::uint64_t>> expected{{"first", 1}, {"second", 2}, {"restore", 2}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(seen[i].kind, AttachControl::Kind::Overlay);
        EXPECT_EQ(seen[i].overlay.frame, expected[i].first);
        EXPECT_EQ(seen[i].overlay.order, expected[i].second);
        EXPECT_FALSE(seen[i].overlay.persistent);
    }
}

TEST_F(AttachSending, TheEndOfASessionExitsItsClientsAndIsForgottenAsLastSession) {
    // Suspended on purpose: refreshes and overlays skip such a client, but the end of its session
    // must not.
    auto shown = attach(1, "one", true);
    auto other = attach(2, "two");
    client(2)->last_session = session_named("one");
    run(exit_attached_session(handler, session_named("one")));

    EXPECT_EQ(client(1), nullptr) << "suspended or not, the client leaves";
    ASSERT_NE(client(2), nullptr);
    // The ended session can no longer be switched back to, so it is cleared from the client that
    // stays.
    EXPECT_EQ(client(2)->last_session, std::nullopt);
    // The record is gone by now, but the control was queued before that and can still be read from
    // the receiver.
    auto controls = queued(shown, 1);
    ASSERT_EQ(controls.size(), 1u);
    EXPECT_EQ(controls[0].kind, AttachControl::Kind::Exited);
    EXPECT_TRUE(queued(other, 2).empty());
}

TEST_F(AttachSending, AShellCommandRunsInTheSessionsShellAndDirectory) {
    new_session("one", "sleep 30");
    auto command = run(attach_shell_command_for_session(handler, session_named("one"), "lock-it"));
    ASSERT_TRUE(command) << command.error().message();
    // The command text is passed through unchanged; the shell and the directory are filled in from
    // the session.
    EXPECT_EQ(command->command, "lock-it");
    EXPECT_FALSE(command->shell.empty());
    EXPECT_FALSE(command->cwd.empty());
}

}  // namespace
}  // namespace zenk::server
