// Shutting the server down: kill-server, what it removes and what it keeps,
// and that nothing can hold it up for ever.
#include <fcntl.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "e2e/common.hpp"

namespace zenk::e2e {
namespace {

namespace fs = std::filesystem;

using ServerShutdown = ZenkTest;

TEST_F(ServerShutdown, KillServerAnswersThenRemovesItsFiles) {
    ServerProcess& server = start_server();
    RawClient idle = connect(default_socket());
    ASSERT_TRUE(answers_handshake(default_socket()));
    RawClient client = connect(default_socket());

    auto answer = client.request(kill_server_request());
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(answer->kind(), proto::ResponseKind::KillServer);
    EXPECT_TRUE(client.wait_closed());
    EXPECT_TRUE(idle.wait_closed());
    EXPECT_EQ(idle.read_bytes(16, 0ms), "");  // closed without a word

    EXPECT_TRUE(exited_with(server.wait_exit(), 0));
    EXPECT_FALSE(exists(default_socket()));
    EXPECT_FALSE(exists(default_socket() + ".startup-lock"));
    EXPECT_FALSE(exists(default_socket() + ".lock"));
    EXPECT_TRUE(exists(socket_dir()));
}

// The start-up lock a starting client made for the server it spawned is the
// server's own: it goes with the socket.
TEST_F(ServerShutdown, ServerStartedByAClientRemovesTheStartUpLock) {
    const std::string socket = socket_dir() + "/t1";
    auto created = run({"-L", "t1", "new", "-d"});
    ASSERT_EQ(created.exit_code, 0) << created.err;
    EXPECT_TRUE(exists(socket + ".startup-lock"));

    auto killed = run({"-L", "t1", "kill-server"});
    EXPECT_EQ(killed.exit_code, 0) << killed.err;
    // The server removes the three one after the other: wait for all.
    EXPECT_TRUE(wait_until(
        [&] { return !exists(socket) && !exists(socket + ".startup-lock") && !exists(socket + ".lock"); }))
        << "left: socket " << exists(socket) << ", start-up lock " << exists(socket + ".startup-lock") << ", lock "
        << exists(socket + ".lock");
}

// Lock files that were there before the server (a user's own "name.lock"
// beside a socket path given with -S) are not the server's to remove.
TEST_F(ServerShutdown, KeepsLockFilesItDidNotCreate) {
    const std::string path = dir() + "/project/db";
    fs::create_directories(dir() + "/project");
    std::ofstream(path + ".lock") << "the user's own";
    ServerProcess& server = start_server({path});
    EXPECT_TRUE(exists(path + ".startup-lock"));  // this one the server made

    server.signal(SIGTERM);
    EXPECT_TRUE(exited_with(server.wait_exit(), 0));
    EXPECT_FALSE(exists(path));
    EXPECT_FALSE(exists(path + ".startup-lock"));
    EXPECT_EQ(read_file(path + ".lock"), "the user's own");
}

// Files put in the place of the server's own while it ran are left alone.
TEST_F(ServerShutdown, KeepsFilesReplacedWhileItRan) {
    ServerProcess& server = start_server();
    const std::string lock = default_socket() + ".lock";
    fs::remove(lock);
    std::ofstream(lock) << "somebody else's";
    fs::remove(default_socket());
    {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, default_socket().c_str(), sizeof addr.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
    }

    server.signal(SIGTERM);
    EXPECT_TRUE(exited_with(server.wait_exit(), 0));
    EXPECT_TRUE(is_socket(default_socket()));
    EXPECT_EQ(read_file(lock), "somebody else's");
    EXPECT_FALSE(exists(default_socket() + ".startup-lock"));
}

// A client that sends requests but never reads the answers leaves the
// server blocked writing to it; shutdown still ends, after a short drain.
TEST_F(ServerShutdown, PeerThatNeverReadsDoesNotHoldItUp) {
    ServerProcess& server = start_server();
    RawClient stuck = connect(default_socket());
    const int fd = stuck.fd();
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    auto frame = proto::codec::encode_frame(handshake_request());
    ASSERT_TRUE(frame);
    // Keep writing until the server has stopped taking requests and stopped
    // answering: its answers fill the connection, so it waits on its write.
    using Queues = std::pair<int, int>;  // bytes waiting for us, bytes waiting for the server
    Queues last{-1, -1};
    auto since = std::chrono::steady_clock::now();
    bool blocked = wait_until([&] {
        for (int i = 0; i < 256; ++i) {
            if (::send(fd, frame->data(), frame->size(), MSG_NOSIGNAL) < 0) break;
        }
        Queues now{0, 0};
        ::ioctl(fd, SIOCINQ, &now.first);
        ::ioctl(fd, SIOCOUTQ, &now.second);
        if (now != last) {
            last = now;
            since = std::chrono::steady_clock::now();
            return false;
        }
        return now.second > 0 && std::chrono::steady_clock::now() - since >= 300ms;
    });
    ASSERT_TRUE(blocked);

    server.signal(SIGTERM);
    EXPECT_TRUE(exited_with(server.wait_exit(), 0)) << server.stderr_text();
    EXPECT_FALSE(exists(default_socket()));
}

// A session made while the server waits to exit empty (for the output of
// the last pane to stop being retained) calls that exit off; the server
// exits once it is empty again.
TEST_F(ServerShutdown, NewSessionCallsOffAPendingExitEmpty) {
    ServerProcess& server = start_server();  // exit-empty is on by default
    ASSERT_EQ(run({"new-session", "-d", "-s", "s1", "true"}).exit_code, 0);
    // Whether s1's exited pane still has its output retained; each probe on
    // a connection of its own, so that no subscription outlives it.
    auto retained = [&] {
        auto probe = RawClient::connect(default_socket());
        if (!probe) return false;
        proto::SubscribePaneOutputRequest subscribe;
        subscribe.target = proto::PaneTarget{*proto::SessionName::make("s1"), 0, 0};
        subscribe.start = proto::PaneOutputSubscriptionStart::Oldest;  // exited panes only replay
        auto answer = probe->request(proto::Request::from(std::move(subscribe)));
        return answer && answer->kind() != proto::ResponseKind::Error;
    };
    // The steps between s1's end and s2's creation must fit in the time an
    // exited pane's output is kept, so they go over one raw connection
    // (closed at the end of the block): a client process per step takes
    // seconds in a loaded sanitized build.
    {
        RawClient requests = connect(default_socket());
        auto s1_exists = [&] {
            auto answer = requests.request(
                proto::Request::make<proto::RequestKind::HasSession>(*proto::SessionName::make("s1")));
            return !answer || answer->kind() != proto::ResponseKind::HasSession ||
                   answer->get<proto::ResponseKind::HasSession>().exists;
        };
        ASSERT_TRUE(wait_until([&] { return !s1_exists(); }));
        ASSERT_TRUE(retained()) << "s1's output is no longer retained";
        auto created = requests.request(proto::Request::from(
            proto::NewSessionRequest{*proto::SessionName::make("s2"), true, TerminalSize{80, 24}, {}}));
        ASSERT_TRUE(created) << created.error();
        ASSERT_EQ(created->kind(), proto::ResponseKind::NewSession);
    }
    ASSERT_TRUE(server.running());
    // Once s1's output has gone, nothing holds a pending shutdown back: the
    // answer to the probe that found nothing would be the server's last.
    ASSERT_TRUE(wait_until([&] { return !retained(); }, 15s));
    EXPECT_TRUE(answers_handshake(default_socket()));
    EXPECT_EQ(run({"has-session", "-t", "s2"}).exit_code, 0);
    EXPECT_TRUE(server.running());

    ASSERT_EQ(run({"kill-session", "-t", "s2"}).exit_code, 0);
    EXPECT_TRUE(exited_with(server.wait_exit(), 0)) << server.stderr_text();
}

// kill-server with an attached client and an attached control client, over
// and over: every time the daemon ends, within a bound. A stress run of
// several minutes in the sanitized build, so run by hand:
//   zenk-e2e_tests --gtest_also_run_disabled_tests --gtest_filter='*KillServerCycles*'
TEST_F(ServerShutdown, DISABLED_KillServerCyclesWithClientsLeaveNoDaemonBehind) {
    set_env("SHELL", "/bin/sh");
    constexpr int kCycles = 300;
    auto session = proto::SessionName::make("s");
    ASSERT_TRUE(session);
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        ServerProcess& server = start_server();
        RawClient requests = connect(default_socket());
        auto created =
            requests.request(proto::Request::from(proto::NewSessionRequest{*session, true, TerminalSize{80, 24}, {}}));
        ASSERT_TRUE(created) << created.error();
        ASSERT_EQ(created->kind(), proto::ResponseKind::NewSession);

        RawClient control = connect(default_socket());
        auto started = control.request(proto::Request::from(proto::ControlModeRequest{proto::ControlMode::Plain, {}}));
        ASSERT_TRUE(started) << started.error();
        ASSERT_TRUE(control.write_bytes(std::string_view("attach-session -t s\n")));
        std::string seen;
        ASSERT_TRUE(wait_until([&] {
            seen += control.read_bytes(4096, std::chrono::milliseconds(20));
            return seen.find("%session-changed") != std::string::npos;
        })) << seen;
        PtyClient& attached = start_pty({"attach", "-t", "s"}, {80, 24, "xterm-256color"});
        ASSERT_TRUE(attached.wait_for([&] { return attached.output().find("[s]") != std::string::npos; }))
            << attached.output();

        auto answer = requests.request(kill_server_request());
        ASSERT_TRUE(answer) << answer.error();
        ASSERT_TRUE(server.wait_exit(std::chrono::seconds(15)).has_value())
            << "the daemon outlived kill-server\n" << server.stderr_text();
        EXPECT_TRUE(attached.wait_exit().has_value());
    }
}

}  // namespace
}  // namespace zenk::e2e
