// Starting the hidden daemon: its files, its handshake, and its refusals.
#include <sys/socket.h>
#include <sys/wait.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "e2e/common.hpp"

namespace zenk::e2e {
namespace {

namespace fs = std::filesystem;

using ServerStart = ZenkTest;

TEST_F(ServerStart, DefaultSocketIsOwnerOnlyWithItsLockFiles) {
    ServerProcess& server = start_server();
    EXPECT_EQ(server.socket_path(), default_socket());
    EXPECT_EQ(mode_of(socket_dir()), 0700);
    EXPECT_TRUE(is_socket(default_socket()));
    EXPECT_EQ(mode_of(default_socket()), 0600);
    EXPECT_EQ(mode_of(default_socket() + ".startup-lock"), 0600);
    EXPECT_EQ(mode_of(default_socket() + ".lock"), 0600);
    EXPECT_EQ(connect(default_socket()).peer().pid, server.pid());
}

TEST_F(ServerStart, HandshakeRoundTrip) {
    start_server();
    RawClient client = connect(default_socket());
    auto answer = client.request(handshake_request({"stream.attach", "sdk.waits"}));
    ASSERT_TRUE(answer) << answer.error();
    ASSERT_EQ(answer->kind(), proto::ResponseKind::Handshake);
    EXPECT_EQ(answer->get<proto::ResponseKind::Handshake>(), proto::HandshakeResponse::current());

    // A refused handshake is answered with its error and the connection stays usable.
    auto refused = client.request(handshake_request({"stream.attach", "telepathy"}));
    ASSERT_TRUE(refused) << refused.error();
    ASSERT_EQ(refused->kind(), proto::ResponseKind::Error);
    EXPECT_EQ(refused->get<proto::ResponseKind::Error>().error.message(),
              "unsupported ZENK capability `telepathy`; supported capabilities: rpc.detached, "
              "protocol.capabilities, protocol.framed_errors, stream.attach, stream.control, daemon.shutdown, "
              "sdk.waits, sdk.pane.by_id, sdk.pane.broadcast, sdk.session.lease, sdk.process.command, "
              "protocol.split_answers");
    auto again = client.request(handshake_request());
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->kind(), proto::ResponseKind::Handshake);
}

TEST_F(ServerStart, BadFrameIsAnsweredOnceThenClosed) {
    start_server();
    RawClient client = connect(default_socket());
    ASSERT_TRUE(client.write_bytes(std::string_view("\x42\x01\x00\x00\x00\x00garbage", 13)));
    auto answer = client.read_response();
    ASSERT_TRUE(answer) << answer.error();
    ASSERT_EQ(answer->kind(), proto::ResponseKind::Error);
    EXPECT_EQ(answer->get<proto::ResponseKind::Error>().error.message(),
              "bad ZENK frame magic: expected 0x5A, got 0x42");
    EXPECT_TRUE(client.wait_closed());
}

TEST_F(ServerStart, ExplicitSocketPathAnywhere) {
    const std::string path = dir() + "/elsewhere/deeper/sock";
    start_server({path, "--config-quiet"});
    EXPECT_TRUE(answers_handshake(path));
    EXPECT_EQ(mode_of(path), 0600);
    EXPECT_FALSE(exists(socket_dir()));  // the default directory is not involved
}

TEST_F(ServerStart, StaleSocketIsReplaced) {
    fs::create_directories(socket_dir());
    fs::permissions(socket_dir(), fs::perms::owner_all, fs::perm_options::replace);
    {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, default_socket().c_str(), sizeof addr.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);  // nobody listens: stale
    }
    start_server();
    EXPECT_TRUE(answers_handshake(default_socket()));
}

// Every refusal leaves what was there untouched and starts nothing.
TEST_F(ServerStart, RefusalsHaveExactTexts) {
    const std::string uid_dir = socket_dir();
    struct Case {
        const char* name;
        std::function<void()> setup;
        std::vector<std::string> args;
        std::string message;
    };
    const std::string file_parent = dir() + "/plain-file";
    const Case cases[] = {
        {"group-accessible socket directory",
         [&] {
             fs::create_directories(uid_dir);
             fs::permissions(uid_dir, fs::perms(0750), fs::perm_options::replace);
         },
         {},
         "socket directory '" + uid_dir + "' must not be accessible by group or others"},
        {"socket directory is a link",
         [&] {
             fs::create_directories(dir() + "/real");
             fs::permissions(dir() + "/real", fs::perms::owner_all, fs::perm_options::replace);
             fs::create_directory_symlink(dir() + "/real", uid_dir);
         },
         {},
         "socket directory '" + uid_dir + "' is not a plain directory"},
        {"regular file at the socket path",
         [&] {
             fs::create_directories(uid_dir);
             fs::permissions(uid_dir, fs::perms::owner_all, fs::perm_options::replace);
             std::ofstream(default_socket()) << "keep me";
         },
         {},
         "socket path '" + default_socket() + "' exists but is not a Unix socket"},
        {"socket parent is a file", [&] { std::ofstream(file_parent) << "x"; }, {file_parent + "/sock"},
         "socket parent '" + file_parent + "' is not a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.setup();
        ServerProcess& server = spawn_server(c.args);
        auto status = server.wait_exit();
        EXPECT_TRUE(exited_with(status, 1));
        EXPECT_EQ(server.stderr_text(), c.message + "\n");
        fs::remove_all(uid_dir);
        fs::remove_all(dir() + "/real");
        fs::remove(file_parent);
    }
}

TEST_F(ServerStart, RegularFileAtSocketPathIsKept) {
    const std::string path = dir() + "/precious";
    std::ofstream(path) << "keep me";
    ServerProcess& server = spawn_server({path});
    EXPECT_TRUE(exited_with(server.wait_exit(), 1));
    EXPECT_EQ(read_file(path), "keep me");
    EXPECT_FALSE(exists(path + ".lock"));
}

TEST_F(ServerStart, LiveServerIsNotReplaced) {
    ServerProcess& first = start_server();
    ServerProcess& second = spawn_server();
    EXPECT_TRUE(exited_with(second.wait_exit(), 1));
    EXPECT_EQ(second.stderr_text(), "socket '" + default_socket() + "' is already in use\n");
    EXPECT_TRUE(first.running());
    EXPECT_EQ(connect(default_socket()).peer().pid, first.pid());
}

// The servers that are children of the test (it reaps the daemons its
// commands start) and still run.
std::vector<pid_t> daemon_children() {
    std::vector<pid_t> found;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto stat = read_file(entry.path().string() + "/stat");
        const auto cmdline = read_file(entry.path().string() + "/cmdline");
        if (!stat || !cmdline || cmdline->find("--__internal-daemon") == std::string::npos) continue;
        // pid (comm) state ppid ...
        const auto close = stat->rfind(')');
        if (close == std::string::npos) continue;
        const std::string rest = stat->substr(close + 2);
        const auto space = rest.find(' ');
        if (space == std::string::npos || rest[0] == 'Z') continue;
        if (std::stol(rest.substr(space + 1)) == ::getpid()) found.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return found;
}

// "kill-server" and at once a new session, as one applies a changed
// configuration: the new server keeps its socket while the old one ends,
// however long that old one takes and whatever inode number the new
// socket file gets.
TEST_F(ServerStart, ServerStartedWhileTheLastEndsKeepsItsSocket) {
    for (int round = 0; round < 3; ++round) {
        // A program that ignores hang-ups holds the ending server for the
        // grace time before it is killed.
        auto made = run({"new-session", "-d", "-s", "old", "trap '' HUP; exec sleep 60"});
        ASSERT_EQ(made.exit_code, 0) << made.err;
        const pid_t old_server = static_cast<pid_t>(std::stol(run({"display-message", "-p", "#{pid}"}).out));
        ASSERT_EQ(run({"kill-server"}).exit_code, 0);
        auto started = run({"new-session", "-d", "-s", "new"});
        EXPECT_EQ(started.exit_code, 0) << started.err;
        ASSERT_TRUE(wait_until([&] { return ::waitpid(old_server, nullptr, WNOHANG) == old_server; }));
        auto found = run({"has-session", "-t", "new"});
        EXPECT_EQ(found.exit_code, 0) << "round " << round << ": " << found.err;
        EXPECT_TRUE(is_socket(default_socket())) << "round " << round;
        if (found.exit_code != 0) {
            // A server whose socket was taken answers nobody: end it here.
            for (const pid_t pid : daemon_children()) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
            }
            break;
        }
        ASSERT_EQ(run({"kill-server"}).exit_code, 0);
        ASSERT_TRUE(wait_until([] {
            while (::waitpid(-1, nullptr, WNOHANG) > 0) {
            }
            return daemon_children().empty();
        }));
    }
}

TEST_F(ServerStart, HiddenDaemonFlagErrorsStartNothing) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"--__internal-daemon", "/s", "extra"}, "unexpected extra arguments for hidden daemon mode\n"},
        {{"--__internal-daemon", "--config-file"}, "--config-file requires a path\n"},
        {{"--__internal-daemon", "--config-default", "--config-file", "a"},
         "--config-file conflicts with --config-default\n"},
        {{"--__internal-daemon", "--bogus"}, "unexpected hidden daemon argument '--bogus'\n"},
    };
    for (const Case& c : cases) {
        RunResult result = run(c.args);
        EXPECT_EQ(result.exit_code, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.message);
    }
    EXPECT_FALSE(exists(socket_dir()));
}

}  // namespace
}  // namespace zenk::e2e
