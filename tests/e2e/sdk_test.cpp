// The client library against the real server, through a program of its own
// (zenk-sdk-probe), with the built zenk as the daemon it starts.
#include <dirent.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "e2e/common.hpp"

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
    std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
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

}  // namespace
}  // namespace zenk::e2e
