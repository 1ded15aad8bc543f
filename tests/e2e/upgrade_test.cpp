// Connections that become control-mode clients, and the client-library
// requests answered by the server core (session leases, cancelling a wait).
#include <string>

#include "e2e/common.hpp"

namespace zenk::e2e {
namespace {

using ServerUpgrade = ZenkTest;

proto::Request control_mode_request() {
    return proto::Request::from(proto::ControlModeRequest{proto::ControlMode::Plain, {{"RGB"}, true}});
}

std::string error_text(const std::expected<proto::Response, std::string>& answer) {
    if (!answer) return "no answer: " + answer.error();
    if (answer->kind() != proto::ResponseKind::Error) return "not an error";
    return answer->get<proto::ResponseKind::Error>().error.message();
}

TEST_F(ServerUpgrade, ASecondControlClientOfTheSameProcessEndsTheFirst) {
    ServerProcess& server = start_server();
    RawClient first = connect(default_socket());
    auto answer = first.request(control_mode_request());
    ASSERT_TRUE(answer) << answer.error();
    ASSERT_EQ(answer->kind(), proto::ResponseKind::ControlMode) << server.stderr_text();

    // Both connections come from this test's process: the second replaces
    // the first, which gets the exit line and is closed.
    RawClient second = connect(default_socket());
    ASSERT_EQ(second.request(control_mode_request())->kind(), proto::ResponseKind::ControlMode);
    EXPECT_EQ(first.read_bytes(), "%exit\n");
    EXPECT_TRUE(first.wait_closed());

    // The stream is no request stream any more: frames are not answered,
    // and the server still serves other connections.
    RawClient third = connect(default_socket());
    EXPECT_EQ(third.request(handshake_request())->kind(), proto::ResponseKind::Handshake);
}

TEST_F(ServerUpgrade, SessionLeaseTextsAndAWaitOfNoConnection) {
    start_server();
    RawClient client = connect(default_socket());
    auto name = *proto::SessionName::make("work");
    auto create = [&](std::uint64_t ttl) {
        return client.request(proto::Request::from(proto::CreateSessionLeaseRequest{name, ttl}));
    };
    EXPECT_EQ(error_text(create(0)), "server error: session lease ttl must be greater than zero");
    EXPECT_EQ(error_text(create(499)), "server error: session lease ttl must be at least 500ms");
    EXPECT_EQ(error_text(create(500)), "session not found: work");
    EXPECT_EQ(error_text(client.request(proto::Request::from(proto::RenewSessionLeaseRequest{name, 1, 1000}))),
              "owned session lease lost for work");
    auto released = client.request(proto::Request::from(proto::ReleaseSessionLeaseRequest{name, 1}));
    ASSERT_TRUE(released);
    EXPECT_FALSE(released->get<proto::ResponseKind::ReleaseSessionLease>().released);

    auto cancelled = client.request(proto::Request::from(proto::CancelSdkWaitRequest{7, proto::SdkWaitId{1}}));
    ASSERT_TRUE(cancelled);
    EXPECT_FALSE(cancelled->get<proto::ResponseKind::CancelSdkWait>().removed);
}

}  // namespace
}  // namespace zenk::e2e
