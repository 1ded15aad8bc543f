// display-panes through the real binary: who is refused, the labels on every
// attached client of the session with the notification control clients see,
// the labels going once their time is over, and typing while they are shown
// (C-b q, a label, Escape, another key, what follows the ending key).
#include <functional>
#include <string>

#include <re2/re2.h>

#include "e2e/attached_clients.hpp"

namespace zenk::e2e {
namespace {

using namespace std::chrono_literals;

// A full-window pane of an 80x24 terminal: its size is drawn at its top
// right while its label is shown.
constexpr std::string_view kPaneSize = "80x23";

class DisplayPanes : public AttachedClients {
protected:
    static bool labelled(const PtyClient& client) { return client.screen_text().find(kPaneSize) != std::string::npos; }

    // The error of one request sent over a raw connection, or "ok".
    std::string raw_error(const proto::Request& request) {
        RawClient client = connect(default_socket());
        auto answer = client.request(request);
        if (!answer) return "no answer: " + answer.error();
        const auto* error = answer->get_if<proto::ResponseKind::Error>();
        return error == nullptr ? "ok" : error->error.message();
    }
};

TEST_F(DisplayPanes, RefusedWithoutAClientOrASession) {
    new_session("s");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"display-panes"}, "no current client\n"},
        {{"display-panes", "-b"}, "no current client\n"},
        {{"display-panes", "-t", "s"}, "can't find client: s\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        RunResult result = run(c.args);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.err, c.err);
    }
    proto::DisplayPanesRequest missing;
    missing.target = *proto::SessionName::make("gone");
    EXPECT_EQ(raw_error(proto::Request::from(std::move(missing))), "session not found: gone");
    proto::DisplayPanesRequest unattached;
    unattached.target = *proto::SessionName::make("s");
    unattached.non_blocking = true;
    EXPECT_EQ(raw_error(proto::Request::from(std::move(unattached))), "no current client");
}

TEST_F(DisplayPanes, LabelsOnEveryClientUntilTheirTimeIsOver) {
    new_session("s");
    PtyClient& first = attach("s");
    PtyClient& second = attach("s");
    RawClient watcher = connect(default_socket());
    ASSERT_TRUE(watcher.request(proto::Request::from(proto::ControlModeRequest{proto::ControlMode::Plain, {}})));
    ASSERT_TRUE(watcher.write_bytes(std::string_view("attach-session -t s\n")));
    std::string seen;
    ASSERT_TRUE(wait_until([&] {
        seen += watcher.read_bytes(65536, 50ms);
        return seen.find("%session-changed") != std::string::npos;
    })) << seen;

    // Long enough for both clients to be seen labelled on a loaded machine.
    RunResult shown = run({"display-panes", "-t", "s", "-b", "-d", "4000"});
    ASSERT_EQ(shown.exit_code, 0) << shown.err;
    EXPECT_TRUE(first.wait_for([&] { return labelled(first); })) << first.screen_text();
    EXPECT_TRUE(second.wait_for([&] { return labelled(second); })) << second.screen_text();
    EXPECT_TRUE(wait_until([&] {
        seen += watcher.read_bytes(65536, 50ms);
        return RE2::PartialMatch(seen, "(?m)^%pane-mode-changed %0$");
    })) << seen;
    // The display's time runs out: the view comes back without labels.
    EXPECT_TRUE(first.wait_for([&] { return !labelled(first); })) << first.screen_text();
    EXPECT_TRUE(second.wait_for([&] { return !labelled(second); })) << second.screen_text();

    // Without -b the command returns once the labels are gone.
    RunResult blocking = run({"display-panes", "-t", "s", "-d", "300"});
    ASSERT_EQ(blocking.exit_code, 0) << blocking.err;
    EXPECT_TRUE(first.wait_for([&] { return !labelled(first); })) << first.screen_text();
}

// ---- Typing while the labels are shown ----

class DisplayPanesKeys : public DisplayPanes {
protected:
    // A session of two panes (0 above 1, 1 active) with a client attached.
    // The labels stay until a key ends them: a loaded machine may take
    // longer than the default second between drawing them and the test's
    // next key.
    PtyClient& two_panes(const std::string& session) {
        new_session(session);
        EXPECT_EQ(run({"set-option", "-g", "display-panes-time", "60000"}).exit_code, 0);
        EXPECT_EQ(run({"split-window", "-t", session + ":"}).exit_code, 0);
        PtyClient& client = attach_named(session, session);
        EXPECT_EQ(active_pane(session), "1");
        return client;
    }
    std::string active_pane(const std::string& session) {
        std::string out = run({"display-message", "-p", "-t", session + ":", "#{pane_index}"}).out;
        if (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    // A label shows the pane's size at its top right.
    static bool sized(const PtyClient& client) { return RE2::PartialMatch(client.screen_text(), R"(\b80x1\d\b)"); }
    PtyClient& attach_named(const std::string& target, const std::string& session) {
        PtyClient& client = start_pty({"attach", "-t", target}, {80, 24, "xterm-256color"});
        EXPECT_TRUE(client.wait_for([&] { return prompt_shown(client); })) << client.screen_text();
        EXPECT_TRUE(wait_until([&] { return value_of(client, "#{session_name}") == session; }));
        return client;
    }
};

TEST_F(DisplayPanesKeys, PrefixQThenALabelSelectsThatPane) {
    PtyClient& client = two_panes("s");
    client.type("\x02q");
    ASSERT_TRUE(client.wait_for([&] { return sized(client); })) << client.screen_text();
    client.type("0");
    EXPECT_TRUE(wait_until([&] { return active_pane("s") == "0"; })) << active_pane("s");
    EXPECT_TRUE(client.wait_for([&] { return !sized(client); })) << client.screen_text();
}

TEST_F(DisplayPanesKeys, EscapeAnotherKeyOrTheTimeRemoveTheLabels) {
    PtyClient& client = two_panes("s");
    ASSERT_EQ(run({"set-option", "-g", "display-panes-time", "60000"}).exit_code, 0);
    for (const char* key : {"\x1b", "7"}) {
        SCOPED_TRACE(key);
        client.type("\x02q");
        ASSERT_TRUE(client.wait_for([&] { return sized(client); })) << client.screen_text();
        client.type(key);
        EXPECT_TRUE(client.wait_for([&] { return !sized(client); })) << client.screen_text();
        EXPECT_EQ(active_pane("s"), "1");
    }
    ASSERT_EQ(run({"set-option", "-g", "display-panes-time", "300"}).exit_code, 0);
    client.type("\x02q");
    ASSERT_TRUE(client.wait_for([&] { return sized(client); })) << client.screen_text();
    EXPECT_TRUE(client.wait_for([&] { return !sized(client); })) << client.screen_text();
    EXPECT_EQ(active_pane("s"), "1");
}

// A new frame of the view while the labels are up (the terminal resized,
// output of the pane that is not active) draws them again, for the panes as
// they are now: they are not wiped off while they still take the next key.
TEST_F(DisplayPanesKeys, LabelsStayOverANewFrameOfTheView) {
    struct Case {
        const char* what;
        std::function<void(PtyClient&)> redraw;
        const char* shown;   // on the screen once the new frame is out
        const char* labels;  // the panes' sizes the labels show after it
    };
    const Case cases[] = {
        {"resize", [](PtyClient& client) { client.resize(60, 20); }, "", R"(\b60x\d\b)"},
        {"output of the other pane",
         [this](PtyClient&) { ASSERT_EQ(run({"send-keys", "-t", "s:.0", "echo other-$((6*7))", "Enter"}).exit_code, 0); },
         "other-42", R"(\b80x1\d\b)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PtyClient& client = two_panes("s");
        client.type("\x02q");
        ASSERT_TRUE(client.wait_for([&] { return sized(client); })) << client.screen_text();
        c.redraw(client);
        EXPECT_TRUE(client.wait_for([&] {
            const std::string text = client.screen_text();
            return text.find(c.shown) != std::string::npos && RE2::PartialMatch(text, c.labels);
        })) << client.screen_text();
        client.type("0");
        EXPECT_TRUE(wait_until([&] { return active_pane("s") == "0"; })) << active_pane("s");
        ASSERT_EQ(run({"kill-server"}).exit_code, 0);
        ASSERT_TRUE(wait_until([&] { return !client.running(); }));
    }
}

// The key that cancels is the display's last: what follows it in the same
// message reaches the pane.
TEST_F(DisplayPanesKeys, KeysAfterTheEndingKeyReachThePane) {
    PtyClient& client = two_panes("s");
    client.type("\x02q");
    ASSERT_TRUE(client.wait_for([&] { return sized(client); })) << client.screen_text();
    client.type("xecho routed-$((6*7))\r");
    EXPECT_TRUE(client.wait_for_text("routed-42")) << client.screen_text();
    EXPECT_EQ(active_pane("s"), "1");
}

// A session whose name holds quotes and semicolons: picking its pane selects
// exactly that pane and runs nothing else.
TEST_F(DisplayPanesKeys, AnyPaneOfAHostileSessionNameIsSelectedSafely) {
    const std::string name = "x'; kill-server; '";
    PtyClient& client = two_panes(name);
    client.type("\x02q");
    ASSERT_TRUE(client.wait_for([&] { return sized(client); })) << client.screen_text();
    client.type("0");
    EXPECT_TRUE(wait_until([&] { return active_pane(name) == "0"; })) << active_pane(name);
    RunResult sessions = run({"list-sessions", "-F", "#{session_name}"});
    EXPECT_EQ(sessions.exit_code, 0) << sessions.err;
    EXPECT_EQ(sessions.out, name + "\n");
    EXPECT_TRUE(client.running());
}

}  // namespace
}  // namespace zenk::e2e
