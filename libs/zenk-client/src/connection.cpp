/*
 * Exchanges framed requests and answers with the server over a local socket, pairing them by order
 * alone. The first ordinary request carries a handshake ahead of it, and the reading side then has
 * one extra answer to account for. Incoming bytes collect in the decoder, which may already hold
 * the start of a later answer, so whoever takes over the socket must take those bytes too. The
 * connect functions at the end check who runs the server before a Connection is built.
 */
#include "zenk/client/connection.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include "socket_options.hpp"
#include "zenk/ipc/endpoint.hpp"
#include "zenk/ipc/peer.hpp"
#include "zenk/ipc/stream.hpp"
#include "zenk/proto/capabilities.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"
#include "zenk/text/float_format.hpp"

namespace zenk::client {

namespace {

std::unexpected<ClientError> io_failure(ipc::IoError error) { return std::unexpected(ClientError::io(std::move(error))); }

// A failed read of the socket. One that the read time-out ends fails with
// EAGAIN, whose text ("Resource temporarily unavailable") would hide that
// the server never answered.
std::unexpected<ClientError> read_failure(int fd) {
    // Saved first, because the time-out lookup below makes a call that may change errno.
    const int errnum = errno;
    if (errnum != EAGAIN && errnum != EWOULDBLOCK) return io_failure(ipc::IoError::from_errno(errnum));
    std::string waited;
    // The socket is asked for its limit because it can change after from_stream. The value is in
    // microseconds, so 1500000 becomes 1.5 before formatting. If the lookup fails or no limit is
    // set, the message leaves the duration out.
    if (auto limit = detail::get_timeout(fd, SO_RCVTIMEO); limit && *limit) {
        waited = " after " + text::format_double(static_cast<double>(limit->value().count()) / 1e6) + "s";
    }
    return io_failure(ipc::IoError::custom(ipc::IoErrorKind::TimedOut,
                                           "timed out" + waited + " waiting for the server to answer"));
}

}  // namespace

ClientResult<Connection> Connection::from_stream(pty::UniqueFd stream) {
    // The time-outs below only work on a blocking socket. A non-blocking one would fail with
    // EAGAIN at once, which read_failure would report as a time-out.
    if (auto status = detail::set_blocking(stream.get()); !status) return io_failure(status.error());
    if (auto status = detail::set_timeout(stream.get(), SO_RCVTIMEO, kReadTimeout); !status) {
        return io_failure(status.error());
    }
    if (auto status = detail::set_timeout(stream.get(), SO_SNDTIMEO, kWriteTimeout); !status) {
        return io_failure(status.error());
    }
    return Connection(std::move(stream));
}

// Sends one request, with the handshake in front if this connection has not asked yet. ControlMode
// and Handshake requests go alone and leave the flags untouched, so a later ordinary request still
// asks.
ClientResult<void> Connection::write_request(const proto::Request& request) {
    auto frame = proto::codec::encode_frame(request);
    if (!frame) return std::unexpected(ClientError::protocol(std::move(frame).error()));
    const auto kind = request.kind();
    if (asked_for_pieces_ || kind == proto::RequestKind::ControlMode || kind == proto::RequestKind::Handshake) {
        return write_frames(*frame);
    }
    // Asked for once per connection, and in the same write as the request,
    // so that it costs no round trip of its own.
    auto handshake = proto::codec::encode_frame(proto::Request::from(proto::HandshakeRequest{
        proto::codec::kWireVersion, proto::codec::kWireVersion, {std::string(proto::codec::kSplitAnswersCapability)}}));
    if (!handshake) return std::unexpected(ClientError::protocol(std::move(handshake).error()));
    handshake->insert(handshake->end(), frame->begin(), frame->end());
    // Both flags are set before the write. If it fails, answer_after_failed_write may still find
    // answers to read and must know that the handshake's may come first.
    asked_for_pieces_ = true;
    handshake_answer_owed_ = true;
    return write_frames(*handshake);
}

// send may take only part of the buffer: if it accepts 60 of 100 bytes, the next round starts at
// offset 60 with 40 left. MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a
// SIGPIPE that would end the process, and answer_after_failed_write relies on that error.
ClientResult<void> Connection::write_frames(const proto::Bytes& frames) {
    std::size_t done = 0;
    while (done < frames.size()) {
        ssize_t n = ::send(socket_.get(), frames.data() + done, frames.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return io_failure(ipc::IoError::last_os_error());
        if (n == 0) return io_failure(ipc::IoError::custom(ipc::IoErrorKind::WriteZero, "failed to write whole buffer"));
        done += static_cast<std::size_t>(n);
    }
    return {};
}

ClientResult<proto::Response> Connection::read_response() {
    auto payload = read_response_payload();
    if (!payload) return std::unexpected(std::move(payload).error());
    return decoded(*payload);
}

ClientResult<proto::ByteView> Connection::read_response_payload() {
    for (;;) {
        auto payload = read_answer_payload();
        if (!payload || !handshake_answer_owed_) return payload;
        // Cleared before the answer is examined, so at most one payload is skipped. On a new
        // connection that sends ListSessions, the first pass drops the Handshake answer and the
        // second returns the session list unexamined. A failed read returns earlier and leaves the
        // answer still owed.
        handshake_answer_owed_ = false;
        // The handshake's own answer: accepted, or refused by a server that
        // offers no pieces. Any other error came ahead of the request (a
        // refused peer), and the server closes: it is the request's answer.
        auto answer = decoded(*payload);
        if (!answer) return std::unexpected(std::move(answer).error());
        if (answer->kind() == proto::ResponseKind::Handshake) continue;
        const auto* error = answer->get_if<proto::ResponseKind::Error>();
        if (error != nullptr && error->error.kind() == proto::ZenkError::Kind::UnsupportedCapability) continue;
        return payload;
    }
}

ClientResult<proto::Response> Connection::decoded(proto::ByteView payload) {
    auto answer = proto::codec::decode_payload<proto::Response>(payload);
    if (!answer) {
        // Nothing after an answer that cannot be read is trusted either.
        decoder_ = proto::codec::AnswerDecoder();
        return std::unexpected(ClientError::protocol(std::move(answer).error()));
    }
    return std::move(*answer);
}

ClientResult<proto::ByteView> Connection::read_answer_payload() {
    for (;;) {
        // The result has three states: an error, an empty optional while the frame is incomplete,
        // or a payload. Asking before reading matters, because an earlier read may have brought
        // this whole frame in already, and recv would then wait for bytes that never come.
        auto next = decoder_.next_payload();
        if (!next) return std::unexpected(ClientError::protocol(std::move(next).error()));
        if (*next) return **next;
        // Read straight into the decoder's buffer, sized for the rest of
        // the frame once its header is in, so that a large answer is
        // neither copied chunk by chunk nor moved as it grows.
        if (auto read = read_more(std::max<std::size_t>(decoder_.bytes_missing(), 8192)); !read) {
            return std::unexpected(std::move(read).error());
        }
    }
}

// Makes a single recv into the decoder's own buffer. An interrupted call returns false instead of
// an error; both callers ignore the value and simply look at the decoder again before reading
// more.
ClientResult<bool> Connection::read_more(std::size_t n) {
    const auto room = decoder_.room(n);
    ssize_t got = ::recv(socket_.get(), room.data(), room.size(), 0);
    decoder_.commit(got > 0 ? static_cast<std::size_t>(got) : 0);
    if (got < 0 && errno == EINTR) return false;
    if (got < 0) return read_failure(socket_.get());
    if (got == 0) return std::unexpected(ClientError::connection_closed());
    return true;
}

ClientResult<proto::Response> Connection::roundtrip(const proto::Request& request) {
    auto payload = roundtrip_payload(request);
    if (!payload) return std::unexpected(std::move(payload).error());
    return decoded(*payload);
}

ClientResult<proto::ByteView> Connection::roundtrip_payload(const proto::Request& request) {
    if (auto written = write_request(request); !written) return answer_after_failed_write(std::move(written).error());
    return read_response_payload();
}

ClientResult<proto::ByteView> Connection::answer_after_failed_write(ClientError error) {
    // A server that refuses us answers at once and closes; when its close
    // beats our write, its answer is still there to read, and it says more
    // than the broken pipe does.
    if (error.kind() == ClientError::Kind::Io) {
        // Only these two kinds mean that the peer has closed. After another failure, such as a
        // send time-out, reading could just wait for an answer to a request that never fully left.
        const auto kind = error.io_error().kind();
        if (kind == ipc::IoErrorKind::BrokenPipe || kind == ipc::IoErrorKind::ConnectionReset) {
            // The decoding here is a test, and its result is dropped. An unreadable answer gives
            // way to the original write error.
            if (auto answer = read_response_payload(); answer && decoded(*answer)) return answer;
        }
    }
    return std::unexpected(std::move(error));
}

// An empty optional means that the answer was a printed capture and its bytes went to out.
// Otherwise the payload is returned for the caller to decode. On an error, out may already have
// received part of the capture.
ClientResult<std::optional<proto::ByteView>> Connection::roundtrip_printed(
    const proto::Request& request, const proto::codec::PrintedCaptureReader::Sink& out) {
    using Kind = proto::codec::PrintedStart::Kind;
    using Out = std::optional<proto::ByteView>;
    const auto whole = [&](ClientResult<proto::ByteView> payload) -> ClientResult<Out> {
        if (!payload) return std::unexpected(std::move(payload).error());
        if (auto printed = proto::codec::printed_capture_bytes(*payload)) {
            out(*printed);
            return Out{};
        }
        return Out(*payload);
    };
    // The first request's answer comes behind the handshake's: read whole.
    if (!asked_for_pieces_ || handshake_answer_owed_) return whole(roundtrip_payload(request));
    if (auto written = write_request(request); !written) {
        return whole(answer_after_failed_write(std::move(written).error()));
    }

    // Small reads until the answer's first bytes tell what it is; a printed
    // capture then goes out as it comes, anything else is read whole.
    proto::codec::PrintedStart start;
    // This only looks at the pending bytes and leaves them in the decoder, so that
    // read_response_payload can still read the answer from its beginning if it is not a printed
    // capture.
    while ((start = proto::codec::printed_capture_start(decoder_.pending())).kind == Kind::Undecided) {
        if (auto read = read_more(8192); !read) return std::unexpected(std::move(read).error());
    }
    if (start.kind == Kind::NotPrinted) return whole(read_response_payload());

    proto::codec::PrintedCaptureReader reader(start.pieces);
    const auto failed = [&](proto::ZenkError error) -> ClientResult<Out> {
        // After a malformed piece there is no telling where the next answer starts, so buffered
        // bytes are dropped.
        decoder_ = proto::codec::AnswerDecoder();
        return std::unexpected(ClientError::protocol(std::move(error)));
    };
    // From here on the reader gets the bytes directly and the decoder is bypassed. What the
    // decoder already holds has to go first, or the capture would lose its beginning.
    const proto::Bytes buffered = decoder_.take_buffered();
    auto rest = reader.feed(buffered, out);
    if (!rest) return failed(std::move(rest).error());
    std::vector<std::uint8_t> chunk(65536);
    // If the buffered bytes completed the answer, the loop does not run. Another recv would wait
    // for data the server has no reason to send.
    while (!reader.ended()) {
        ssize_t n = ::recv(socket_.get(), chunk.data(), chunk.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return read_failure(socket_.get());
        if (n == 0) return std::unexpected(ClientError::connection_closed());
        rest = reader.feed(proto::ByteView(chunk.data(), static_cast<std::size_t>(n)), out);
        if (!rest) return failed(std::move(rest).error());
    }
    // What came behind the answer is the next one's.
    decoder_.push_bytes(*rest);
    return Out{};
}

ClientResult<proto::Response> Connection::roundtrip_without_read_timeout(const proto::Request& request) {
    // The current limit is read back instead of assuming kReadTimeout, so a connection with a
    // different setting gets its own value again. The send time-out stays in force throughout.
    auto saved = detail::get_timeout(socket_.get(), SO_RCVTIMEO);
    if (!saved) return io_failure(saved.error());
    if (auto status = detail::set_timeout(socket_.get(), SO_RCVTIMEO, std::nullopt); !status) {
        return io_failure(status.error());
    }
    auto outcome = roundtrip(request);
    // Runs after a failed exchange as well. If the limit cannot be put back, that error replaces
    // even a good response, since later reads could otherwise wait forever.
    if (auto status = detail::set_timeout(socket_.get(), SO_RCVTIMEO, *saved); !status) {
        return io_failure(status.error());
    }
    return outcome;
}

// Turns a connection whose attach request was accepted into a raw session stream. Both time-outs
// are removed because an attached session may be idle for any length of time. Session bytes that
// arrived together with the attach answer are already in the decoder and travel along as the
// initial data.
ClientResult<AttachSessionUpgrade> Connection::into_attach_upgrade(Connection connection, proto::Response attach) {
    int fd = connection.socket_.get();
    if (auto status = detail::set_timeout(fd, SO_RCVTIMEO, std::nullopt); !status) return io_failure(status.error());
    if (auto status = detail::set_timeout(fd, SO_SNDTIMEO, std::nullopt); !status) return io_failure(status.error());
    proto::Bytes initial = connection.decoder_.take_buffered();
    return AttachSessionUpgrade(std::move(attach), std::move(initial), std::move(connection.socket_));
}

// Leaves this object without a socket, so it can make no further requests. Unlike
// into_attach_upgrade, it keeps the socket's time-outs as they are.
pty::UniqueFd Connection::release_socket(proto::Bytes& buffered) {
    buffered = decoder_.take_buffered();
    return std::move(socket_);
}

ipc::IoResult<void> check_server_identity(int fd, const std::string& socket_path) {
    auto peer = ipc::PeerIdentity::from_fd(fd);
    if (!peer) return std::unexpected(peer.error());
    auto expected = static_cast<std::uint32_t>(::getuid());
    // Root is accepted besides the caller's own real uid: a client with uid 1000 accepts servers
    // running as 1000 or 0 and refuses 1001.
    if (peer->uid == expected || peer->uid == 0) return {};
    return ipc::io_fail(ipc::IoError::custom(
        ipc::IoErrorKind::PermissionDenied,
        "zenk server at '" + socket_path + "' runs as uid " + std::to_string(peer->uid) +
            " but expected uid " + std::to_string(expected)));
}

namespace {

ClientResult<std::optional<Connection>> connect_impl(const std::string& socket_path, bool absent_is_none) {
    auto stream = ipc::connect_blocking(socket_path, kConnectTimeout);
    if (!stream) {
        auto kind = stream.error().kind();
        // NotFound means there is no socket file, ConnectionRefused that nothing listens on it.
        // Both count as an absent server if the caller asked for that; other failures, such as
        // denied access, remain errors.
        if (absent_is_none && (kind == ipc::IoErrorKind::NotFound || kind == ipc::IoErrorKind::ConnectionRefused)) {
            return std::optional<Connection>{};
        }
        return io_failure(stream.error());
    }
    // Comes before the Connection exists, so no request reaches a server run by the wrong user.
    if (auto identity = check_server_identity(stream->get(), socket_path); !identity) return io_failure(identity.error());
    auto connection = Connection::from_stream(std::move(*stream));
    if (!connection) return std::unexpected(std::move(connection).error());
    return std::optional<Connection>(std::move(*connection));
}

}  // namespace

ClientResult<Connection> connect(const std::string& socket_path) {
    auto connection = connect_impl(socket_path, false);
    if (!connection) return std::unexpected(std::move(connection).error());
    // The outer layer is the result, the inner one the optional. The inner one is always filled
    // here, because passing false makes an absent server an error.
    return std::move(**connection);
}

ClientResult<std::optional<Connection>> connect_or_absent(const std::string& socket_path) {
    return connect_impl(socket_path, true);
}

ClientResult<std::string> default_socket_path() {
    auto path = ipc::endpoint::default_endpoint();
    if (!path) return io_failure(path.error());
    return *path;
}

ClientResult<std::string> resolve_socket_path(const std::optional<std::string>& label,
                                              const std::optional<std::string>& socket_path) {
    auto path = ipc::endpoint::resolve_endpoint(label, socket_path);
    if (!path) return io_failure(path.error());
    return *path;
}

namespace nested {
// Tells whether this process runs inside a session of the server at socket_path. With ZENK set to
// "/tmp/a,b,123,0", the last two commas cut off "0" and "123" and leave the socket "/tmp/a,b". A
// non-empty value with fewer than two commas names no socket to compare and counts as nested.
bool detect_context(std::string_view socket_path) {
    const char* value = std::getenv("ZENK");
    if (value == nullptr || *value == '\0') return false;
    // The socket is all before the last two fields (a path may hold commas).
    const std::string_view zenk(value);
    const std::size_t session = zenk.rfind(',');
    // The test for zero also protects the next search: session - 1 would wrap around to npos and
    // search the whole string again.
    if (session == std::string_view::npos || session == 0) return true;
    const std::size_t pid = zenk.rfind(',', session - 1);
    if (pid == std::string_view::npos) return true;
    const std::string socket(zenk.substr(0, pid));
    if (socket == socket_path) return true;
    struct stat named {};
    struct stat used {};
    // Different paths can lead to one socket, for instance through a symbolic link, so device and
    // inode decide. If either path cannot be examined, the answer is false.
    return ::stat(socket.c_str(), &named) == 0 && ::stat(std::string(socket_path).c_str(), &used) == 0 &&
           named.st_dev == used.st_dev && named.st_ino == used.st_ino;
}
}  // namespace nested

}  // namespace zenk::client
