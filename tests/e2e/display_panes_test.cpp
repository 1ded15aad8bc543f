// display-panes through the real binary: who is refused, the labels on every
// attached client of the session with the notification control clients see,
// and the labels going once their time is over.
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

    RunResult shown = run({"display-panes", "-t", "s", "-b", "-d", "1500"});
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

}  // namespace
}  // namespace zenk::e2e
