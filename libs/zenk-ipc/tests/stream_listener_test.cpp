/*
 * Exercises connecting, accepting and hang-up detection on real sockets within one process. The
 * fixture supplies a temporary directory for socket files, while the PeerClose tests use a socket
 * pair or plain error values. Client and server share a thread in the accept test, which works
 * because the kernel completes a Unix connect against the listening queue before anyone accepts.
 */
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "zenk/ipc/listener.hpp"
#include "zenk/ipc/stream.hpp"

namespace zenk::ipc {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class StreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/zenk-stream-XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        base_ = dir;
    }
    void TearDown() override { fs::remove_all(base_); }
    std::string base_;
};

TEST_F(StreamTest, ConnectReportsWhyNobodyAnswers) {
    auto absent = connect_blocking(base_ + "/absent", 1s);
    ASSERT_FALSE(absent);
    EXPECT_EQ(absent.error().kind(), IoErrorKind::NotFound);
    EXPECT_EQ(absent.error().message(), "No such file or directory (os error 2)");

    {
        // Bound in an inner scope so that the listener is closed before the connect; an existing
        // file without a listener gives ConnectionRefused, not NotFound.
        auto listener = LocalListener::bind(base_ + "/dead");
        ASSERT_TRUE(listener);
    }  // closed: the file stays, nobody listens
    auto refused = connect_blocking(base_ + "/dead", 1s);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), IoErrorKind::ConnectionRefused);
}

TEST_F(StreamTest, ConnectGivesUpWhenTheBacklogStaysFull) {
    const std::string path = base_ + "/full";
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The smallest backlog, so that a few connections fill the queue; nothing in this test ever
    // accepts one.
    ASSERT_EQ(::listen(fd, 0), 0);
    std::vector<int> queued;
    for (int i = 0; i < 64; ++i) {
        // Non-blocking, so that connecting to the full queue fails at once and ends the loop; a
        // blocking connect would hang here.
        int c = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(c);
            break;
        }
        queued.push_back(c);
    }
    // 250 ms is 0 whole seconds plus 250000000 / 1e9, hence the "0.25s" in the message.
    auto timed_out = connect_blocking(path, 250ms);
    ASSERT_FALSE(timed_out);
    EXPECT_EQ(timed_out.error().kind(), IoErrorKind::TimedOut);
    EXPECT_EQ(timed_out.error().message(), "timed out after 0.25s connecting to '" + path + "'");
    for (int c : queued) ::close(c);
    ::close(fd);
}

TEST_F(StreamTest, AcceptCarriesThePeersCredentials) {
    auto listener = LocalListener::bind(base_ + "/sock");
    ASSERT_TRUE(listener) << listener.error().message();
    auto client = connect_blocking(base_ + "/sock", 1s);
    ASSERT_TRUE(client) << client.error().message();

    boost::asio::io_context io;
    std::optional<IoResult<AcceptedStream>> accepted;
    // The coroutine only runs inside io.run(), which returns once the accept has finished, so the
    // captured references are still alive.
    boost::asio::co_spawn(io, [&]() -> boost::asio::awaitable<void> { accepted = co_await listener->accept(); },
                          boost::asio::detached);
    io.run();
    ASSERT_TRUE(accepted && *accepted);
    // The client was opened by this same process, so the peer is our own user and process id.
    EXPECT_EQ((*accepted)->peer, (PeerIdentity{static_cast<std::uint32_t>(::getuid()),
                                               static_cast<std::uint32_t>(::getpid())}));
    // The only client has been taken, so this must succeed with an empty value and not report an
    // error or wait.
    auto none = listener->try_accept();
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none);
}

TEST(PeerClose, PollSeesAHangUp) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    EXPECT_EQ(peer_close_is_pollable(fds[0]), false);
    // The byte is never read, so the last check also shows that a hang-up is noticed while data is
    // still waiting.
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    EXPECT_EQ(peer_close_is_pollable(fds[0]), false);  // data waiting is no close
    ::close(fds[1]);
    EXPECT_EQ(peer_close_is_pollable(fds[0]), true);
    ::close(fds[0]);
}

TEST(PeerClose, OnlyPipeAndResetMeanTheClientWent) {
    struct Case {
        IoError error;
        bool disconnect;
    };
    // The custom BrokenPipe case is built from a kind and not from an errno, so it covers
    // recognition by kind. ECONNABORTED and ENOTCONN are connection errors too, but must not count
    // as the client leaving.
    const Case cases[] = {
        {IoError::from_errno(EPIPE), true},
        {IoError::from_errno(ECONNRESET), true},
        {IoError::custom(IoErrorKind::BrokenPipe, "gone"), true},
        {IoError::from_errno(ECONNABORTED), false},
        {IoError::from_errno(ENOTCONN), false},
        {IoError::custom(IoErrorKind::Other, "x"), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_peer_disconnect(c.error), c.disconnect) << c.error.message();
    }
}

}  // namespace
}  // namespace zenk::ipc
