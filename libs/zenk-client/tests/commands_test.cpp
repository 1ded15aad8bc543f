/*
 * Runs the client's command helpers against a one-shot scripted server and inspects the request
 * that came over the socket. The fixture's answer_with stores the decoded request in `received`
 * and then sends a canned response. Where a test reads `received` after the connection and server
 * have left their scope, the server's destructor has joined the script thread first. The
 * connection is declared after the server so that it closes first; a script still waiting for
 * bytes then sees the end of the stream and the join can finish.
 */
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
        // The script runs on the server's thread and captures the fixture, so the server has to be
        // gone before the fixture is.
        return std::make_unique<FakeServer>(socket, [this, answer = std::move(answer)](int fd) {
            // Stored before the answer goes out, so a client that has its response can count on
            // the request being recorded. If the client closes without sending one, this becomes
            // empty and the write that follows merely fails.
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
    // Both rows use the same socket path. Closing a listener leaves its file behind and a second
    // bind to it would fail, hence the unlink at the end of each pass.
    for (const auto& c : std::vector<Case>{{"notes.txt", std::filesystem::path(cwd)}, {"/abs/notes.txt", std::nullopt}}) {
        {
            auto server = answer_with(testing::list_sessions_response());
            auto connection = connect(socket);
            ASSERT_TRUE(connection);
            Record<proto::RequestKind::LoadBuffer> record;
            record.path = c.path;
            // A value the helper has to replace in both rows: with the process's directory for
            // "notes.txt", with nothing for "/abs/notes.txt".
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
    {
        auto connection = connect(socket);
        ASSERT_TRUE(connection);
        Record<proto::RequestKind::SetOptionByName> record;
        record.name = "no-such-option";
        record.value = "1";
        // The name is turned down on the client's side as a Protocol error, so the script's
        // read_request meets a closed stream and leaves `received` empty.
        auto response = set_option_by_name(*connection, record);
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error().kind(), ClientError::Kind::Protocol);
        EXPECT_NE(response.error().message().find("no-such-option"), std::string::npos) << response.error().message();
    }
    server.reset();  // our end is closed: the server read no request
    EXPECT_FALSE(received);
}

TEST_F(CommandsTest, SplitWindowSendsTheExtendedRequestOnlyForACommandOrEnvironment) {
    struct Case {
        std::optional<proto::TextList> command;
        std::optional<proto::TextList> environment;
        proto::RequestKind kind;
    };
    const proto::PaneTarget pane{proto::SessionName::make("work").value(), 1, 2};
    // The plain request goes out only when command and environment are both absent; either one
    // alone is enough for the extended form.
    for (const auto& c : std::vector<Case>{
             {std::nullopt, std::nullopt, proto::RequestKind::SplitWindow},
             {proto::TextList{"top"}, std::nullopt, proto::RequestKind::SplitWindowExt},
             {std::nullopt, proto::TextList{"A=1"}, proto::RequestKind::SplitWindowExt},
         }) {
        {
            auto server = answer_with(testing::list_sessions_response());
            auto connection = connect(socket);
            ASSERT_TRUE(connection);
            ASSERT_TRUE(split_window_with_options(*connection, proto::SplitWindowTarget{pane}, c.command,
                                                  c.environment, proto::SplitDirection::Horizontal, true));
        }
        ASSERT_TRUE(received);
        ASSERT_EQ(received->kind(), c.kind);
        if (const auto* ext = received->get_if<proto::RequestKind::SplitWindowExt>()) {
            EXPECT_EQ(ext->command, c.command);
            EXPECT_EQ(ext->environment, c.environment);
            EXPECT_EQ(ext->direction, proto::SplitDirection::Horizontal);
            EXPECT_TRUE(ext->before);
            // The helper has no arguments for these two fields, so they must travel as unset and
            // not as some made-up default.
            EXPECT_FALSE(ext->start_directory);
            EXPECT_FALSE(ext->remain_on_exit);
        } else {
            const auto& plain = received->get<proto::RequestKind::SplitWindow>();
            EXPECT_EQ(std::get<proto::PaneTarget>(plain.target.value), pane);
            EXPECT_TRUE(plain.before);
            EXPECT_FALSE(plain.environment);
        }
        // Cleared so that the next row can't pass on the request of this one.
        received.reset();
        ::unlink(socket.c_str());
    }
}

TEST_F(CommandsTest, RefusedAttachIsAResponseAndClosesTheConnection) {
    auto server = answer_with(proto::Response::make<proto::ResponseKind::Error>({proto::ZenkError::message("no")}));
    auto connection = connect(socket);
    ASSERT_TRUE(connection);
    auto outcome = begin_attach_with_target_spec(std::move(*connection), {});
    // A refusal by the server counts as a successful call: the outcome holds the Response
    // alternative, and the error side of the result stays free for failures of the exchange
    // itself.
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
    // The same 15 seconds a new connection starts with. Had the limit stayed suspended, a later
    // request to a stuck server would wait forever.
    EXPECT_EQ(tv.tv_sec, 15);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->kind(), proto::RequestKind::WaitFor);
}

}  // namespace
}  // namespace zenk::client::commands
