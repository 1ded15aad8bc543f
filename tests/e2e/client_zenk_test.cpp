// The harness runs a command-line client through the optimized zenk only
// where it cannot become a server: the socket it would start a server on is
// read as the client reads it, and a server it starts is the sanitized one.
#include <unistd.h>

#include <filesystem>

#include "e2e/common.hpp"
#include "harness/client_zenk.hpp"

namespace zenk::e2e {
namespace {

using ClientZenk = ZenkTest;

TEST_F(ClientZenk, TheTargetSocketIsReadAsTheClientReadsIt) {
    const std::string sockets = dir() + "/zenk-" + std::to_string(::getuid());
    const std::string tmpdir = "ZENK_TMPDIR=" + dir();
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::optional<std::string> socket;  // none: the sanitized zenk runs it
        bool no_start = false;
    };
    const std::vector<Case> cases = {
        {{"list-sessions"}, {tmpdir}, sockets + "/default"},
        {{}, {tmpdir}, sockets + "/default"},
        {{"-L", "other", "list-sessions"}, {tmpdir}, sockets + "/other"},
        {{"-Lother", "list-sessions"}, {tmpdir}, sockets + "/other"},
        {{"-S", "/run/x/s", "list-sessions"}, {tmpdir}, "/run/x/s"},
        {{"-uS/run/x/s", "list-sessions"}, {tmpdir}, "/run/x/s"},
        {{"-f", "/dev/null", "-2", "-v", "list-sessions"}, {tmpdir}, sockets + "/default"},
        {{"-N", "list-sessions"}, {tmpdir}, sockets + "/default", true},
        {{"--", "list-sessions"}, {tmpdir}, sockets + "/default"},
        // Inside a pane: the server of the pane, unless -L or -S names another.
        {{"list-sessions"}, {tmpdir, "ZENK=/run/zenk-7/mine,12,0"}, "/run/zenk-7/mine"},
        {{"-L", "other", "list-sessions"}, {tmpdir, "ZENK=/run/zenk-7/mine,12,0"}, sockets + "/other"},
        {{"list-sessions"}, {tmpdir, "ZENK=/run/elsewhere/mine,12,0"}, sockets + "/default"},
        {{"list-sessions"}, {tmpdir, "ZENK=,12,0"}, sockets + "/default"},
        // A server of its own, or flags it cannot read.
        {{"-D"}, {tmpdir}, std::nullopt},
        {{"-uD", "new-session"}, {tmpdir}, std::nullopt},
        {{"--__internal-daemon", sockets + "/default"}, {tmpdir}, std::nullopt},
        {{"-V"}, {tmpdir}, std::nullopt},
        {{"-f"}, {tmpdir}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args) + " " + ::testing::PrintToString(c.env));
        const auto target = client_target(c.args, c.env);
        ASSERT_EQ(target.has_value(), c.socket.has_value());
        if (!target) continue;
        EXPECT_EQ(target->socket, *c.socket);
        EXPECT_EQ(target->no_start, c.no_start);
    }
}

TEST_F(ClientZenk, CommandsThatMayStartAServerRunSanitized) {
    struct Case {
        std::vector<std::string> args;
        bool may_start;
    };
    const std::vector<Case> cases = {
        {{}, true},
        {{"-L", "x"}, true},
        {{"-Lx", "-2"}, true},
        {{"-f", "/dev/null", "--"}, true},
        {{"new-session", "-d"}, true},
        {{"new", "-d"}, true},
        {{"-L", "x", "new-sess", "-d"}, true},
        {{"start-server"}, true},
        {{"start"}, true},
        {{"attach-session", "-t", "a"}, true},
        {{"attach"}, true},
        {{"source-file", "/dev/null"}, true},
        {{"source", "/dev/null"}, true},
        {{"list-sessions", ";", "new-session", "-d"}, true},
        {{"list-sessions"}, false},
        {{"new-window", "-d"}, false},
        {{"send-keys", "-t", "%1", "a"}, false},
        {{"kill-server"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        EXPECT_EQ(may_start_server(c.args), c.may_start);
    }
}

TEST_F(ClientZenk, AServerACommandStartsIsTheSanitizedZenk) {
    const char* optimized = optimized_client_zenk();
    if (optimized == nullptr) GTEST_SKIP() << "no optimized zenk for the clients in this build";
    ASSERT_EQ(run({"new-session", "-d", "-s", "one", "sleep 600"}).exit_code, 0);
    // Now that a server listens, clients run optimized, and it stays the
    // one server.
    ASSERT_EQ(run({"new-session", "-d", "-s", "two", "sleep 600"}).exit_code, 0);
    const RunResult pids = run({"list-sessions", "-F", "#{pid}"});
    ASSERT_EQ(pids.exit_code, 0) << pids.err;
    const std::string pid = pids.out.substr(0, pids.out.find('\n'));
    ASSERT_EQ(pids.out, pid + "\n" + pid + "\n");
    const auto exe = std::filesystem::read_symlink("/proc/" + pid + "/exe");
    EXPECT_TRUE(std::filesystem::equivalent(exe, zenk_binary())) << exe;
    EXPECT_FALSE(std::filesystem::equivalent(exe, optimized)) << exe;
}

}  // namespace
}  // namespace zenk::e2e
