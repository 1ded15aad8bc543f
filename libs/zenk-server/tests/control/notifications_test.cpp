/*
 * Checks which text lines a lifecycle event turns into and which control clients receive them. A
 * test sets up sessions in a ServerState, wraps an event in a queue record and passes both, with a
 * fixed list of client snapshots, to collect_control_notifications. The result is a list of pid
 * and line pairs, compared in order, so the order of the clients matters as well. Ids in the
 * expected lines are read from the state, and names are checked for escaping so that each
 * notification stays on one line.
 */
#include "hooks/notifications.hpp"

#include <gtest/gtest.h>

#include "zenk/core/lifecycle/lifecycle_event.hpp"
#include "state/server_state.hpp"
#include "hooks/lifecycle_consumer.hpp"

namespace zenk::server {
namespace {

namespace lc = core::lifecycle;

proto::SessionName notify_test_name(const char* text) { return *proto::SessionName::make(text); }

// All fields of the queue record but the event are left empty, so the lines depend on the event,
// the current state and the client list alone.
std::vector<ControlNotification> notify_test_collect(const ServerState& state, core::LifecycleEvent event,
                                                     const std::vector<ControlClientSnapshot>& clients) {
    QueuedLifecycleEvent queued{std::move(event), {}, std::nullopt, {}, {}};
    return collect_control_notifications(state, queued, clients);
}

struct ControlNotificationsTest : ::testing::Test {
    ServerState state;
    // Client 7 on "dev", client 8 on "ops", client 9 on no session.
    std::vector<ControlClientSnapshot> clients{
        {7, notify_test_name("dev")}, {8, notify_test_name("ops")}, {9, std::nullopt}};

    // Base index 0 gives each session its first window at index 0, which the window targets in the
    // tests rely on. A failed ASSERT here makes GoogleTest skip the test body.
    void SetUp() override {
        ASSERT_TRUE(state.sessions.create_session_with_base_index(notify_test_name("dev"), {80, 24}, 0));
        ASSERT_TRUE(state.sessions.create_session_with_base_index(notify_test_name("ops"), {80, 24}, 0));
    }
    // The session must exist, because the lookup is dereferenced unchecked. The reference points
    // into state, so do not keep it past a change to the sessions.
    const core::Session& session(const char* text) { return *state.sessions.session(notify_test_name(text)); }
    std::string window_id(const char* text) { return proto::to_string(session(text).window().id); }
};

TEST_F(ControlNotificationsTest, LinesAndRecipientsPerEvent) {
    const std::string dev = proto::to_string(session("dev").id);
    const std::string dev_window = window_id("dev");
    const std::string dev_pane = proto::to_string(session("dev").window().active()->id);
    const proto::WindowTarget dev_target{notify_test_name("dev"), 0};
    // An empty expected list means that the event tells nobody anything.
    struct Case {
        core::LifecycleEvent event;
        std::vector<ControlNotification> expected;
    };
    // Events about sessions, active panes and pane modes also reach client 9, which has no
    // session; window additions, closings and renamings leave it out.
    const Case cases[] = {
        {lc::SessionCreated{notify_test_name("dev")},
         {{7, "%sessions-changed"}, {8, "%sessions-changed"}, {9, "%sessions-changed"}}},
        {lc::SessionRenamed{notify_test_name("dev")},
         {{7, "%session-renamed " + dev + " dev"}, {8, "%session-renamed " + dev + " dev"},
          {9, "%session-renamed " + dev + " dev"}}},
        {lc::SessionWindowChanged{notify_test_name("dev")},
         {{7, "%session-window-changed " + dev + " " + dev_window},
          {8, "%session-window-changed " + dev + " " + dev_window},
          {9, "%session-window-changed " + dev + " " + dev_window}}},
        // Only clients on a session; the linked form where the session shows the window.
        {lc::WindowLinked{notify_test_name("dev"), dev_target},
         {{7, "%window-add " + dev_window}, {8, "%unlinked-window-add " + dev_window}}},
        // The window has left the session that held it: its clients close it.
        {lc::WindowUnlinked{notify_test_name("dev"), std::nullopt, std::nullopt, 77},
         {{7, "%window-close @77"}, {8, "%unlinked-window-close @77"}}},
        // A window without a name ends in a blank.
        {lc::WindowRenamed{dev_target},
         {{7, "%window-renamed " + dev_window + " "}, {8, "%unlinked-window-renamed " + dev_window + " "}}},
        {lc::WindowPaneChanged{dev_target},
         {{7, "%window-pane-changed " + dev_window + " " + dev_pane},
          {8, "%window-pane-changed " + dev_window + " " + dev_pane},
          {9, "%window-pane-changed " + dev_window + " " + dev_pane}}},
        {lc::PaneModeChanged{proto::PaneTarget{notify_test_name("dev"), 0, 0}},
         {{7, "%pane-mode-changed " + dev_pane}, {8, "%pane-mode-changed " + dev_pane},
          {9, "%pane-mode-changed " + dev_pane}}},
        {lc::ClientDetached{notify_test_name("dev"), std::string("42")},
         {{7, "%client-detached 42"}, {8, "%client-detached 42"}, {9, "%client-detached 42"}}},
        {lc::ClientDetached{notify_test_name("dev"), std::nullopt}, {}},
        // Client 7 itself switched; the other client on a session hears of it.
        {lc::ClientSessionChanged{notify_test_name("dev"), std::string("7")},
         {{7, "%session-changed " + dev + " dev"}, {8, "%client-session-changed 7 " + dev + " dev"}}},
        // Gone objects give no line.
        {lc::SessionRenamed{notify_test_name("gone")}, {}},
        {lc::WindowRenamed{proto::WindowTarget{notify_test_name("dev"), 9}}, {}},
        {lc::AlertBell{dev_target}, {}},
    };
    for (const Case& c : cases) {
        // The hook name in the failure message tells which case broke, as the cases have no names
        // of their own.
        EXPECT_EQ(notify_test_collect(state, c.event, clients), c.expected)
            << proto::as_str(c.event.hook());
    }
}

TEST_F(ControlNotificationsTest, ChosenNamesCannotForgeALine) {
    // The name holds a newline, an escape byte and a backslash. Sent raw, the newline would let
    // "%exit" begin a line of its own, which a client would take for the server's. They come out
    // as octal: 10 is \012, 27 is \033 and 92 is \134.
    ASSERT_TRUE(state.sessions.session_mut(notify_test_name("dev"))->rename_window(0, "evil\n%exit\x1b\\"));
    const proto::WindowTarget dev_target{notify_test_name("dev"), 0};
    const auto renamed = notify_test_collect(state, lc::WindowRenamed{dev_target}, clients);
    // Two lines, because client 9 is on no session and hears nothing of renamed windows.
    ASSERT_EQ(renamed.size(), 2U);
    EXPECT_EQ(renamed[0].line, "%window-renamed " + window_id("dev") + " evil\\012%exit\\033\\134");

    // Control characters in a buffer name are escaped, the tab included, but the UTF-8 letter
    // passes through unchanged.
    const auto buffers = notify_test_collect(state, lc::PasteBufferDeleted{"b\r\n%begin 1 1 1\tü"}, clients);
    ASSERT_EQ(buffers.size(), 3U);
    EXPECT_EQ(buffers[0].line, "%paste-buffer-deleted b\\015\\012%begin 1 1 1\\011ü");

    // The client name in the event is free text as well and gets the same treatment.
    const auto detached = notify_test_collect(state, lc::ClientDetached{notify_test_name("dev"), "x\ny"}, clients);
    ASSERT_EQ(detached.size(), 3U);
    EXPECT_EQ(detached[0].line, "%client-detached x\\012y");
}

// Client 8 gets nothing at all here: unlike additions and renamings, a layout change has no
// unlinked form. Only the start of the line is compared, up to the blank after the window id.
TEST_F(ControlNotificationsTest, LayoutChangeGoesToClientsWhoseSessionShowsTheWindow) {
    const auto lines =
        notify_test_collect(state, lc::WindowLayoutChanged{proto::WindowTarget{notify_test_name("dev"), 0}}, clients);
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0].pid, 7U);
    EXPECT_TRUE(lines[0].line.starts_with("%layout-change " + window_id("dev") + " ")) << lines[0].line;
}

// Stricter than the escaping of names: bytes above ASCII are escaped too, so the two bytes of "é",
// 0xC3 and 0xA9, become \303\251.
TEST(ControlMessageLine, EverythingUnprintableIsOctalEscaped) {
    EXPECT_EQ(control::format_control_message_line("a\tb\\c\x01\nd\xc3\xa9"),
              "%message a\\011b\\134c\\001\\012d\\303\\251");
}

}  // namespace
}  // namespace zenk::server
