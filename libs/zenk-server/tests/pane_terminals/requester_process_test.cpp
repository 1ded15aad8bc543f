/*
 * Checks how the server identifies the process behind a connected Unix socket and reads that
 * process's environment. The first test makes a real peer: a forked child connects and then execs
 * a program with one known variable, while the parent polls until the snapshot shows it. The
 * others cover a descriptor without a peer, the server as its own requester, and parsing of a
 * NUL-separated environment block.
 */
#include "panes/requester_process.hpp"

#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include <gtest/gtest.h>

#include "profile_test_support.hpp"
#include "panes/process_environment.hpp"

namespace zenk::server {
namespace {

using namespace std::chrono_literals;

TEST(RequesterProcessTest, EnvironmentOfTheConnectedPeerIsRead) {
    testing::TempDir dir;
    std::string path = dir.path + "/socket";
    int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // std::string::copy writes no terminator; the zeroed address and the byte held back supply it.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Listening starts before the fork, so the child's connect cannot arrive too early.
    ASSERT_EQ(::listen(listener, 1), 0);

    // The client connects, then becomes a program with an environment of
    // its own; the credentials keep naming that process.
    pid_t client = ::fork();
    if (client == 0) {
        // No SOCK_CLOEXEC here, so the child's end of the connection stays open across the exec.
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(1);
        char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("30"), nullptr};
        char* envp[] = {const_cast<char*>("ZENK_CLIENT_MARK=peer"), nullptr};
        ::execve("/bin/sleep", argv, envp);
        ::_exit(1);
    }
    ASSERT_GT(client, 0);
    int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(connection, 0);

    auto requester = RequesterProcess::from_peer_credentials(connection);
    ASSERT_TRUE(requester.has_value()) << requester.error().message();
    EXPECT_EQ(requester->pid(), static_cast<std::uint32_t>(client));
    EXPECT_FALSE(requester->is_server());

    std::optional<core::ProcessEnvironment> snapshot;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // Before the exec the child still has the environment inherited from the test, so a snapshot
    // without the mark means try again.
    while (std::chrono::steady_clock::now() < deadline) {
        snapshot = client_environment_snapshot(*requester, false);
        if (snapshot && snapshot->contains("ZENK_CLIENT_MARK")) break;
        std::this_thread::sleep_for(5ms);  // until the exec has happened
    }
    ::kill(client, SIGKILL);
    ::waitpid(client, nullptr, 0);
    ::close(connection);
    ::close(listener);
    // Asserted after the child is reaped, since a fatal assertion returns at once.
    ASSERT_TRUE(snapshot.has_value());
    EXPECT_EQ(*snapshot, (core::ProcessEnvironment{{"ZENK_CLIENT_MARK", "peer"}}));
}

TEST(RequesterProcessTest, DescriptorWithoutPeerCredentialsIsRefused) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    auto requester = RequesterProcess::from_peer_credentials(fds[0]);
    EXPECT_FALSE(requester.has_value());
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST(RequesterProcessTest, ServerItselfHasAnEnvironmentOnlyAsTheHiddenDaemon) {
    auto server = RequesterProcess::server();
    EXPECT_TRUE(server.is_server());
    EXPECT_EQ(client_environment_snapshot(server, false), std::nullopt);
    EXPECT_EQ(client_environment_snapshot(server, true), current_process_environment());
}

TEST(ProcessEnvironmentTest, BlockAndUnreadableProcess) {
    // Entries split at the first equals sign, so B keeps "x=y". An entry without one or with an
    // empty name is dropped, while "C=" stays as an empty value.
    static constexpr char kBlock[] = "A=1\0B=x=y\0NOEQUALS\0=bad\0C=\0";
    EXPECT_EQ(parse_environment_block(std::string_view(kBlock, sizeof kBlock - 1)),
              (core::ProcessEnvironment{{"A", "1"}, {"B", "x=y"}, {"C", ""}}));
    EXPECT_EQ(process_environment(0), std::nullopt);
    EXPECT_EQ(process_environment(::getpid()), current_process_environment());
}

}  // namespace
}  // namespace zenk::server
