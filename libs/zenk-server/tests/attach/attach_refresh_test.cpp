// Redrawing attached clients: who gets a frame, who does not, and the
// status line of one client.
#include <chrono>

#include <gtest/gtest.h>

#include "attach_fixture.hpp"
#include "views/attach_refresh.hpp"
#include "control/control_registry.hpp"

namespace zenk::server {
namespace {

using testing::session_named;

using AttachRefresh = testing::AttachFixture;

// Reduces controls to short labels, so that a test can compare who got what. A switch counts as a
// frame only when it has a target, which `queued` fills in from the client's slot; one without a
// target is labelled "other".
std::vector<std::string> frames_of(std::vector<AttachControl> controls) {
    std::vector<std::string> frames;
    for (const AttachControl& control : controls) {
        if (control.kind == AttachControl::Kind::Switch && control.target) {
            frames.push_back(control.target->session_name.str());
        } else if (control.kind == AttachControl::Kind::Write) {
            frames.push_back("write");
        } else {
            frames.push_back("other");
        }
    }
    return frames;
}

TEST_F(AttachRefresh, ASessionRefreshRedrawsItsActiveClientsOnlyAndForgetsGoneOnes) {
    new_session("one", "sleep 30");
    new_session("two", "sleep 30");
    auto first = attach(1, "one");
    auto second = attach(2, "one");
    auto suspended = attach(3, "one", true);
    auto elsewhere = attach(4, "two");
    {
        // The receiver dies with this block while the registry still lists client 5. Only a failed
        // send reveals that its task has gone.
        auto gone = attach(5, "one");
    }
    run(refresh_attached_session(handler, session_named("one")));

    // A single frame although two were sent: the second switch replaced the first in the client's
    // slot before anything took it.
    EXPECT_EQ(frames_of(queued(first, 1)), std::vector<std::string>{"one"});
    EXPECT_EQ(frames_of(queued(second, 2)), std::vector<std::string>{"one"});
    EXPECT_TRUE(queued(suspended, 3).empty());
    EXPECT_TRUE(queued(elsewhere, 4).empty());
    EXPECT_EQ(client(5), nullptr) << "the first refresh that sends to it removes it";
    // The session, never fitted to these clients, is fitted to those left
    // once the gone one has left, and drawn for them again.
    EXPECT_EQ(client(1)->switch_generation, 2u);
    // The suspended client is skipped before a switch is queued, so its generation never moves.
    EXPECT_EQ(client(3)->switch_generation, 0u);

    // Every client shown, the suspended one not counted.
    EXPECT_EQ(run(control::session_client_count(handler, session_named("one"))), 2u);
}

TEST_F(AttachRefresh, AFrameThatCannotBeComposedIsSentToNobody) {
    // Clients are registered on a session that was never created, so there is nothing to compose.
    // The refresh still returns normally and leaves the generations untouched.
    auto first = attach(1, "missing");
    auto second = attach(2, "missing");
    run(refresh_attached_session(handler, session_named("missing")));
    EXPECT_TRUE(queued(first, 1).empty());
    EXPECT_TRUE(queued(second, 2).empty());
    EXPECT_EQ(client(1)->switch_generation, 0u);
}

TEST_F(AttachRefresh, AOneClientRefreshRedrawsThatClientWhenItShowsTheSession) {
    new_session("one", "sleep 30");
    auto first = attach(1, "one");
    auto second = attach(2, "one");
    auto suspended = attach(3, "one", true);
    run(refresh_attached_client(handler, session_named("one"), 1));
    // Client 2 shows "one", so a refresh that names "two" must not reach it.
    run(refresh_attached_client(handler, session_named("two"), 2));
    // Being suspended holds back the base-only refresh as well.
    run(refresh_attached_client_base_only(handler, session_named("one"), 3));
    EXPECT_EQ(frames_of(queued(first, 1)), std::vector<std::string>{"one"});
    EXPECT_TRUE(queued(second, 2).empty());
    EXPECT_TRUE(queued(suspended, 3).empty());

    run(refresh_all_attached_sessions(handler));
    EXPECT_EQ(frames_of(queued(first, 1)), std::vector<std::string>{"one"}) << "merged into the newest frame";
    // One refresh of the session per client of it, the suspended one too.
    EXPECT_EQ(client(1)->switch_generation, 4u);
    // The refresh of all sessions draws "one" three times, once for each of its clients. Client 1
    // had one switch before, 1 + 3 = 4; client 2 had none, 0 + 3 = 3.
    EXPECT_EQ(client(2)->switch_generation, 3u);
}

TEST_F(AttachRefresh, AStatusRefreshWritesTheStatusLineForTheClientsTerminal) {
    new_session("one", "sleep 30");
    auto first = attach(1, "one");
    // The terminal must be known to support synchronized updates for the status line to be wrapped
    // in one.
    client(1)->terminal.features = {"sync"};
    ASSERT_TRUE(run(refresh_attached_client_status(handler, session_named("one"), 1)));
    auto controls = queued(first, 1);
    ASSERT_EQ(controls.size(), 1u);
    ASSERT_EQ(controls[0].kind, AttachControl::Kind::Write);
    const std::string& bytes = controls[0].bytes;
    EXPECT_EQ(bytes.rfind("\x1b[?2026h", 0), 0u) << "wrapped in a synchronized update";
    EXPECT_NE(bytes.find("[one]"), std::string::npos) << "the default status-left";

    // Turning the status line off is no error: a write is still queued, but it is empty, and the
    // attach task sends nothing for an empty write.
    set_global(proto::OptionName::Status, "off");
    ASSERT_TRUE(run(refresh_attached_client_status(handler, session_named("one"), 1)));
    controls = queued(first, 1);
    ASSERT_EQ(controls.size(), 1u);
    EXPECT_EQ(controls[0].bytes, "") << "no status line: nothing to write";

    // Two different failures: process 9 has no attached client, while client 1 is attached but the
    // session asked for does not exist.
    auto gone = run(refresh_attached_client_status(handler, session_named("one"), 9));
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message(), "server error: refresh-client requires an attached client");
    auto missing = run(refresh_attached_client_status(handler, session_named("nope"), 1));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "session not found: nope");
}

}  // namespace
}  // namespace zenk::server
