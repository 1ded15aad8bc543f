// The last pane of a window linked into other sessions, killed or ended by
// its program, through the zenk binary: the window goes from every session
// that showed it, a session left without windows goes too, and the pane's
// program is ended.
#include <signal.h>

#include <gtest/gtest.h>

#include <fstream>

#include "e2e/common.hpp"
#include "harness/wait.hpp"
#include "harness/zenk_test.hpp"

namespace zenk::e2e {
namespace {

class LinkedLastPane : public ZenkTest {
protected:
    void zenk_ok(const std::vector<std::string>& args) {
        auto result = run(args);
        ASSERT_EQ(result.exit_code, 0) << ::testing::PrintToString(args) << result.err;
    }
    // The window indexes of a session, or "gone".
    std::string windows_of(const std::string& session) {
        auto result = run({"list-windows", "-t", session, "-F", "#{window_index}"});
        return result.exit_code == 0 ? result.out : "gone";
    }
    // A pane program that writes its pid to dir/<name>.pid, then waits
    // until dir/<name>.stop appears.
    std::string program(const std::string& name) const {
        const std::string base = dir() + "/" + name;
        return "echo $$ > " + base + ".pid; while [ ! -e " + base + ".stop ]; do sleep 0.05; done";
    }
    void stop(const std::string& name) { std::ofstream(dir() + "/" + name + ".stop") << "\n"; }
    pid_t pid_of(const std::string& name) {
        auto text = wait_for_file(dir() + "/" + name + ".pid", [](const std::string& t) { return t.ends_with("\n"); });
        return text ? static_cast<pid_t>(std::stol(*text)) : 0;
    }
};

TEST_F(LinkedLastPane, KillingTheLastPaneTakesTheWindowFromEverySession) {
    start_server();
    zenk_ok({"new-session", "-d", "-s", "a", program("a")});
    zenk_ok({"new-session", "-d", "-s", "b", "sleep 600"});
    zenk_ok({"new-session", "-d", "-s", "c", "sleep 600"});
    zenk_ok({"link-window", "-s", "a:0", "-t", "b:1"});
    zenk_ok({"link-window", "-s", "a:0", "-t", "c:1"});
    zenk_ok({"kill-window", "-t", "c:0"});
    const pid_t pid = pid_of("a");
    ASSERT_GT(pid, 0);

    zenk_ok({"kill-pane", "-t", "a:0.0"});

    EXPECT_EQ(windows_of("a"), "gone");
    EXPECT_EQ(windows_of("b"), "0\n");
    // c showed nothing else.
    EXPECT_EQ(windows_of("c"), "gone");
    EXPECT_EQ(run({"list-sessions", "-F", "#{session_name}"}).out, "b\n");
    EXPECT_TRUE(wait_until([&] { return ::kill(pid, 0) != 0; })) << "the pane's program still runs";
}

TEST_F(LinkedLastPane, AnEndedProgramTakesItsWindowFromEverySession) {
    start_server();
    zenk_ok({"new-session", "-d", "-s", "a", program("a")});
    zenk_ok({"new-window", "-d", "-t", "a:1", program("a1")});
    zenk_ok({"new-session", "-d", "-s", "b", "sleep 600"});
    zenk_ok({"link-window", "-s", "a:0", "-t", "b:1"});
    zenk_ok({"link-window", "-s", "a:1", "-t", "b:3"});
    ASSERT_EQ(windows_of("b"), "0\n1\n3\n");
    ASSERT_GT(pid_of("a"), 0);
    ASSERT_GT(pid_of("a1"), 0);

    // One of a's windows: a keeps the other.
    stop("a1");
    EXPECT_TRUE(wait_until([&] { return windows_of("b") == "0\n1\n"; })) << windows_of("b");
    EXPECT_EQ(windows_of("a"), "0\n");

    // a's only window: a goes, b keeps its own.
    stop("a");
    EXPECT_TRUE(wait_until([&] { return windows_of("b") == "0\n"; })) << windows_of("b");
    EXPECT_EQ(windows_of("a"), "gone");
    EXPECT_EQ(run({"list-panes", "-a", "-F", "#{session_name}:#{window_index}.#{pane_index} #{pane_dead}"}).out,
              "b:0.0 0\n");
}

}  // namespace
}  // namespace zenk::e2e
