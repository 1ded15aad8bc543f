// The zenk command line as the shell sees it: usage texts, exit codes and
// streams, start policy, the modes -c and -D, and the command queue.
#include <gtest/gtest.h>

#include <thread>

#include "e2e/common.hpp"
#include "harness/zenk_test.hpp"

namespace zenk::e2e {
namespace {

// Printed to standard output for -h and to standard error for a wrong call, in the second case
// after a line naming the option if one was unknown.
const std::string kUsage =
    "usage: zenk [-2CDhlNuVv] [-c shell-command] [-f file] [-L socket-name]\n"
    "            [-S socket-path] [-T features] [command [flags]]\n";
// The text for --help and --version, which differs from the one above only in the missing "h"
// among the flags of the first line.
const std::string kUsageWithoutH =
    "usage: zenk [-2CDlNuVv] [-c shell-command] [-f file] [-L socket-name]\n"
    "            [-S socket-path] [-T features] [command [flags]]\n";

class CliTest : public ZenkTest {
protected:
    // Holds for the default socket only; a socket chosen with -L is reported with the system's
    // error instead.
    std::string no_server() const { return "no server running on " + default_socket() + "\n"; }
};

// Calls that end while the options are read. None of them may reach the point of starting a
// server, which the last check confirms.
TEST_F(CliTest, UsageOutcomes) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out;
        std::string err;
    };
    // Flags in one word are read one by one, so -vh still prints the help and -vx complains about
    // x alone. Reading stops at the first unknown option, whatever follows it. With -c or -D a
    // further command word is wrong use, answered by the usage text without a line of explanation.
    const std::vector<Case> cases = {
        {{"-h"}, 0, kUsage, ""},
        {{"-vh"}, 0, kUsage, ""},
        {{"--help"}, 1, "", kUsageWithoutH},
        {{"--version"}, 1, "", kUsageWithoutH},
        {{"-x"}, 1, "", "zenk: unknown option -- x\n" + kUsage},
        {{"-vx"}, 1, "", "zenk: unknown option -- x\n" + kUsage},
        {{"-x", "-c", "foo", "bar"}, 1, "", "zenk: unknown option -- x\n" + kUsage},
        {{"-c", "echo hi", "ls"}, 1, "", kUsage},
        {{"-D", "ls"}, 1, "", kUsage},
    };
    for (const auto& c : cases) {
        auto result = run(c.args);
        EXPECT_EQ(result.exit_code, c.code) << ::testing::PrintToString(c.args);
        EXPECT_EQ(result.out, c.out) << ::testing::PrintToString(c.args);
        EXPECT_EQ(result.err, c.err) << ::testing::PrintToString(c.args);
    }
    EXPECT_FALSE(exists(default_socket()));
}

TEST_F(CliTest, WithoutAServerCommandsThatMayNotStartOneSaySo) {
    // An unknown command gets the same answer as a known one, because its name is judged only once
    // a server answers. The last two rows would start a server by themselves; -N forbids it.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"kill-server"}, {"kill-window"}, {"has-session", "-t", "work"}, {"list-sessions"}, {"nosuchcommand"},
             {"-N", "new-session", "-d"}, {"-N", "-c", "true"}}) {
        auto result = run(args);
        EXPECT_EQ(result.exit_code, 1) << ::testing::PrintToString(args);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, no_server()) << ::testing::PrintToString(args);
    }
    EXPECT_FALSE(exists(default_socket()));
}

// Same situation as above but with a named socket: the message carries the full path and the
// reason from the failed connect, here that the file does not exist.
TEST_F(CliTest, AnotherSocketNameReportsTheSystemError) {
    auto result = run({"-L", "other", "nosuchcommand"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "error connecting to " + socket_dir() + "/other (No such file or directory)\n");
}

// The counterpart to the unknown command without a server: now the complaint has to be about the
// name. Only its presence is checked, not the wording around it.
TEST_F(CliTest, ParserErrorsAfterTheServerAnswers) {
    start_server();
    auto result = run({"nosuchcommand"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find("nosuchcommand"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("no server running"), std::string::npos) << result.err;
}

TEST_F(CliTest, VersionGoesToStandardOutput) {
    auto result = run({"-V"});
    EXPECT_EQ(result.exit_code, 0);
    // The version is written out here and in the JSON check of diagnose, so both have to change
    // with it.
    EXPECT_EQ(result.out, "zenk 0.2.0\n");
}

// No server is started beforehand: the first -c has to bring one up, and the handshake shows that
// it is still there after the command has ended. The second run then finds it and passes on the
// shell's own exit status, 3, without adding a message.
TEST_F(CliTest, ShellCommandStartsAServerAndPassesOnTheStatus) {
    auto hi = run({"-c", "echo hi"});
    EXPECT_EQ(hi.exit_code, 0) << hi.err;
    EXPECT_EQ(hi.out, "hi\n");
    EXPECT_TRUE(answers_handshake(default_socket()));

    auto three = run({"-c", "exit 3"});
    EXPECT_EQ(three.exit_code, 3);
    EXPECT_EQ(three.err, "");

    // The shell runs with SHELL naming itself, as a login shell with -l.
    set_env("SHELL", "/bin/sh");
    // The dash before "sh" in $0 is how a shell is told that it is a login shell.
    auto login = run({"-l", "-c", "echo $0 $SHELL"});
    EXPECT_EQ(login.out, "-sh /bin/sh\n");
}

TEST_F(CliTest, ForegroundServerServesUntilKilled) {
    RunResult foreground;
    // run returns only when the program has ended, and with -D that is when the server stops, so
    // it needs a thread of its own while the test goes on.
    std::thread server([&] { foreground = run({"-D"}); });
    const bool up = wait_until([&] { return is_socket(default_socket()); });
    auto killed = run({"kill-server"});
    // The join comes before any ASSERT: a failed one returns from the test, and destroying a
    // thread that is still joinable ends the whole process. It also makes the result that the
    // thread wrote ready to read.
    server.join();
    ASSERT_TRUE(up);
    EXPECT_EQ(killed.exit_code, 0) << killed.err;
    EXPECT_EQ(killed.out, "");
    EXPECT_EQ(foreground.exit_code, 0) << foreground.err;
}

// Attaching needs a terminal; without one nothing is started or created.
TEST_F(CliTest, NewSessionWithoutATerminalCreatesNothing) {
    const std::string refusal =
        "new-session needs a terminal to attach: standard input is not one (use -d to create the session detached)\n";
    auto alone = run({"new-session", "-s", "t"});
    EXPECT_EQ(alone.exit_code, 1);
    EXPECT_EQ(alone.err, refusal);
    EXPECT_FALSE(exists(default_socket()));
    // With -N no server would start: that comes first.
    auto unstarted = run({"-N", "new-session"});
    EXPECT_EQ(unstarted.exit_code, 1);
    EXPECT_EQ(unstarted.err, no_server());
    EXPECT_FALSE(exists(default_socket()));

    start_server();
    // With a server running -N has nothing to forbid, so both forms reach the check for a terminal
    // and get the same refusal.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"new"}, {"-N", "new"}}) {
        auto beside = run(args);
        EXPECT_EQ(beside.exit_code, 1) << args.front();
        EXPECT_EQ(beside.err, refusal) << args.front();
    }
    // An empty listing from a server that answers shows that the refused commands left no session
    // behind.
    auto listed = run({"list-sessions", "-F", "#{session_name}"});
    EXPECT_EQ(listed.out, "");
}

// Success is silent on both streams, and the server process itself has to end with 0, not merely
// stop answering.
TEST_F(CliTest, KillServerEndsTheServer) {
    auto& server = start_server();
    auto result = run({"kill-server"});
    EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(result.out + result.err, "");
    EXPECT_TRUE(exited_with(server.wait_exit(), 0));
}

// The lone ";" argument separates two commands of one queue. The server still running proves that
// kill-server was never carried out after the failed has-session.
TEST_F(CliTest, QueueStopsAtTheFirstFailure) {
    auto& server = start_server();
    auto result = run({"has-session", "-t", "nope", ";", "kill-server"});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err, "can't find session: nope\n");
    EXPECT_TRUE(server.running());
}

TEST_F(CliTest, TargetResolutionFailuresOfTheRunners) {
    start_server();
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // The wording depends on the command: kill-session says "session not found" where the others
    // say "can't find session", and display-panes looks for a client. In "dev:1.2" the session is
    // looked up first, so the window and pane are not mentioned.
    const std::vector<Case> cases = {
        {{"has-session", "-t", "dev"}, "can't find session: dev\n"},
        {{"kill-session", "-t", "dev"}, "session not found: dev\n"},
        {{"rename-session", "-t", "dev", "x"}, "can't find session: dev\n"},
        {{"select-layout", "-t", "dev:1"}, "can't find session: dev\n"},
        {{"display-panes", "-t", "main:"}, "can't find client: main\n"},
        {{"kill-pane", "-t", "dev:1.2"}, "can't find session: dev\n"},
    };
    for (const auto& c : cases) {
        auto result = run(c.args);
        EXPECT_EQ(result.exit_code, 1) << ::testing::PrintToString(c.args);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err) << ::testing::PrintToString(c.args);
    }
}

// One story told in order: each step relies on what the earlier ones left behind, so steps cannot
// be moved or dropped alone. No server is started by hand; the first new-session does it, and
// "again" does so once more after the server has gone.
TEST_F(CliTest, MainRoad) {
    struct Step {
        std::vector<std::string> args;
        int code;
        std::string out;
        std::string err;
        // The server exits once it has answered: the step waits until its
        // socket is gone.
        bool server_ends = false;
    };
    // "work" is created first but "keep" is listed first, so the listing goes by name and not by
    // age. After the rename the old name has to fail for both has-session and kill-session.
    const std::vector<Step> steps = {
        {{"new-session", "-d", "-s", "work"}, 0, "", ""},
        // A second session keeps the server up once "play" is killed.
        {{"new-session", "-d", "-s", "keep"}, 0, "", ""},
        {{"has-session", "-t", "work"}, 0, "", ""},
        {{"list-sessions", "-F", "#{session_name}"}, 0, "keep\nwork\n", ""},
        {{"rename-session", "-t", "work", "play"}, 0, "", ""},
        {{"has-session", "-t", "work"}, 1, "", "can't find session: work\n"},
        {{"kill-session", "-t", "work"}, 1, "", "session not found: work\n"},
        {{"kill-session", "-t", "play"}, 0, "", ""},
        {{"has-session", "-t", "play"}, 1, "", "can't find session: play\n"},
        // The last session gone, the server exits on its own.
        {{"kill-session", "-t", "keep"}, 0, "", "", true},
        {{"has-session", "-t", "keep"}, 1, "", "no server running on " + default_socket() + "\n"},
        {{"new-session", "-d", "-s", "again"}, 0, "", ""},
        {{"kill-server"}, 0, "", "", true},
        {{"list-sessions"}, 1, "", "no server running on " + default_socket() + "\n"},
    };
    for (const auto& step : steps) {
        auto result = run(step.args);
        EXPECT_EQ(result.exit_code, step.code) << ::testing::PrintToString(step.args) << result.err;
        EXPECT_EQ(result.out, step.out) << ::testing::PrintToString(step.args);
        EXPECT_EQ(result.err, step.err) << ::testing::PrintToString(step.args);
        // Without the wait the next step could still meet the server on its way out. For the first
        // of these steps that would break the expected "no server running" message.
        if (step.server_ends) {
            EXPECT_TRUE(wait_until([&] { return !exists(default_socket()); })) << ::testing::PrintToString(step.args);
        }
    }
}

}  // namespace
}  // namespace zenk::e2e
