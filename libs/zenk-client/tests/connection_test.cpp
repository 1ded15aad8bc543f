/*
 * Exercises the client connection over real Unix sockets: connecting, framing, time-outs, the
 * switch to an attach stream and printed captures. Each script plays the server's half on its own
 * thread, while the test body drives the connection and checks the results. Objects a script
 * captures are declared before its server, and the connection after it, so that the connection
 * closes first and the server's destructor can join the thread. The last two tests use no socket
 * and cover the nested-session check and the error texts.
 */
#include "zenk/client/connection.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>

#include "fake_server.hpp"
#include "zenk/proto/answer_pieces.hpp"

namespace zenk::client {
namespace {

using testing::FakeServer;
using testing::TempDir;

class ConnectionTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string socket = dir.path() + "/default";
};

TEST_F(ConnectionTest, NoServerIsAnIoErrorForConnectAndNothingForConnectOrAbsent) {
    // Absent file, then a socket file nobody listens on.
    for (bool leave_stale_socket : {false, true}) {
        // Closing the listener doesn't remove its file, so the second pass meets a path that
        // exists but refuses connections, where the first found no path at all.
        if (leave_stale_socket) ::close(testing::listen_at(socket));
        auto connected = connect(socket);
        ASSERT_FALSE(connected);
        EXPECT_EQ(connected.error().kind(), ClientError::Kind::Io);
        EXPECT_TRUE(connected.error().message().starts_with("i/o error: ")) << connected.error().message();
        auto absent = connect_or_absent(socket);
        // For this call a missing server is a valid answer, success with an empty optional,
        // whereas connect reports the same state as an error.
        ASSERT_TRUE(absent) << absent.error().message();
        EXPECT_FALSE(absent->has_value());
    }
}

TEST_F(ConnectionTest, TwoResponsesInOneReadAreReturnedInTurn) {
    FakeServer server(socket, [](int fd) {
        auto first = testing::frame_of(testing::list_sessions_response());
        auto second = testing::frame_of(proto::Response::make<proto::ResponseKind::Error>(
            {proto::ZenkError::message("second")}));
        // Joined into one write so that one read can pick up both frames; the connection has to
        // keep the surplus for the next read_response.
        first.insert(first.end(), second.begin(), second.end());
        testing::write_all(fd, first);
    });
    auto connection = connect(socket);
    ASSERT_TRUE(connection) << connection.error().message();
    auto one = connection->read_response();
    ASSERT_TRUE(one);
    EXPECT_EQ(one->kind(), proto::ResponseKind::ListSessions);
    auto two = connection->read_response();
    ASSERT_TRUE(two);
    EXPECT_EQ(two->kind(), proto::ResponseKind::Error);
}

TEST_F(ConnectionTest, ServerClosingMidFrameIsConnectionClosed) {
    FakeServer server(socket, [](int fd) {
        (void)testing::read_request(fd);
        auto frame = testing::frame_of(testing::list_sessions_response());
        // One byte short of a whole frame, after which the script returns and the socket closes.
        // The request was read beforehand because Linux reports a reset, not a plain end of
        // stream, to the peer of a Unix socket closed with unread data.
        frame.pop_back();
        testing::write_all(fd, frame);
    });
    auto connection = connect(socket);
    ASSERT_TRUE(connection);
    auto response = connection->roundtrip(proto::Request::make<proto::RequestKind::ListSessions>({}));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind(), ClientError::Kind::ConnectionClosed);
    EXPECT_EQ(response.error().message(), "server closed connection before a complete response frame arrived");
}

TEST_F(ConnectionTest, OversizeRequestIsRefusedBeforeAnythingIsSent) {
    // Starts at 1 so that the 0 expected at the end has to come from the script, which gets it
    // when the stream ends without data.
    std::size_t received = 1;
    {
        FakeServer server(socket, [&](int fd) {
            char buf[64];
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            received = n < 0 ? 0 : static_cast<std::size_t>(n);
        });
        auto connection = connect(socket);
        ASSERT_TRUE(connection);
        proto::ListSessionsRequest big;
        // The format text alone fills the maximum of 1048576 bytes, so whatever else the request
        // encodes takes the frame over it.
        big.format = std::string(1048576, 'x');
        auto written = connection->write_request(proto::Request::make<proto::RequestKind::ListSessions>(big));
        ASSERT_FALSE(written);
        EXPECT_EQ(written.error().kind(), ClientError::Kind::Protocol);
        EXPECT_TRUE(written.error().message().starts_with("protocol error: codec frame length "))
            << written.error().message();
        EXPECT_TRUE(written.error().message().ends_with(" exceeds maximum 1048576")) << written.error().message();
    }
    // Zero bytes also rules out the handshake that normally goes ahead of a first request: the
    // size check has to come before that too.
    EXPECT_EQ(received, 0u);
}

// Whole seconds of the socket's receive time-out. Zero is what a socket without a limit gives, but
// a limit under one second reads as 0 too, since the microseconds are dropped; a failed query
// gives nullopt so as not to look like either.
std::optional<long> read_timeout_seconds(int fd) {
    timeval tv{};
    socklen_t len = sizeof tv;
    if (::getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, &len) != 0) return std::nullopt;
    return tv.tv_sec;
}

// A server that takes the request and never answers (stopped, or stuck):
// the read time-out ends the wait with a message that says so rather than
// "Resource temporarily unavailable".
TEST_F(ConnectionTest, AServerThatNeverAnswersTimesOut) {
    FakeServer server(socket, [](int fd) {
        (void)testing::read_request(fd);
        char byte = 0;
        (void)::read(fd, &byte, 1);  // until the client gives up and closes
    });
    auto connection = connect(socket);
    ASSERT_TRUE(connection);
    // 200000 microseconds, the 0.2s in the expected message: the text follows the limit set on the
    // socket, not the 15 seconds a connection starts with. It also keeps the test short.
    const timeval short_limit{0, 200'000};
    ASSERT_EQ(::setsockopt(connection->fd(), SOL_SOCKET, SO_RCVTIMEO, &short_limit, sizeof short_limit), 0);
    auto response = connection->roundtrip(proto::Request::make<proto::RequestKind::ListSessions>({}));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind(), ClientError::Kind::Io);
    EXPECT_EQ(response.error().message(), "i/o error: timed out after 0.2s waiting for the server to answer");
}

TEST_F(ConnectionTest, RoundTripWithoutReadTimeoutRestoresItAlsoOnFailure) {
    // Reads the request and returns, which closes the socket unanswered, so the round trip fails
    // after the time-out has been lifted.
    FakeServer server(socket, [](int fd) { (void)testing::read_request(fd); });
    auto connection = connect(socket);
    ASSERT_TRUE(connection);
    EXPECT_EQ(read_timeout_seconds(connection->fd()), 15);
    auto response = connection->roundtrip_without_read_timeout(proto::Request::make<proto::RequestKind::ListSessions>({}));
    ASSERT_FALSE(response);
    EXPECT_EQ(response.error().kind(), ClientError::Kind::ConnectionClosed);
    EXPECT_EQ(read_timeout_seconds(connection->fd()), 15);
}

TEST_F(ConnectionTest, AttachUpgradeKeepsTheBytesBehindTheResponse) {
    FakeServer server(socket, [](int fd) {
        auto bytes = testing::frame_of(testing::list_sessions_response());
        // Raw bytes with no frame around them, standing for attach data that a server sends
        // straight after its response.
        for (std::uint8_t b : {1, 2, 3}) bytes.push_back(b);
        testing::write_all(fd, bytes);
    });
    auto connection = connect(socket);
    ASSERT_TRUE(connection);
    auto response = connection->read_response();
    ASSERT_TRUE(response);
    auto upgrade = Connection::into_attach_upgrade(std::move(*connection), std::move(*response));
    ASSERT_TRUE(upgrade) << upgrade.error().message();
    auto [stream, initial] = std::move(*upgrade).into_parts();
    // These bytes were already read off the socket together with the response, so the stream can't
    // deliver them again; they have to be handed over beside it.
    EXPECT_EQ(initial, (proto::Bytes{1, 2, 3}));
    // The 15 second limit is gone, since an attached session may stay silent for any length of
    // time.
    EXPECT_EQ(read_timeout_seconds(stream.get()), 0);
}

// A printed capture larger than a frame is written out as it comes; the
// answer behind it stays for the next read, and an answer that is no
// printed capture comes back whole.
TEST_F(ConnectionTest, APrintedCaptureStreamsOutAndLeavesWhatFollows) {
    // 2097157 bytes, more than two frames of the maximum size can hold, so the capture has to
    // travel in several pieces.
    std::string large(2 * 1048576 + 5, 'c');
    // Marks at every 1001st byte make lost or swapped pieces show up in the comparison: offset 0
    // gets 'a', and offset 1001 gets 'n' because 1001 % 26 is 13.
    for (std::size_t i = 0; i < large.size(); i += 1001) large[i] = static_cast<char>('a' + i % 26);
    proto::CapturePaneResponse capture;
    capture.output = proto::CommandOutput{proto::Bytes(large.begin(), large.end())};
    FakeServer server(socket, [&](int fd) {
        (void)testing::read_request(fd);
        testing::write_all(fd, testing::frame_of(testing::list_sessions_response()));
        (void)testing::read_request(fd);
        auto bytes = *proto::codec::encode_answer(proto::Response::from(capture), true);
        const auto behind = testing::frame_of(testing::list_sessions_response());
        // Sent in the same write as the end of the capture, so the client may read past that end
        // and must not pass the excess to the sink.
        bytes.insert(bytes.end(), behind.begin(), behind.end());
        testing::write_all(fd, bytes);
        (void)testing::read_request(fd);
        testing::write_all(fd, testing::frame_of(proto::Response::make<proto::ResponseKind::Error>(
                                   {proto::ZenkError::server("no such pane")})));
    });
    auto connection = connect(socket);
    ASSERT_TRUE(connection);
    // An ordinary exchange first: the handshake goes ahead of the first request, so it is settled
    // before the capture is asked for.
    ASSERT_TRUE(connection->roundtrip(proto::Request::make<proto::RequestKind::ListSessions>({})));

    std::string got;
    std::size_t writes = 0;
    const auto sink = [&](proto::ByteView bytes) {
        got.append(bytes.begin(), bytes.end());
        ++writes;
    };
    const auto request = proto::Request::make<proto::RequestKind::CapturePane>({});
    auto printed = connection->roundtrip_printed(request, sink);
    ASSERT_TRUE(printed) << printed.error().message();
    // An empty optional means that the answer went to the sink; otherwise it holds the undecoded
    // answer, which decoded turns into a response.
    EXPECT_FALSE(printed->has_value());
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both texts, over two megabytes
    // each, on a mismatch.
    EXPECT_TRUE(got == large) << got.size() << " bytes";
    EXPECT_GT(writes, 2u) << "written as it came, not once whole";

    auto behind = connection->read_response();
    ASSERT_TRUE(behind) << behind.error().message();
    EXPECT_EQ(behind->kind(), proto::ResponseKind::ListSessions);

    got.clear();
    auto refused = connection->roundtrip_printed(request, sink);
    ASSERT_TRUE(refused) << refused.error().message();
    ASSERT_TRUE(refused->has_value());
    // An error answer must not reach the sink, or its encoded bytes would be mixed into the user's
    // output.
    EXPECT_TRUE(got.empty());
    auto error = connection->decoded(**refused);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), proto::ResponseKind::Error);
}

TEST(NestedContext, NestedOnlyInAPaneOfTheSameServer) {
    const char* saved = std::getenv("ZENK");
    // Copied because the setenv calls below may invalidate the pointer from getenv; afterwards
    // `saved` only tells whether the variable was set.
    std::string keep = saved ? saved : "";
    // The socket path is what remains once the last two comma-separated fields are taken off:
    // "/tmp/a,b/s,1,0" gives "/tmp/a,b/s", where a cut at the first comma would give "/tmp/a".
    const struct {
        const char* zenk;
        const char* socket;
        bool nested;
    } cases[] = {
        {"", "/tmp/zenk-1/default", false},
        {"/tmp/zenk-1/default,1,0", "/tmp/zenk-1/default", true},
        {"/tmp/zenk-1/default,1,0", "/tmp/zenk-1/other", false},  // a pane of another server
        {"/tmp/a,b/s,1,0", "/tmp/a,b/s", true},                   // a socket path with a comma
        {"garbled", "/tmp/zenk-1/default", true},                 // no socket to compare: nested
    };
    for (const auto& c : cases) {
        ::setenv("ZENK", c.zenk, 1);
        EXPECT_EQ(nested::detect_context(c.socket), c.nested) << c.zenk << " / " << c.socket;
    }
    // An unset variable is removed again, not left behind as an empty one. The loop uses EXPECT,
    // which doesn't return early, so this line is reached after a mismatch too.
    if (saved) ::setenv("ZENK", keep.c_str(), 1); else ::unsetenv("ZENK");
}

TEST(ClientErrorText, KindsRenderTheirTexts) {
    EXPECT_EQ(ClientError::io(ipc::IoError::custom(ipc::IoErrorKind::Other, "boom")).message(), "i/o error: boom");
    EXPECT_EQ(ClientError::protocol(proto::ZenkError::empty_frame()).message(),
              "protocol error: codec frame payloads must not be empty");
    EXPECT_EQ(ClientError::attach(TerminalError{TerminalError::Kind::Descriptor, 0, "gone"}).message(),
              "attach error: terminal descriptor operation failed: gone");
}

}  // namespace
}  // namespace zenk::client
