// The client library against the real server, through a program of its own
// (zenk-sdk-probe), with the built zenk as the daemon it starts.
#include <dirent.h>
#include <sys/wait.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "e2e/common.hpp"
#include "e2e/pane_requests.hpp"

namespace zenk::e2e {
namespace {

const char* sdk_probe() { return ZENK_SDK_PROBE_PATH; }

class SdkTest : public ZenkTest {
protected:
    void SetUp() override {
        ZenkTest::SetUp();
        set_env("ZENK_SDK_DAEMON_BINARY", zenk_binary());
    }

    RunResult probe(const std::vector<std::string>& args) { return run_program(sdk_probe(), args); }
};

// The command line of a process, one entry per argument.
std::vector<std::string> command_line_of(pid_t pid) {
    const std::string bytes = read_file("/proc/" + std::to_string(pid) + "/cmdline").value_or("");
    std::vector<std::string> args;
    std::istringstream split(bytes);
    for (std::string arg; std::getline(split, arg, '\0');) args.push_back(arg);
    return args;
}

// Every running process whose command line is the daemon's on `socket`.
std::set<pid_t> daemons_on(const std::string& socket) {
    const std::vector<std::string> daemon = {zenk_binary(), "--__internal-daemon", socket};
    struct CloseDir {
        void operator()(DIR* dir) const { ::closedir(dir); }
    };
    std::set<pid_t> pids;
    std::unique_ptr<DIR, CloseDir> proc(::opendir("/proc"));
    while (dirent* entry = proc ? ::readdir(proc.get()) : nullptr) {
        pid_t pid = std::atoi(entry->d_name);
        if (pid > 0 && command_line_of(pid) == daemon) pids.insert(pid);
    }
    return pids;
}

pid_t server_pid_on(const std::string& socket) {
    auto client = RawClient::connect(socket);
    return client ? static_cast<pid_t>(client->peer().pid) : -1;
}

TEST_F(SdkTest, ConnectOrStartStartsOneServerAndFindsItAgain) {
    auto first = probe({"start"});
    ASSERT_EQ(first.exit_code, 0) << first.err;
    for (const char* name : {"protocol.capabilities\n", "sdk.pane.by_id\n", "sdk.process.command\n"}) {
        EXPECT_NE(first.out.find(name), std::string::npos) << first.out;
    }
    pid_t server = server_pid_on(default_socket());
    ASSERT_GT(server, 0);
    EXPECT_EQ(command_line_of(server),
              (std::vector<std::string>{zenk_binary(), "--__internal-daemon", default_socket()}));
    EXPECT_EQ(mode_of(socket_dir()), 0700);
    EXPECT_EQ(mode_of(default_socket() + ".startup-lock"), 0600);

    auto second = probe({"start"});
    ASSERT_EQ(second.exit_code, 0) << second.err;
    EXPECT_EQ(daemons_on(default_socket()), std::set<pid_t>{server});
}

TEST_F(SdkTest, TwoStartersAtOnceEndWithOneServer) {
    RunResult results[2];
    std::thread other([&] { results[1] = probe({"start"}); });
    results[0] = probe({"start"});
    other.join();
    for (const auto& result : results) EXPECT_EQ(result.exit_code, 0) << result.err;
    EXPECT_EQ(daemons_on(default_socket()).size(), 1u);
}

// The probe is no child subreaper: a daemon it spawned as its own child
// would stay behind as its zombie after the server ends.
TEST_F(SdkTest, ServerStartedByTheLibraryLeavesNoZombie) {
    auto result = probe({"reap"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    pid_t server = 0;
    ASSERT_EQ(std::sscanf(result.out.c_str(), "server %d\n", &server), 1) << result.out;
    EXPECT_EQ(result.out, "server " + std::to_string(server) + "\nno child\n");
    // This process adopted the daemon (it is the subreaper): collect it.
    EXPECT_TRUE(wait_until([server] { return ::waitpid(server, nullptr, WNOHANG) == server; }));
}

TEST_F(SdkTest, StoppedServerTimesOutTheExchangeAndTheConnectionStaysFailed) {
    ASSERT_EQ(probe({"start"}).exit_code, 0);
    auto result = probe({"stalled", "200"});
    ASSERT_EQ(result.exit_code, 0) << result.err;
    const std::string failure =
        "zenk transport error while complete `pane-snapshot` request/response exchange with zenk daemon: timed out "
        "after 0.2s while complete `pane-snapshot` request/response exchange with zenk daemon\nhint: verify the zenk "
        "daemon is running and the endpoint is reachable";
    EXPECT_EQ(result.out, "first: " + failure + "\nsecond: " + failure + "\n");
    EXPECT_TRUE(answers_handshake(default_socket())) << "the server was not continued";
}

// The session and pane handles against the real server, one probe run per
// step (each on a connection of its own), checked through the command line.
class SdkHandlesTest : public SdkTest {
protected:
    // `#{...}` of pane w:0.W as the server expands it, without the line
    // feed (asked over a connection of the test's own).
    std::string shown(const std::string& format, std::uint32_t pane = 0) {
        auto client = RawClient::connect(default_socket());
        if (!client) return "no connection: " + client.error();
        std::string text = panes::answer_text(
            client->request(panes::display_print(proto::Target{panes::pane_at("w", 0, pane)}, format)));
        if (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }

    // The probe's standard output; fails the test when it fails.
    std::string probe_ok(const std::vector<std::string>& args) {
        auto result = probe(args);
        EXPECT_EQ(result.exit_code, 0) << args[0] << ": " << result.err;
        return result.out;
    }

    std::string ensure_w(const std::vector<std::string>& argv, const std::string& size = "100x30") {
        const auto x = size.find('x');
        std::vector<std::string> args = {"ensure", "w", dir(), size.substr(0, x), size.substr(x + 1)};
        args.insert(args.end(), argv.begin(), argv.end());
        return probe_ok(args);
    }
};

const std::string kProtocolHintLine =
    "\nhint: check the request and daemon state, then retry after correcting the request";

std::string link_target(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::read_symlink(path, ignored).string();
}

TEST_F(SdkHandlesTest, EnsureCreatesTheSessionOnceAndThenReusesIt) {
    const std::vector<std::string> program = {"sh", "-c", "printf 'ready\\n'; exec cat"};
    EXPECT_EQ(ensure_w(program), "name w\ncreated true\ntags corvane,persistent-runner\n");
    EXPECT_EQ(shown("#{session_attached} #{pane_width}x#{pane_height}"), "0 100x30");
    const std::string pid = shown("#{pane_pid}");
    ASSERT_FALSE(pid.empty());
    // The program runs in the directory with the variable.
    EXPECT_TRUE(wait_until([&] { return link_target("/proc/" + pid + "/cwd") == dir(); })) << pid;
    const std::string environ = read_file("/proc/" + pid + "/environ").value_or("");
    EXPECT_NE(environ.find(std::string("SECRET_TOKEN=abcd1234\0", 22)), std::string::npos);
    EXPECT_NE(probe_ok({"wait-line", "w", "ready"}), "");

    EXPECT_EQ(ensure_w(program), "name w\ncreated false\ntags corvane,persistent-runner\n");
    EXPECT_EQ(shown("#{pane_pid}"), pid);
    EXPECT_EQ(run({"list-sessions", "-F", "#{session_name}"}).out, "w\n");

    auto missing = probe({"reuse-only", "nope"});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_EQ(missing.err, "zenk protocol error: session not found: nope" + kProtocolHintLine + "\n");
    auto unnamed = probe({"reuse-only"});
    EXPECT_EQ(unnamed.err,
              "zenk protocol error: server error: reuse-only ensure-session requires an explicit session name" +
                  kProtocolHintLine + "\n");
    EXPECT_EQ(probe_ok({"reuse-only", "w"}), "reused w\n");
}

TEST_F(SdkHandlesTest, PaneInputInformationAndKill) {
    ensure_w({"sh"});
    probe_ok({"type", "w", "echo ok"});
    EXPECT_EQ(probe_ok({"wait-line", "w", "ok"}), "seen\n");
    probe_ok({"title", "w", "corvane sh"});
    EXPECT_EQ(shown("#{pane_title}"), "corvane sh");
    EXPECT_EQ(probe_ok({"info", "w"}), "records 1 1 1\nstate 1\npid " + shown("#{pane_pid}") +
                                           "\ncommand sh\npath " + dir() + "\nsize 100x30\n");

    // A second session keeps the server running once w is gone.
    ASSERT_EQ(run({"new-session", "-d", "-s", "keep"}).exit_code, 0);
    probe_ok({"kill", "w"});
    EXPECT_EQ(run({"list-sessions", "-F", "#{session_name}"}).out, "keep\n");
    EXPECT_EQ(probe_ok({"gone", "w"}), "id absent\nrecords 0 0 0\nsnapshot 0x0 []\nsend_text: " +
                                           std::string("zenk protocol error: session not found: w") +
                                           kProtocolHintLine + "\n");
}

TEST_F(SdkHandlesTest, ResizeToSizeReachesTheSizeAloneOrSplit) {
    ensure_w({"sh"}, "160x50");
    // Alone in its window: the window is resized.
    probe_ok({"resize", "w", "0", "0", "100", "30"});
    EXPECT_EQ(shown("#{pane_width}x#{pane_height}"), "100x30");
    // Beside another pane: the pane itself.
    ASSERT_EQ(run({"split-window", "-h", "-t", "w:0.0"}).exit_code, 0);
    probe_ok({"resize", "w", "0", "0", "40", "30"});
    EXPECT_EQ(shown("#{pane_width}x#{pane_height}"), "40x30");
    probe_ok({"resize", "w", "0", "0", "40", "30"});
    EXPECT_EQ(shown("#{pane_width}x#{pane_height}"), "40x30");
}

// Snapshots of panes too large for one frame (300×121 and 160×1000 cells)
// come in pieces, and the same connection serves the next request.
TEST_F(SdkHandlesTest, SnapshotLargerThanAFrameIsRead) {
    for (const char* size : {"300x121", "160x1000"}) {
        ensure_w({"sh"}, size);
        EXPECT_EQ(probe_ok({"big", "w"}), "snapshot: answered\nsend_text: ok\n") << size;
        ASSERT_EQ(run({"kill-session", "-t", "w"}).exit_code, 0);
    }
}

}  // namespace
}  // namespace zenk::e2e
