// The session, window, split and pane commands through the zenk binary
// against a real server: what they send, resolve and print, and the
// failures the client reports itself.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "e2e/common.hpp"
#include "harness/zenk_test.hpp"

namespace zenk::e2e {
namespace {

class CliServer : public ZenkTest {
protected:
    // A detached session of one window running a long sleep.
    void new_session(const std::string& name, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args{"new-session", "-d", "-s", name};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back("sleep 600");
        auto result = run(args);
        ASSERT_EQ(result.exit_code, 0) << result.err;
    }
    std::string out(const std::vector<std::string>& args) {
        auto result = run(args);
        EXPECT_EQ(result.exit_code, 0) << ::testing::PrintToString(args) << result.err;
        return result.out;
    }
    void expect_all(const std::vector<std::tuple<std::vector<std::string>, int, std::string, std::string>>& cases) {
        for (const auto& [args, code, expected_out, expected_err] : cases) {
            auto result = run(args);
            EXPECT_EQ(result.exit_code, code) << ::testing::PrintToString(args) << result.err;
            EXPECT_EQ(result.out, expected_out) << ::testing::PrintToString(args);
            EXPECT_EQ(result.err, expected_err) << ::testing::PrintToString(args);
        }
    }
    std::string panes(const std::string& window) {
        return out({"list-panes", "-t", window, "-F", "#{pane_index} #{pane_width}x#{pane_height} #{pane_active}"});
    }
};

// Names kept in their escaped form (bytes outside ASCII, a backslash) are
// printed that way, and the -a listings address each session by the name
// printed for it.
TEST_F(CliServer, AllSessionListingsFindSessionsWithEscapedNames) {
    start_server();
    new_session("h\xc3\xa9llo w\xc3\xb6rld");
    new_session("back\\slash");
    const std::string sessions = out({"list-sessions", "-F", "#{session_name}"});
    EXPECT_EQ(sessions, "back\\\\slash\nh\\303\\251llo w\\303\\266rld\n");
    const std::string listed = "back\\\\slash:0\nh\\303\\251llo w\\303\\266rld:0\n";
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"list-windows", "-a", "-F", "#{session_name}:#{window_index}"}, listed},
        {{"list-panes", "-a", "-F", "#{session_name}:#{pane_index}"}, listed},
    };
    for (const auto& [args, expected] : cases) {
        auto result = run(args);
        EXPECT_EQ(result.exit_code, 0) << ::testing::PrintToString(args) << result.err;
        EXPECT_EQ(result.out, expected) << ::testing::PrintToString(args);
    }
    auto prefixed = run({"list-windows", "-a"});
    EXPECT_EQ(prefixed.exit_code, 0) << prefixed.err;
    EXPECT_NE(prefixed.out.find("h\\303\\251llo w\\303\\266rld:0: "), std::string::npos) << prefixed.out;
}

TEST_F(CliServer, SplitWindowSizesAndReselects) {
    start_server();
    new_session("work", {"-x", "81", "-y", "25"});
    ASSERT_EQ(panes("work:0"), "0 81x25 1\n");

    // Size errors come before the split.
    expect_all({
        {{"split-window", "-t", "work:0.0", "-l", "65536"}, 1, "",
         "invalid split size '65536': number too large to fit in target type\n"},
        {{"split-window", "-t", "work:0.0", "-l", "0%"}, 1, "", "invalid split size percentage '0%': must be 1..=100\n"},
        {{"split-window", "-t", "work:0.0", "-l", "101%"}, 1, "",
         "invalid split size percentage '101%': must be 1..=100\n"},
        {{"split-window", "-t", "work:0.0", "-l", "256%"}, 1, "",
         "invalid split size percentage '256%': number too large to fit in target type\n"},
        {{"split-window", "-t", "work:0.0", "-l", "%"}, 1, "",
         "invalid split size percentage '%': cannot parse integer from empty string\n"},
        {{"split-window", "-t", "work:0.0", "-l", "1x"}, 1, "", "invalid split size '1x': invalid digit found in string\n"},
        {{"split-window", "-t", "nosuch:0.0"}, 1, "", "can't find session: nosuch\n"},
    });
    EXPECT_EQ(panes("work:0"), "0 81x25 1\n");

    // Side by side: half of 81 columns, the new pane made active.
    expect_all({{{"split-window", "-h", "-t", "work:0.0", "-l", "50%", "sleep 600"}, 0, "", ""}});
    EXPECT_EQ(panes("work:0"), "0 40x25 0\n1 40x25 1\n");

    // -d selects the pane named by -t again, even when it was not active;
    // a size of 0 is one row.
    expect_all({{{"split-window", "-d", "-t", "work:0.0", "-l", "0"}, 0, "", ""}});
    EXPECT_EQ(panes("work:0"), "0 40x23 1\n1 40x1 0\n2 40x25 0\n");

    // Stacked: a quarter of 25 rows is 6.
    new_session("tall", {"-x", "80", "-y", "25"});
    expect_all({{{"split-window", "-t", "tall:0.0", "-l", "25%"}, 0, "", ""}});
    EXPECT_EQ(panes("tall:0"), "0 80x18 0\n1 80x6 1\n");
}

// In a config or a binding split-window sizes the new pane (-l) and keeps
// the active pane (-d) as it does on the command line; a flag it does not
// know fails instead of being run as the new pane's program.
TEST_F(CliServer, SplitWindowInAConfigSizesAndKeepsTheActivePane) {
    start_server();
    new_session("work", {"-x", "81", "-y", "25"});
    const std::string config = dir() + "/split.conf";
    std::ofstream(config) << "split-window -h -l 30 -t work:0.0 'sleep 600'\n"
                             "split-window -d -l 25% -t work:0.1\n";
    expect_all({{{"source-file", config}, 0, "", ""}});
    EXPECT_EQ(panes("work:0"), "0 50x25 0\n1 30x18 1\n2 30x6 0\n");

    std::ofstream(config) << "split-window -h -p 30 -t work:0.0\n";
    const RunResult refused = run({"source-file", config});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.err.find("unexpected argument '-p' for split-window"), std::string::npos) << refused.err;
    EXPECT_EQ(panes("work:0"), "0 50x25 0\n1 30x18 1\n2 30x6 0\n");
}

// A command typed in a pane that names no target acts on that pane, its
// window and its session: not the active pane, nor the session used last.
// So it does when the pane's window is also in a second session of the same
// group, where its pane id alone names the pane in two sessions.
TEST_F(CliServer, CommandsRunInAPaneActOnThatPane) {
    start_server();
    for (const bool grouped : {false, true}) {
        SCOPED_TRACE(grouped ? "in a session group" : "in a session of its own");
        const std::string session = grouped ? "grouped" : "work";
        const std::string go = dir() + "/go-" + session;
        const std::string said = dir() + "/said-" + session;
        const std::string z = zenk_binary();
        const std::string script = "while [ ! -e " + go + " ]; do sleep 0.05; done; " + z +
                                   " display-message -p '#{pane_id}' > " + said + "; " + z + " rename-window mine; " +
                                   z + " kill-pane -a; exec sleep 600";
        expect_all({{{"new-session", "-d", "-s", session, script}, 0, "", ""}});
        const std::string own = out({"display-message", "-p", "-t", session + ":0.0", "#{pane_id}"});
        expect_all({{{"split-window", "-t", session + ":0.0", "sleep 600"}, 0, "", ""}});
        if (grouped) expect_all({{{"new-session", "-d", "-s", "twin", "-t", session}, 0, "", ""}});
        new_session("other-" + session);
        expect_all({{{"send-keys", "-t", "other-" + session, "x"}, 0, "", ""}});
        std::ofstream(go).put('\n');
        EXPECT_EQ(wait_for_file(said, [](const std::string& text) { return !text.empty(); }).value_or("(nothing)"),
                  own);
        EXPECT_TRUE(wait_until([&] { return out({"list-panes", "-t", session + ":0", "-F", "#{pane_id}"}) == own; }))
            << out({"list-panes", "-t", session + ":0", "-F", "#{pane_id}"});
        EXPECT_EQ(out({"list-windows", "-t", session, "-F", "#{window_name}"}), "mine\n");
        EXPECT_EQ(out({"list-windows", "-t", "other-" + session, "-F", "#{window_name}"}), "sleep\n");
    }
    EXPECT_EQ(out({"list-windows", "-a", "-F", "#{session_name}:#{window_name}"}),
              "grouped:mine\nother-grouped:sleep\nother-work:sleep\ntwin:mine\nwork:mine\n");
}

// The session part of a session:window text is found as in any target: by
// a prefix, by "$" and its id, exactly after "=".
TEST_F(CliServer, WindowTextsFindTheirSessionAsAnyTargetDoes) {
    start_server();
    new_session("alpha");
    std::string id = out({"display-message", "-p", "-t", "alpha", "#{session_id}"});
    if (!id.empty() && id.back() == '\n') id.pop_back();
    for (const std::string& session : {std::string("al"), id, std::string("=alpha")}) {
        const std::string window = session + ":5";
        out({"new-window", "-d", "-t", window, "sleep 600"});
        out({"select-window", "-t", window});
        out({"rename-window", "-t", window, "five"});
        EXPECT_EQ(out({"display-message", "-p", "-t", "alpha", "#{window_index} #{window_name}"}), "5 five\n") << window;
        EXPECT_EQ(out({"list-panes", "-t", window, "-F", "#{window_index}"}), "5\n") << window;
        out({"kill-window", "-t", window});
        EXPECT_EQ(out({"list-windows", "-t", "alpha", "-F", "#{window_index}"}), "0\n") << window;
        // The same commands run by the server, from if-shell.
        out({"if-shell", "true", "new-window -d -t '" + session + ":6' 'sleep 600' ; kill-window -t '" + session + ":0'"});
        EXPECT_EQ(out({"list-windows", "-t", "alpha", "-F", "#{window_index}"}), "6\n") << window;
        out({"move-window", "-s", "alpha:6", "-t", "alpha:0"});
    }
}

// link-window and unlink-window find their windows by name, id, token or a
// session's next free index, from the command line and as commands the
// server runs (from if-shell here) alike.
TEST_F(CliServer, LinkAndUnlinkWindowFindTheirWindowsFromEveryPlace) {
    start_server();
    for (const bool queued : {false, true}) {
        SCOPED_TRACE(queued ? "run by the server" : "from the command line");
        const std::string a = queued ? "qa" : "ca";
        const std::string b = queued ? "qb" : "cb";
        new_session(a, {"-n", "src"});
        new_session(b);
        std::string id = out({"display-message", "-p", "-t", a + ":0", "#{window_id}"});
        if (!id.empty() && id.back() == '\n') id.pop_back();
        const std::vector<std::pair<std::vector<std::string>, std::string>> steps = {
            {{"link-window", "-d", "-s", a + ":src", "-t", b + ":5"}, "0\n5\n"},
            {{"unlink-window", "-t", b + ":{end}"}, "0\n"},
            {{"link-window", "-d", "-s", id, "-t", b + ":"}, "0\n1\n"},
            {{"unlink-window", "-t", b + ":1"}, "0\n"},
        };
        for (const auto& [words, windows] : steps) {
            if (queued) {
                std::string line;
                for (const auto& word : words) line += "'" + word + "' ";
                out({"if-shell", "true", line});
            } else {
                out(words);
            }
            EXPECT_EQ(out({"list-windows", "-t", b, "-F", "#{window_index}"}), windows)
                << ::testing::PrintToString(words);
        }
    }
}

TEST_F(CliServer, WindowCommandsPlaceListAndMoveWindows) {
    start_server();
    // A server without sessions lists nothing.
    expect_all({{{"list-windows", "-a"}, 0, "", ""}});
    new_session("alpha");
    new_session("beta");
    expect_all({
        {{"new-window", "-d", "-t", "alpha:", "-n", "second", "sleep 600"}, 0, "", ""},
        {{"new-window", "-d", "-t", "alpha:7", "-n", "seventh", "sleep 600"}, 0, "", ""},
        {{"new-window", "-d", "-a", "-t", "alpha:4294967295"}, 1, "",
         "window index space exhausted for session alpha\n"},
        {{"new-window", "-d", "-t", ":"}, 1, "", "invalid session name: session names must be non-empty\n"},
        {{"list-windows", "-t", "alpha", "-F", "#{window_index}:#{window_name}"}, 0, "0:sleep\n1:second\n7:seventh\n",
         ""},
        {{"list-windows", "-a", "-F", "#{window_index}"}, 0, "0\n1\n7\n0\n", ""},
        {{"move-window", "-s", "alpha:7", "-t", "beta"}, 1, "",
         "move-window requires -s source-window and -t destination-window targets\n"},
        {{"move-window", "-s", "alpha:7", "-t", "beta:3"}, 0, "", ""},
        {{"move-window", "-r", "-t", "beta"}, 0, "", ""},
        {{"list-windows", "-t", "beta", "-F", "#{window_index}:#{window_name}"}, 0, "0:sleep\n1:seventh\n", ""},
        {{"new-window", "-d", "-b", "-t", "alpha:1", "-n", "inserted", "sleep 600"}, 0, "", ""},
        {{"list-windows", "-t", "alpha", "-F", "#{window_index}:#{window_name}"}, 0,
         "0:sleep\n1:inserted\n2:second\n", ""},
        {{"link-window", "-s", "alpha:2", "-t", "beta:5"}, 0, "", ""},
        {{"list-windows", "-t", "beta", "-F", "#{window_index}:#{window_name}"}, 0,
         "0:sleep\n1:seventh\n5:second\n", ""},
        {{"resize-window", "-t", "alpha:0", "-x", "50", "-y", "20"}, 0, "", ""},
        {{"list-windows", "-t", "alpha", "-F", "#{window_index} #{window_width}x#{window_height}"}, 0,
         "0 50x20\n1 80x24\n2 80x24\n", ""},
        {{"respawn-window", "-k", "-t", "alpha:2", "sleep 601"}, 0, "", ""},
    });
    // Without -F, -a prefixes every line with its session.
    const auto all = out({"list-windows", "-a"});
    EXPECT_TRUE(all.starts_with("alpha:0: sleep")) << all;
    EXPECT_NE(all.find("\nbeta:5: "), std::string::npos) << all;
}

TEST_F(CliServer, PaneCommandsListSelectAndTransfer) {
    start_server();
    new_session("work", {"-x", "80", "-y", "24"});
    expect_all({
        {{"split-window", "-t", "work:0.0", "sleep 600"}, 0, "", ""},
        {{"new-window", "-d", "-t", "work:", "sleep 600"}, 0, "", ""},
    });
    // The two panes' ids, each with its line feed, in window order.
    const auto listed_ids = out({"list-panes", "-t", "work:0", "-F", "#{pane_id}"});
    const auto cut = listed_ids.find('\n') + 1;
    const std::vector<std::string> ids{listed_ids.substr(0, cut), listed_ids.substr(cut)};
    expect_all({
        {{"list-panes", "-t", "work", "-F", "#{window_index}.#{pane_index}"}, 0, "0.0\n0.1\n", ""},
        {{"list-panes", "-t", "work:1", "-F", "#{window_index}.#{pane_index}"}, 0, "1.0\n", ""},
        {{"list-panes", "-a", "-F", "#{window_index}.#{pane_index}"}, 0, "0.0\n0.1\n1.0\n", ""},
        {{"select-pane", "-t", "work:0.0", "-T", "left"}, 0, "", ""},
        {{"select-pane", "-t", "work:0.1", "-U"}, 0, "", ""},
        {{"list-panes", "-t", "work:0", "-F", "#{pane_index}:#{pane_active}"}, 0, "0:1\n1:0\n", ""},
        {{"select-pane", "-m", "-t", "work:0.0"}, 0, "", ""},
        {{"select-pane", "-M", "-t", "work:0.0"}, 0, "", ""},
        {{"resize-pane", "-t", "work:0.0", "-y", "8"}, 0, "", ""},
        {{"list-panes", "-t", "work:0", "-F", "#{pane_index}:#{pane_height}"}, 0, "0:8\n1:15\n", ""},
        {{"swap-pane", "-D", "-t", "work:0.0"}, 0, "", ""},
        {{"list-panes", "-t", "work:0", "-F", "#{pane_id}"}, 0, ids[1] + ids[0], ""},
        {{"swap-pane", "-s", "work:0.0", "-t", "work:0.1"}, 0, "", ""},
        {{"list-panes", "-t", "work:0", "-F", "#{pane_id}"}, 0, ids[0] + ids[1], ""},
        {{"join-pane", "-s", "work:1.0", "-t", "work:0.1", "-l", "5"}, 0, "", ""},
        {{"list-panes", "-t", "work:0", "-F", "#{pane_index}:#{pane_height}"}, 0, "0:8\n1:9\n2:5\n", ""},
        {{"break-pane", "-d", "-s", "work:0.2", "-t", "work:4"}, 0, "", ""},
        {{"list-windows", "-t", "work", "-F", "#{window_index}:#{window_panes}"}, 0, "0:2\n4:1\n", ""},
        {{"move-pane", "-s", "work:4.0", "-t", "work:0.0", "-p", "50"}, 0, "", ""},
        {{"pipe-pane", "-o", "-t", "work:0.0", "cat >/dev/null"}, 0, "", ""},
        {{"pipe-pane", "-t", "work:0.0"}, 0, "", ""},
    });
    EXPECT_TRUE(out({"list-panes", "-t", "work:0", "-F", "#{pane_title}"}).starts_with("left\n"));
    // -s drops the session prefix of the plain listing, not of a format.
    const auto plain = out({"list-panes", "-t", "work:0"});
    const auto short_form = out({"list-panes", "-s", "-t", "work:0"});
    EXPECT_TRUE(plain.starts_with("work:0.0: [")) << plain;
    EXPECT_TRUE(short_form.starts_with("0.0: [")) << short_form;
    EXPECT_EQ(plain.size(), short_form.size() + 3 * std::string("work:").size()) << plain << short_form;
    expect_all({{{"list-panes", "-s", "-t", "work:0", "-F", "#{session_name}:#{pane_index}"}, 0,
                 "work:0\nwork:1\nwork:2\n", ""}});
}

TEST_F(CliServer, SendKeysReachesThePaneProgram) {
    start_server();
    const std::string file = dir() + "/typed";
    expect_all({{{"new-session", "-d", "-s", "work", "cat > " + file}, 0, "", ""}});
    // The plain request with -t, the extended one with -l.
    expect_all({
        {{"send-keys", "-t", "work:0.0", "one", "Enter"}, 0, "", ""},
        {{"send-keys", "-l", "-t", "work:0.0", "two words"}, 0, "", ""},
        {{"send-keys", "-t", "work:0.0", "Enter"}, 0, "", ""},
        {{"send-keys", "-t", "nosuch:0.0", "x"}, 1, "", "can't find session: nosuch\n"},
        {{"send-prefix", "-t", "nosuch:0.0"}, 1, "", "can't find session: nosuch\n"},
    });
    auto typed = wait_for_file(file, [](const std::string& text) { return text == "one\ntwo words\n"; });
    EXPECT_EQ(typed.value_or("(nothing)"), "one\ntwo words\n");
}

TEST_F(CliServer, SessionCommandsSizesOutputAndStart) {
    start_server();
    expect_all({
        // Nothing to be current: the server's reason, unchanged.
        {{"has-session"}, 1, "", "server error: no current target\n"},
        {{"start-server"}, 0, "", ""},
        {{"new-session", "-d", "-s", "wide", "-x", "100", "sleep 600"}, 0, "", ""},
        {{"new-session", "-d", "-s", "high", "-y", "40", "sleep 600"}, 0, "", ""},
        {{"new-session", "-d", "-P", "-F", "#{session_name}!", "-s", "shown", "sleep 600"}, 0, "shown!\n", ""},
        {{"list-windows", "-t", "wide", "-F", "#{window_width}x#{window_height}"}, 0, "100x24\n", ""},
        {{"list-windows", "-t", "high", "-F", "#{window_width}x#{window_height}"}, 0, "80x40\n", ""},
    });
    expect_all({{{"has-session"}, 0, "", ""}});

    // A current directory that is gone is not sent.
    const std::string gone = dir() + "/gone";
    std::filesystem::create_directory(gone);
    auto result = run({"-c", "cd " + gone + " && rmdir " + gone + " && exec " + zenk_binary() +
                                 " new-session -d -s nodir 'sleep 600'"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    expect_all({{{"has-session", "-t", "nodir"}, 0, "", ""}});
}

// Window and pane ids name the window they are in, not the current one.
TEST_F(CliServer, ListPanesOfAWindowOrPaneId) {
    start_server();
    expect_all({
        {{"new-session", "-d", "-s", "s", "sleep 600"}, 0, "", ""},
        {{"new-window", "-t", "s", "sleep 600"}, 0, "", ""},
        {{"split-window", "-t", "s:1", "sleep 600"}, 0, "", ""},
    });
    const std::string format = "#{window_id} #{pane_id}";
    expect_all({
        {{"list-panes", "-t", "@0", "-F", format}, 0, "@0 %0\n", ""},
        {{"list-panes", "-t", "%0", "-F", format}, 0, "@0 %0\n", ""},
        {{"list-panes", "-t", "%2", "-F", format}, 0, "@1 %1\n@1 %2\n", ""},
        {{"list-panes", "-t", "s", "-F", format}, 0, "@1 %1\n@1 %2\n", ""},
        {{"list-panes", "-t", "s:0", "-F", format}, 0, "@0 %0\n", ""},
    });
}

// A script creates a session and goes on with the pane it printed.
TEST_F(CliServer, NewSessionPrintsItsWindowAndPane) {
    start_server();
    expect_all({{{"new-session", "-d", "-s", "first", "sleep 600"}, 0, "", ""}});
    const std::string format = "#{session_name}:#{window_index}.#{pane_index} #{window_id} #{pane_id}";
    const RunResult made = run({"new-session", "-d", "-P", "-F", format, "-s", "made", "sleep 600"});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    EXPECT_EQ(made.out, "made:0.0 @1 %1\n");
    expect_all({{{"list-panes", "-t", "made", "-F", format}, 0, made.out, ""}});
}

}  // namespace
}  // namespace zenk::e2e
