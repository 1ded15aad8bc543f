// What each signal does to a running server.
#include <signal.h>

#include <filesystem>

#include "e2e/common.hpp"

namespace zenk::e2e {
namespace {

namespace fs = std::filesystem;

using ServerSignals = ZenkTest;

TEST_F(ServerSignals, InterruptAndTerminateStopItCleanly) {
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(::strsignal(sig));
        ServerProcess& server = start_server();
        RawClient client = connect(default_socket());
        server.signal(sig);
        EXPECT_TRUE(client.wait_closed());
        EXPECT_TRUE(exited_with(server.wait_exit(), 0));
        EXPECT_FALSE(exists(default_socket()));
        EXPECT_FALSE(exists(default_socket() + ".startup-lock"));
        EXPECT_FALSE(exists(default_socket() + ".lock"));
    }
}

TEST_F(ServerSignals, OthersLeaveItRunning) {
    ServerProcess& server = start_server();
    RawClient client = connect(default_socket());
    for (int sig : {SIGHUP, SIGQUIT, SIGUSR2, SIGCHLD}) {
        SCOPED_TRACE(::strsignal(sig));
        server.signal(sig);
        auto answer = client.request(handshake_request());  // the same connection still served
        ASSERT_TRUE(answer) << answer.error();
        EXPECT_EQ(answer->kind(), proto::ResponseKind::Handshake);
        EXPECT_TRUE(answers_handshake(default_socket()));
        EXPECT_TRUE(server.running());
    }
}

TEST_F(ServerSignals, UserSignalOneRecreatesARemovedSocket) {
    ServerProcess& server = start_server();
    fs::remove(default_socket());
    server.signal(SIGUSR1);
    // The file appears when the socket is bound, a moment before it listens.
    ASSERT_TRUE(wait_until([&] { return is_socket(default_socket()) && answers_handshake(default_socket()); }));
    EXPECT_EQ(mode_of(default_socket()), 0600);

    // The new file is the one shutdown removes.
    server.signal(SIGTERM);
    EXPECT_TRUE(exited_with(server.wait_exit(), 0));
    EXPECT_FALSE(exists(default_socket()));
}

}  // namespace
}  // namespace zenk::e2e
