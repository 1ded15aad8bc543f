// A window that comes into a session from another one (linked, swapped,
// moved, broken out of a pane) takes the size of the clients showing its
// new session, as the session's own windows have it.
#include <string>
#include <vector>

#include "e2e/attached_clients.hpp"

namespace zenk::e2e {
namespace {

using WindowsEnteringASession = AttachedClients;

TEST_F(WindowsEnteringASession, TakeTheSizeOfTheClientsShowingIt) {
    struct Case {
        const char* how;
        std::vector<std::vector<std::string>> setup;  // a detached session of the default 80x24
        std::vector<std::string> command;
        std::string window;
    };
    const std::vector<Case> cases = {
        {"linked", {{"new-session", "-d", "-s", "b"}}, {"link-window", "-d", "-s", "b:0", "-t", "main:5"}, "main:5"},
        {"swapped", {{"new-session", "-d", "-s", "c"}}, {"swap-window", "-d", "-s", "c:0", "-t", "main:0"}, "main:0"},
        {"moved",
         {{"new-session", "-d", "-s", "d"}, {"new-window", "-d", "-t", "d:1"}},
         {"move-window", "-d", "-s", "d:1", "-t", "main:7"},
         "main:7"},
        {"broken out",
         {{"new-session", "-d", "-s", "e"}, {"split-window", "-d", "-t", "e:0"}},
         {"break-pane", "-d", "-s", "e:0.1", "-t", "main:8"},
         "main:8"},
    };
    new_session("main");
    PtyClient& client = attach("main", 100, 30);
    for (const Case& c : cases) {
        for (const auto& step : c.setup) ASSERT_EQ(run(step).exit_code, 0) << c.how;
        auto done = run(c.command);
        ASSERT_EQ(done.exit_code, 0) << c.how << ": " << done.err;
        EXPECT_TRUE(lists({"display-message", "-p", "-t", c.window, "#{window_width}x#{window_height}"}, "100x29\n"))
            << c.how;
    }
    // Shown, the linked window fills the client: the status line is its last row.
    ASSERT_EQ(run({"select-window", "-t", "main:5"}).exit_code, 0);
    EXPECT_TRUE(client.wait_for([&] { return client.rows().back().starts_with("[main]"); })) << client.screen_text();
}

}  // namespace
}  // namespace zenk::e2e
