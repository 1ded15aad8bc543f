// Server auto-start through the client library against the real daemon.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "e2e/common.hpp"
#include "harness/zenk_test.hpp"
#include "zenk/client/auto_start.hpp"
#include "zenk/ipc/peer.hpp"

namespace zenk::e2e {
namespace {

using client::auto_start::AutoStartConfig;
using client::auto_start::ConfigFiles;

class AutoStartTest : public ZenkTest {};

// An empty file list starts the daemon without configuration arguments and
// without the readiness request.
AutoStartConfig no_readiness_check() { return AutoStartConfig{ConfigFiles{}, false, std::nullopt}; }

TEST_F(AutoStartTest, RacingClientsEndWithOneServer) {
    const std::string socket = default_socket();
    constexpr int kClients = 6;
    std::vector<std::optional<std::uint32_t>> server_pids(kClients);
    std::vector<std::string> errors(kClients);
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&, i] {
            auto connection =
                client::auto_start::ensure_server_running_with_executable(zenk_binary(), socket, no_readiness_check());
            if (!connection) {
                errors[i] = connection.error().message();
                return;
            }
            if (auto peer = ipc::PeerIdentity::from_fd(connection->fd())) server_pids[i] = peer->pid;
        });
    }
    for (auto& t : clients) t.join();
    std::set<std::uint32_t> pids;
    for (int i = 0; i < kClients; ++i) {
        EXPECT_EQ(errors[i], "") << "client " << i;
        ASSERT_TRUE(server_pids[i]) << "client " << i;
        pids.insert(*server_pids[i]);
    }
    EXPECT_EQ(pids.size(), 1u);
}

TEST_F(AutoStartTest, UnusableExecutableIsALaunchError) {
    auto connection = client::auto_start::ensure_server_running_with_executable(dir() + "/missing", default_socket(),
                                                                                no_readiness_check());
    ASSERT_FALSE(connection);
    EXPECT_EQ(connection.error().kind(), client::auto_start::AutoStartError::Kind::Launch);
    EXPECT_TRUE(connection.error().message().starts_with("failed to launch hidden zenk daemon '" + dir() + "/missing'"))
        << connection.error().message();
}

// A descriptor the caller leaves open (here 9, as a shell redirection makes
// it) must not live on in the server it starts: whoever reads the other end
// of such a pipe would wait for as long as the server runs.
TEST_F(AutoStartTest, StartedServerKeepsNoDescriptorOfItsCaller) {
    const std::string held = dir() + "/held";
    auto started = run_program("/bin/sh", {"-c", "exec 9>\"$1\"; exec \"$2\" new-session -d -s q", "sh", held,
                                           zenk_binary()});
    ASSERT_EQ(started.exit_code, 0) << started.err;
    auto client = RawClient::connect(default_socket());
    ASSERT_TRUE(client) << client.error();
    const std::string fds = "/proc/" + std::to_string(client->peer().pid) + "/fd";
    std::vector<std::string> open;
    for (const auto& entry : std::filesystem::directory_iterator(fds)) {
        std::error_code ec;
        const auto target = std::filesystem::read_symlink(entry.path(), ec);
        if (!ec) open.push_back(entry.path().filename().string() + " -> " + target.string());
    }
    for (const auto& line : open) EXPECT_EQ(line.find(held), std::string::npos) << line;
}

}  // namespace
}  // namespace zenk::e2e
