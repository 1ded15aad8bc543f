// The attach client of the real binary against a scripted server on a
// socket of the test's own: what `zenk attach` sends and draws, and what it
// leaves of the terminal on each way out, whatever the server does.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "e2e/common.hpp"
#include "zenk/proto/attach.hpp"
#include "zenk/proto/capabilities.hpp"
#include "zenk/proto/frame.hpp"

namespace zenk::e2e {
namespace {

namespace wire = proto::attach;
using proto::RequestKind;
using proto::Response;
using proto::ResponseKind;

// Answers the attach command's requests (the session list, the target, the
// attach itself) and then speaks the attach stream.
class ScriptedAttachServer {
public:
    // Binds and listens before returning, so a client started after construction finds the socket.
    // Its connection waits in the backlog until accept_attach takes it. The path must not exist
    // yet, or bind fails.
    explicit ScriptedAttachServer(const std::string& path) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The extra byte is the string's terminator; path and terminator together must fit in
        // sun_path.
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
        EXPECT_EQ(::listen(listener_, 4), 0);
    }
    ~ScriptedAttachServer() {
        if (stream_ >= 0) ::close(stream_);
        ::close(listener_);
    }

    // Serves the client's requests until it has accepted the attach, with
    // `first` as the stream's first output.
    ::testing::AssertionResult accept_attach(std::string_view first) {
        // Polling first bounds the wait: accept4 on this blocking socket would hang the test if
        // the client exited before connecting.
        pollfd waiting{listener_, POLLIN, 0};
        if (::poll(&waiting, 1, static_cast<int>(kDefaultWait.count())) != 1) {
            return ::testing::AssertionFailure() << "no client connected";
        }
        // One connection carries everything: the requests answered below and then the attach
        // stream.
        stream_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        // The same name that AttachClient::attach passes with -t, so the listing, the resolved
        // target and the attach reply all agree.
        const auto session = proto::SessionName::make("t").value();
        proto::codec::FrameDecoder<proto::Request> requests;
        // The client sets the order: each request is answered as it comes, and only the attach
        // request ends the loop with success. An unexpected kind fails at once instead of leaving
        // the client waiting for a reply.
        for (;;) {
            auto request = next_request(requests);
            if (!request) return ::testing::AssertionFailure() << "the client stopped asking";
            proto::Bytes reply;
            switch (request->kind()) {
                case RequestKind::Handshake: reply = frame(Response::from(proto::HandshakeResponse::current())); break;
                case RequestKind::ListSessions: {
                    proto::ListSessionsResponse listing;
                    listing.output.stdout = {'t', '\n'};
                    reply = frame(Response::make<ResponseKind::ListSessions>(std::move(listing)));
                    break;
                }
                case RequestKind::ResolveTarget:
                    reply = frame(Response::make<ResponseKind::ResolveTarget>({{session}}));
                    break;
                case RequestKind::AttachSessionExt2: {
                    size_ = request->get_if<RequestKind::AttachSessionExt2>()->client_size;
                    // The reply and the first output go out in one buffer, so the client may read
                    // both at once and must treat the bytes behind the reply as stream data.
                    reply = frame(Response::make<ResponseKind::AttachSession>({session}));
                    auto data = data_message(first);
                    reply.insert(reply.end(), data.begin(), data.end());
                    send(reply);
                    // What came behind the request is the stream's.
                    stream_bytes_ = requests.take_buffered();
                    return ::testing::AssertionSuccess();
                }
                default: return ::testing::AssertionFailure() << "unexpected request " << request->kind();
            }
            send(reply);
        }
    }

    std::optional<TerminalSize> requested_size() const { return size_; }

    void send_data(std::string_view bytes) { send(data_message(bytes)); }
    // Loops because a send may take only part of the bytes. MSG_NOSIGNAL turns writing to a
    // departed client into an error instead of a SIGPIPE that would kill the test program; the
    // error just ends the sending, and the test's later expectations tell what happened.
    void send(const proto::Bytes& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(stream_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }
    // Shuts the connection down but keeps the descriptor, which the destructor closes. The client
    // reads what was already sent and then the end of the stream.
    void close_stream() {
        ::shutdown(stream_, SHUT_RDWR);
    }

    // The next message of kind T the client sent (others skipped).
    template <class T>
    std::optional<T> next_of() {
        // Skipped messages are gone: asking for a Resize drops any Data that came before it, so
        // tests must ask in the order the client sends.
        while (auto message = next_message()) {
            if (auto* wanted = std::get_if<T>(&message->value)) return *wanted;
        }
        return std::nullopt;
    }

private:
    static proto::Bytes frame(const Response& response) { return *proto::codec::encode_frame(response); }
    static proto::Bytes data_message(std::string_view bytes) {
        return *wire::encode_attach_message({wire::Data{proto::Bytes(bytes.begin(), bytes.end())}});
    }

    // Appends whatever one recv yields, which may be part of a message or several. A timeout, the
    // end of the stream and an error all give false.
    bool read_some(proto::Bytes& into) {
        pollfd readable{stream_, POLLIN, 0};
        if (::poll(&readable, 1, static_cast<int>(kDefaultWait.count())) != 1) return false;
        std::uint8_t chunk[4096];
        const ssize_t n = ::recv(stream_, chunk, sizeof chunk, 0);
        if (n <= 0) return false;
        into.insert(into.end(), chunk, chunk + n);
        return true;
    }

    std::optional<proto::Request> next_request(proto::codec::FrameDecoder<proto::Request>& decoder) {
        for (;;) {
            // The decoder's answer has two layers: a failed outer value is a decoding error, and
            // an empty inner one means the frame is still incomplete and more bytes are needed.
            auto next = decoder.next_frame();
            if (!next) return std::nullopt;
            if (*next) return std::move(**next);
            proto::Bytes bytes;
            if (!read_some(bytes)) return std::nullopt;
            decoder.push_bytes(proto::ByteView(bytes.data(), bytes.size()));
        }
    }

    std::optional<wire::AttachMessage> next_message() {
        for (;;) {
            // Bytes already held go to the decoder before the socket is read: at first those that
            // accept_attach took over from the request decoder, later those read_some left here.
            // Clearing them keeps them from being decoded twice.
            if (!stream_bytes_.empty()) {
                decoder_.push_bytes(proto::ByteView(stream_bytes_.data(), stream_bytes_.size()));
                stream_bytes_.clear();
            }
            auto next = decoder_.next_message();
            if (!next) return std::nullopt;
            if (*next) return std::move(**next);
            if (!read_some(stream_bytes_)) return std::nullopt;
        }
    }

    int listener_ = -1;
    int stream_ = -1;
    wire::AttachFrameDecoder decoder_;
    proto::Bytes stream_bytes_;
    // Empty until the attach request has arrived.
    std::optional<TerminalSize> size_;
};

// Switches to the alternate screen and saves the title, as a session's start would, then draws
// text the tests can wait for.
constexpr std::string_view kFakeStart = "\x1b[?1049h\x1b[22;0;0tscripted pane";

class AttachClient : public ZenkTest {
protected:
    std::string socket() const { return dir() + "/scripted"; }
    PtyClient& attach(PtyOptions options = {}) { return start_pty({"-S", socket(), "attach", "-t", "t"}, options); }
};

TEST_F(AttachClient, SizeKeysAndResizesReachTheServerAndADetachEndsCleanly) {
    ScriptedAttachServer server(socket());
    PtyClient& client = attach({80, 24, "xterm-256color"});
    ASSERT_TRUE(server.accept_attach(kFakeStart));
    EXPECT_EQ(server.requested_size(), (TerminalSize{80, 24}));
    auto first = server.next_of<wire::Resize>();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size, (TerminalSize{80, 24}));
    ASSERT_TRUE(client.wait_for_text("scripted pane")) << client.output();
    EXPECT_FALSE(client.terminal_cooked());

    client.type("q\x03");
    std::string typed;
    // The two keys may come in one Data message or in two, so the bytes are gathered until both
    // are there.
    while (typed.size() < 2) {
        auto keys = server.next_of<wire::Data>();
        ASSERT_TRUE(keys);
        typed.append(keys->bytes.begin(), keys->bytes.end());
    }
    EXPECT_EQ(typed, "q\x03") << "the interrupt key is the session's, not a signal";

    client.resize(132, 43);
    auto resized = server.next_of<wire::Resize>();
    ASSERT_TRUE(resized);
    EXPECT_EQ(resized->size, (TerminalSize{132, 43}));

    // Here the server itself sends the sequence that leaves the alternate screen, so the close
    // that follows counts as a proper end and the exit code is 0.
    server.send_data("\x1b[0m\x1b[H\x1b[2J\x1b[?1049l\x1b[23;0;0t[detached (from session t)]\r\n");
    server.close_stream();
    EXPECT_TRUE(exited_with(client.wait_exit(), 0)) << client.output();
    EXPECT_TRUE(client.output().ends_with("[detached (from session t)]\r\n"));
    EXPECT_TRUE(client.terminal_cooked());
}

TEST_F(AttachClient, AStreamThatBreaksOffLeavesTheTerminalReset) {
    ScriptedAttachServer server(socket());
    PtyClient& client = attach();
    ASSERT_TRUE(server.accept_attach(kFakeStart));
    ASSERT_TRUE(client.wait_for_text("scripted pane"));
    server.close_stream();
    EXPECT_TRUE(exited_with(client.wait_exit(), 1));
    // The server never sent this reset, so the client must have written it, and before the error
    // message, which would otherwise vanish with the alternate screen.
    EXPECT_TRUE(client.output().ends_with("\x1b[0m\x1b[H\x1b[2J\x1b[?1049l\x1b[23;0;0t"
                                          "i/o error: attach stream closed before attach-stop sequence\r\n"))
        << client.output();
    EXPECT_TRUE(client.terminal_cooked());
    EXPECT_FALSE(client.alternate_screen());
}

// detach-client -P: the server asks the client to hang itself up once its
// terminal is back to normal.
TEST_F(AttachClient, DetachKillHangsUpTheClientWithTheTerminalRestored) {
    ScriptedAttachServer server(socket());
    PtyClient& client = attach();
    ASSERT_TRUE(server.accept_attach(kFakeStart));
    ASSERT_TRUE(client.wait_for_text("scripted pane"));
    // The reset goes ahead of the DetachKill, so the terminal is already restored when the client
    // hangs up.
    server.send_data("\x1b[0m\x1b[H\x1b[2J\x1b[?1049l\x1b[23;0;0t");
    server.send(*wire::encode_attach_message({wire::DetachKill{}}));
    const auto status = client.wait_exit();
    ASSERT_TRUE(status);
    // WTERMSIG means something only when WIFSIGNALED holds, so that is checked first.
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGHUP) << *status;
    EXPECT_TRUE(client.terminal_cooked());
    EXPECT_FALSE(client.alternate_screen());
}

TEST_F(AttachClient, SignalsEndingTheClientLeaveTheTerminalAsItWas) {
    // Each round binds the same path, and closing a listener leaves its socket file behind, so the
    // file is removed before the next bind.
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(::strsignal(sig));
        ::unlink(socket().c_str());
        ScriptedAttachServer server(socket());
        PtyClient& client = attach();
        ASSERT_TRUE(server.accept_attach(kFakeStart));
        ASSERT_TRUE(client.wait_for_text("scripted pane"));
        // The Resize is sent on the attach stream, so its arrival shows that the client is past
        // the requests when the signal comes.
        ASSERT_TRUE(server.next_of<wire::Resize>()) << "attached";
        client.signal(sig);
        const auto status = client.wait_exit();
        ASSERT_TRUE(status);
        // The client must die of the signal itself, not exit with a code, so that its parent sees
        // the true cause.
        EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == sig) << *status;
        EXPECT_TRUE(client.terminal_cooked());
        EXPECT_FALSE(client.alternate_screen());
    }
}

}  // namespace
}  // namespace zenk::e2e
