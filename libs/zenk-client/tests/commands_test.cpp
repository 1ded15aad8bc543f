#include "zenk/client/commands.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>

#include "fake_server.hpp"

namespace zenk::client::commands {
namespace {

using testing::FakeServer;
using testing::TempDir;

class CommandsTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string socket = dir.path() + "/default";

    // Answers one request with `answer` and keeps the request it got.
    std::unique_ptr<FakeServer> answer_with(proto::Response answer) {
        return std::make_unique<FakeServer>(socket, [this, answer = std::move(answer)](int fd) {
            received = testing::read_request(fd);
            testing::write_all(fd, testing::frame_of(answer));
        });
    }
    std::optional<proto::Request> received;
};

TEST_F(CommandsTest, LoadBufferCarriesTheWorkingDirectoryOnlyForRelativePaths) {
    char cwd[PATH_MAX];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    struct Case {
        std::string path;
        std::optional<std::filesystem::path> cwd;
    };
    for (const auto& c : std::vector<Case>{{"notes.txt", std::filesystem::path(cwd)}, {"/abs/notes.txt", std::nullopt}}) {
        {
            auto server = answer_with(testing::list_sessions_response());
            auto connection = connect(socket);
            ASSERT_TRUE(connection);
            Record<proto::RequestKind::LoadBuffer> record;
            record.path = c.path;
            record.cwd = "/stale";
            ASSERT_TRUE(load_buffer(*connection, record));
        }
        ASSERT_TRUE(received);
        const auto* sent = received->get_if<proto::RequestKind::LoadBuffer>();
        ASSERT_NE(sent, nullptr);
        EXPECT_EQ(sent->cwd, c.cwd) << c.path;
        ::unlink(socket.c_str());
    }
}

TEST_F(CommandsTest, UnknownOptionIsRefusedWithoutContactingTheServer) {
    auto server = answer_with(testing::list_sessions_response());
    auto connection = connect(socket);
    ASSERT_TRUE(connection);
    Record<proto::RequestKind::SetOptionByName> record;
    record.name = "no-such-option";
    record.value = "1";
    auto response = set_option_by_name(*connection, record);
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind(), ClientError::Kind::Protocol);
    connection = std::unexpected(ClientError::connection_closed());  // close our end
    server.reset();
    EXPECT_FALSE(received);
}

TEST_F(CommandsTest, RefusedAttachIsAResponseAndClosesTheConnection) {
    auto server = answer_with(proto::Response::make<proto::ResponseKind::Error>({proto::ZenkError::message("no")}));
    auto connection = connect(socket);
    ASSERT_TRUE(connection);
    auto outcome = begin_attach_with_target_spec(std::move(*connection), {});
    ASSERT_TRUE(outcome) << outcome.error().message();
    ASSERT_TRUE(std::holds_alternative<proto::Response>(*outcome));
    EXPECT_EQ(std::get<proto::Response>(*outcome).kind(), proto::ResponseKind::Error);
}

TEST_F(CommandsTest, WaitForSuspendsTheReadTimeoutOnlyForItsRoundTrip) {
    auto server = answer_with(testing::list_sessions_response());
    auto connection = connect(socket);
    ASSERT_TRUE(connection);
    ASSERT_TRUE(wait_for(*connection, {}));
    timeval tv{};
    socklen_t len = sizeof tv;
    ASSERT_EQ(::getsockopt(connection->fd(), SOL_SOCKET, SO_RCVTIMEO, &tv, &len), 0);
    EXPECT_EQ(tv.tv_sec, 15);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->kind(), proto::RequestKind::WaitFor);
}

}  // namespace
}  // namespace zenk::client::commands
