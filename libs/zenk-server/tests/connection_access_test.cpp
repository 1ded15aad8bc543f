// The access rules as a connection applies them, for a peer that is not the
// test's own user (the peer identity is handed to the connection directly),
// and what a connection serves once the server has been told to stop.
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <gtest/gtest.h>

#include "zenk/async/blocking_lock.hpp"
#include "zenk/proto/frame.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"
#include "access/server_access.hpp"
#include "connection/connection.hpp"
#include "context/server_context.hpp"
#include "zenk/server/daemon_config.hpp"

namespace zenk::server {
namespace {

namespace asio = boost::asio;
using proto::Request;
using proto::RequestKind;

constexpr std::uint32_t kPeerUid = 4000000001u;

// One served connection on a socket pair, the server side on its own thread.
class ServedConnection {
public:
    ServedConnection(ServerContext handler, ipc::PeerIdentity peer) : notice_(std::in_place, ShutdownSignal{}) {
        int fds[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
            throw std::runtime_error("socketpair failed");
        }
        client_ = fds[0];
        timeval limit{10, 0};
        ::setsockopt(client_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        auto [shutdown, receiver] = ShutdownHandle::create();
        (void)receiver;
        shutdown_ = shutdown;
        asio::co_spawn(io_,
                       serve_connection(pty::UniqueFd(fds[1]), std::move(handler), notice_->subscribe(),
                                        std::move(shutdown), peer, 1),
                       [this](std::exception_ptr, ipc::IoResult<void>) { io_.stop(); });
        thread_ = std::thread([this] { io_.run(); });
    }
    ~ServedConnection() {
        ::close(client_);
        thread_.join();
    }

    void send(const Request& request) {
        auto frame = proto::codec::encode_frame(request);
        ASSERT_TRUE(frame.has_value());
        // A denied peer may find the server already gone: the answers read
        // afterwards show what it said, so a refused write is no failure
        // here, and it must not raise SIGPIPE.
        const ssize_t sent = ::send(client_, frame->data(), frame->size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EPIPE) return;
        ASSERT_EQ(sent, static_cast<ssize_t>(frame->size()));
    }

    // The answer's error text, "ok" for any other answer, "closed" at end of
    // stream.
    std::string answer() {
        std::array<std::uint8_t, 4096> buffer{};
        for (;;) {
            auto next = decoder_.next_frame();
            if (!next) return "undecodable: " + next.error().message();
            if (*next) {
                if (const auto* error = (*next)->get_if<proto::ResponseKind::Error>()) {
                    return error->error.message();
                }
                return "ok";
            }
            ssize_t got = ::read(client_, buffer.data(), buffer.size());
            if (got <= 0) return "closed";
            decoder_.push_bytes(proto::ByteView(buffer.data(), static_cast<std::size_t>(got)));
        }
    }

    std::string ask(const Request& request) {
        send(request);
        return answer();
    }

    // What kill-server or the last session going does: the serve task has
    // not given the notice yet (it never will here).
    void ask_for_shutdown() { shutdown_->request_shutdown(); }

    // What the serve task does once it has closed the listener.
    void give_notice() {
        asio::post(io_, [this] { notice_.reset(); });
    }

    // Whether an answer (or the end of the stream) arrives within `wait`.
    bool readable_within(std::chrono::milliseconds wait) const {
        pollfd fd{client_, POLLIN, 0};
        return ::poll(&fd, 1, static_cast<int>(wait.count())) > 0;
    }

private:
    asio::io_context io_;
    std::optional<ShutdownNoticeSender> notice_;
    std::optional<ShutdownHandle> shutdown_;
    std::thread thread_;
    int client_ = -1;
    proto::codec::FrameDecoder<proto::Response> decoder_;
};

void set_peer_mode(const ServerContext& handler, std::optional<AccessMode> mode) {
    handler.server_access().with([&](ServerAccessStore& store) {
        if (mode) {
            ASSERT_TRUE(store.set_mode(kPeerUid, *mode).has_value());
        } else {
            ASSERT_TRUE(store.remove(kPeerUid).has_value());
        }
    });
}

const std::string kReadOnly = "server error: client is read-only";

Request new_session() {
    proto::NewSessionRequest request;
    request.session_name = *proto::SessionName::make("s");
    return Request::make<RequestKind::NewSession>(std::move(request));
}

TEST(ConnectionAccess, AChangedAccessListReachesAnOpenConnection) {
    auto handler = ServerContext::with_owner_uid_and_environment(2, std::nullopt, SubscriptionLimits{});
    set_peer_mode(handler, AccessMode::ReadOnly);
    ServedConnection connection(handler, {kPeerUid, 4242});

    EXPECT_EQ(connection.ask(Request::make<RequestKind::ListSessions>({})), "ok");
    EXPECT_EQ(connection.ask(Request::make<RequestKind::KillServer>({})), kReadOnly);
    EXPECT_EQ(connection.ask(Request::make<RequestKind::ShowEnvironment>({})), kReadOnly);
    proto::CapturePaneRequest capture;
    capture.target.session_name = *proto::SessionName::make("s");
    EXPECT_EQ(connection.ask(Request::make<RequestKind::CapturePane>(capture)), kReadOnly);

    set_peer_mode(handler, AccessMode::ReadWrite);
    // Let through: this bare handler has no runtime to start panes on.
    EXPECT_EQ(connection.ask(new_session()), "server error: pane runtime is not installed");

    set_peer_mode(handler, AccessMode::ReadOnly);
    EXPECT_EQ(connection.ask(new_session()), kReadOnly);

    set_peer_mode(handler, std::nullopt);
    EXPECT_EQ(connection.ask(Request::make<RequestKind::ListSessions>({})), "server error: access not allowed");
    EXPECT_EQ(connection.answer(), "closed");
}

TEST(ConnectionAccess, ADeniedPeerGetsOneAnswerWhateverItSends) {
    auto handler = ServerContext::with_owner_uid_and_environment(2, std::nullopt, SubscriptionLimits{});
    ServedConnection connection(handler, {kPeerUid, 4242});
    connection.send(Request::make<RequestKind::ListSessions>({}));
    EXPECT_EQ(connection.answer(), "server error: access not allowed");
    EXPECT_EQ(connection.answer(), "closed");
}

TEST(ConnectionShutdown, ARequestReadOnceTheShutdownIsAskedForIsNotServed) {
    auto handler = ServerContext::with_owner_uid_and_environment(2, std::nullopt, SubscriptionLimits{});
    set_peer_mode(handler, AccessMode::ReadWrite);
    ServedConnection connection(handler, {kPeerUid, 4242});
    EXPECT_EQ(connection.ask(Request::make<RequestKind::ListSessions>({})), "ok");

    // A new session answered now would go with the server: the client is
    // told nothing rather than told it has a session.
    connection.ask_for_shutdown();
    EXPECT_EQ(connection.ask(new_session()), "closed");
}

TEST(ConnectionShutdown, AKillServerIsAnsweredOnceTheListenerIsGone) {
    auto handler = ServerContext::with_owner_uid_and_environment(2, std::nullopt, SubscriptionLimits{});
    set_peer_mode(handler, AccessMode::ReadWrite);
    ServedConnection connection(handler, {kPeerUid, 4242});
    connection.send(Request::make<RequestKind::KillServer>({}));
    // Answered while the listener is still open, the caller's next command
    // (`zenk kill-server; zenk new`) could reach this server as it closes and
    // be dropped unanswered instead of starting a new one.
    EXPECT_FALSE(connection.readable_within(std::chrono::milliseconds(300)));
    connection.give_notice();
    EXPECT_EQ(connection.answer(), "ok");
}

}  // namespace
}  // namespace zenk::server
