/*
 * Checks how control mode starts and how its relay moves bytes between the server and a pair of
 * pipes that stand in for standard input and output. The fixture's relay helper connects, begins
 * control mode, drives the stream until the server ends it and returns what was written to the
 * output pipe. Scripts send their first output glued to the accepting answer, so bytes read along
 * with that answer have to be relayed as well. A refused start never gets as far as the relay.
 */
#include "zenk/client/control_client.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "fake_server.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"

namespace zenk::client {
namespace {

using testing::FakeServer;
using testing::TempDir;

proto::Bytes control_client_accepted(proto::ControlMode mode, std::string_view behind) {
    auto frame = testing::frame_of(proto::Response::from(proto::ControlModeResponse{mode}));
    frame.insert(frame.end(), behind.begin(), behind.end());
    return frame;
}

// Reads from `fd` until the peer closes it.
std::string control_client_read_all(int fd) {
    // Returns only when no write end of the pipe is open any more, so the caller has to close its
    // own copy first.
    std::string all;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) all.append(buffer, static_cast<std::size_t>(n));
    return all;
}

struct ControlClientTest : ::testing::Test {
    TempDir dir;
    std::string socket = dir.path() + "/default";
    // Index 0 is the read end and 1 the write end. The -1 tells TearDown which descriptors were
    // never opened if SetUp stops halfway.
    int input[2] = {-1, -1};
    int output[2] = {-1, -1};

    void SetUp() override {
        ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    }
    void TearDown() override {
        for (int fd : {input[0], input[1], output[0], output[1]}) {
            if (fd >= 0) ::close(fd);
        }
    }

    // Starts control mode and relays; what reached standard output.
    std::string relay(proto::ControlMode mode, const std::vector<std::string>& initial) {
        auto connection = connect(socket);
        // EXPECT and not ASSERT here, as the ASSERT macros return without a value and this
        // function returns a string.
        EXPECT_TRUE(connection) << connection.error().message();
        auto started = begin_control_mode(std::move(*connection), mode, {});
        EXPECT_TRUE(started) << started.error().message();
        auto* stream = std::get_if<ControlStream>(&*started);
        EXPECT_NE(stream, nullptr);
        // Nobody reads the output pipe until this call returns, so a script's output has to fit
        // the pipe's buffer or the relay would block.
        auto relayed = drive_control_mode(std::move(*stream), initial, input[0], output[1]);
        EXPECT_TRUE(relayed) << relayed.error().message();
        ::close(output[1]);
        // Marked as closed, or TearDown would close the number a second time, by which time it
        // might belong to another file.
        output[1] = -1;
        return control_client_read_all(output[0]);
    }
};

TEST_F(ControlClientTest, InitialLinesGoFirstAndBytesBehindTheAnswerAreRelayed) {
    std::string received;
    FakeServer server(socket, [&](int fd) {
        auto request = testing::read_request(fd);
        ASSERT_TRUE(request);
        ASSERT_EQ(request->kind(), proto::RequestKind::ControlMode);
        // The newline is held back until the typed line has arrived, so "%exit\n" in the output is
        // made of bytes from behind the answer and bytes from the live stream.
        testing::write_all(fd, control_client_accepted(proto::ControlMode::Plain, "%exit"));
        // The initial line, then what standard input gave.
        char buffer[256];
        while (received.find("typed\n") == std::string::npos) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            received.append(buffer, static_cast<std::size_t>(n));
        }
        ::send(fd, "\n", 1, MSG_NOSIGNAL);
    });
    // Already waiting in the pipe before the relay starts, and still it must reach the server
    // after the initial line.
    ASSERT_EQ(::write(input[1], "typed\n", 6), 6);
    const std::string out = relay(proto::ControlMode::Plain, {"attach-session -t s"});
    EXPECT_EQ(out, "%exit\n");
    EXPECT_EQ(received, "attach-session -t s\ntyped\n");
}

TEST_F(ControlClientTest, TheWrappedFormFramesTheOutputAndAnOpenInputDoesNotHoldTheEnd) {
    FakeServer server(socket, [](int fd) {
        (void)testing::read_request(fd);
        // The expected output puts this between a device control string opener, ESC P 1000p, and
        // its terminator, ESC backslash; the plain form adds neither.
        testing::write_all(fd, control_client_accepted(proto::ControlMode::Wrapped, "%exit\n"));
    });
    // Standard input stays open: the relay ends with the server's stream.
    EXPECT_EQ(relay(proto::ControlMode::Wrapped, {}), "\x1bP1000p%exit\n\x1b\\");
}

TEST_F(ControlClientTest, ARefusalIsHandedBackAsTheResponse) {
    FakeServer server(socket, [](int fd) {
        (void)testing::read_request(fd);
        testing::write_all(fd, testing::frame_of(proto::Response::make<proto::ResponseKind::Error>(
                                   {proto::ZenkError::server("access not allowed")})));
    });
    auto connection = connect(socket);
    ASSERT_TRUE(connection);
    auto started = begin_control_mode(std::move(*connection), proto::ControlMode::Plain, {});
    ASSERT_TRUE(started) << started.error().message();
    // A refusal arrives as the Response alternative of a successful result, so the caller can show
    // the server's own error.
    const auto* refused = std::get_if<proto::Response>(&*started);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->kind(), proto::ResponseKind::Error);
}

}  // namespace
}  // namespace zenk::client
