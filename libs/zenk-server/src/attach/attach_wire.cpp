/*
 * Frames output for an attached client as tagged data messages and pushes it through a
 * non-blocking socket, and feeds what the client sends to a decoder. Each emit function ends in
 * write_all_to_stream, which alone waits for the socket to drain, applies the deadline and sorts
 * errors into hang-ups and failures. Data payloads get a five-byte header first, while other
 * messages arrive already encoded. No state is kept between calls, so a caller must await one
 * write before starting the next, or a partly sent message would be cut by another.
 */
#include "attach/attach_wire.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "race/race.hpp"
#include "zenk/ipc/stream.hpp"
#include "clients/attach_target.hpp"

namespace zenk::server {

namespace asio = boost::asio;

namespace {

// The tuple form hands a failed wait back in `ec` instead of throwing. `ec` is written after the
// suspension, so the caller's variable must outlive the wait.
asio::awaitable<void> wait_attach_writable(AttachSocket& stream, boost::system::error_code& ec) {
    std::tie(ec) = co_await stream.async_wait(AttachSocket::wait_write, asio::as_tuple(asio::use_awaitable));
}

ipc::IoResult<void> attach_wire_ok() { return ipc::IoResult<void>{}; }

// A data message's header: its tag, then the length of what follows.
constexpr std::size_t kDataHeader = 5;
// Overwrites the first five bytes, so the message must already be that long. The length goes low
// byte first: 300 (0x012C) is stored as 2C 01 00 00.
void put_data_header(std::string& message, std::size_t length) {
    message[0] = static_cast<char>(proto::attach::AttachTag::Data);
    for (std::size_t i = 0; i < 4; ++i) message[1 + i] = static_cast<char>((length >> (8 * i)) & 0xff);
}

}  // namespace

asio::awaitable<ipc::IoResult<void>> write_all_to_stream(AttachSocket& stream, std::string_view bytes,
                                                         std::chrono::milliseconds deadline) {
    while (!bytes.empty()) {
        // MSG_DONTWAIT makes a full socket buffer return EAGAIN rather than block the thread and
        // the other coroutines on it. MSG_NOSIGNAL turns a write to a closed peer into EPIPE
        // instead of a SIGPIPE that could end the process.
        const ssize_t n = ::send(stream.native_handle(), bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) {
            co_return ipc::io_fail(
                ipc::IoError::custom(ipc::IoErrorKind::WriteZero, "write returned 0 while forwarding pane bytes"));
        }
        // Copied at once, since later calls may overwrite errno.
        const int code = errno;
        if (code == EINTR) continue;
        if (code != EAGAIN && code != EWOULDBLOCK) {
            auto failure = ipc::IoError::from_errno(code);
            // Success here does not prove delivery: the remaining bytes are dropped and the caller
            // cannot tell.
            if (ipc::is_peer_disconnect(failure)) co_return attach_wire_ok();
            co_return ipc::io_fail(std::move(failure));
        }
        boost::system::error_code ec;
        // The timer starts afresh on each wait, so the deadline bounds one stall and not the whole
        // write. A slow client that keeps reading a little can take far longer in total.
        const bool writable = co_await detail::first_of(wait_attach_writable(stream, ec), detail::sleep_for(deadline));
        if (!writable) {
            co_return ipc::io_fail(
                ipc::IoError::custom(ipc::IoErrorKind::TimedOut, "attached client stopped reading its output"));
        }
        if (ec) {
            // A system error keeps its errno value, which lets the disconnect check below
            // recognise a hang-up found while waiting.
            auto failure = ec.category() == boost::system::system_category()
                               ? ipc::IoError::from_errno(ec.value())
                               : ipc::IoError::custom(ipc::IoErrorKind::Other, ec.message());
            if (ipc::is_peer_disconnect(failure)) co_return attach_wire_ok();
            co_return ipc::io_fail(std::move(failure));
        }
    }
    co_return attach_wire_ok();
}

asio::awaitable<ipc::IoResult<void>> emit_attach_bytes(AttachSocket& stream, std::string_view bytes,
                                                       std::chrono::milliseconds deadline) {
    while (!bytes.empty()) {
        // With the 1 MiB limit, 2.5 MiB leaves as messages of 1, 1 and 0.5 MiB, each with its own
        // header.
        const std::size_t length = std::min(bytes.size(), proto::attach::kMaxAttachLength);
        std::string message;
        message.reserve(length + kDataHeader);
        message.resize(kDataHeader);
        put_data_header(message, length);
        message.append(bytes.substr(0, length));
        bytes.remove_prefix(length);
        // A message the socket takes whole at once (an echoed key, a row)
        // is sent here; only the rest, or a send that fails, goes the way
        // that waits and reports.
        std::string_view rest = message;
        const ssize_t n = ::send(stream.native_handle(), rest.data(), rest.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        // After a partial send only the unsent tail goes on, so the header is not repeated. On an
        // error `rest` stays whole, and write_all_to_stream sends again and judges the errno it
        // gets itself.
        if (n > 0) rest.remove_prefix(static_cast<std::size_t>(n));
        if (rest.empty()) continue;
        if (auto written = co_await write_all_to_stream(stream, rest, deadline); !written) co_return written;
    }
    co_return attach_wire_ok();
}

asio::awaitable<ipc::IoResult<void>> emit_render_frame(AttachSocket& stream,
                                                       const render::OuterTerminal& outer_terminal,
                                                       std::string_view frame) {
    // Wrapped straight after the header: a frame that fits one message (a
    // pane's delta, for each client that shows it) is copied once.
    std::string message(kDataHeader, '\0');
    outer_terminal.append_render_frame(message, frame);
    const std::size_t length = message.size() - kDataHeader;
    if (length > proto::attach::kMaxAttachLength) {
        // The header space reserved above is skipped, because each piece gets a new header.
        // `message` stays alive in this coroutine until the awaited write is done with the view.
        co_return co_await emit_attach_bytes(stream, std::string_view(message).substr(kDataHeader));
    }
    if (length == 0) co_return attach_wire_ok();
    put_data_header(message, length);
    co_return co_await write_all_to_stream(stream, message, kAttachWriteDeadline);
}

asio::awaitable<ipc::IoResult<void>> emit_attach_start(AttachSocket& stream, const OpenAttachTarget& target) {
    const std::string start = target.outer_terminal.attach_start_sequence();
    if (auto written = co_await emit_attach_bytes(stream, start); !written) co_return written;
    // Passing no previous style means nothing is assumed about the cursor the terminal shows now.
    if (auto cursor = target.outer_terminal.render_cursor_style_transition(std::nullopt, target.cursor_style)) {
        co_return co_await emit_attach_bytes(stream, *cursor);
    }
    co_return ipc::IoResult<void>{};
}

asio::awaitable<ipc::IoResult<void>> emit_attach_stop(AttachSocket& stream, const OpenAttachTarget& target) {
    const std::string stop = target.outer_terminal.attach_stop_sequence();
    co_return co_await emit_attach_bytes(stream, stop);
}

asio::awaitable<ipc::IoResult<void>> emit_attach_message(AttachSocket& stream,
                                                         const proto::attach::AttachMessage& message) {
    auto encoded = proto::attach::encode_attach_message(message);
    if (!encoded) {
        co_return ipc::io_fail(ipc::IoError::custom(ipc::IoErrorKind::Other, encoded.error().message()));
    }
    const std::string_view bytes(reinterpret_cast<const char*>(encoded->data()), encoded->size());
    co_return co_await write_all_to_stream(stream, bytes);
}

asio::awaitable<ipc::IoResult<void>> emit_exited_message(AttachSocket& stream) {
    co_return co_await emit_attach_bytes(stream, "[exited]\r\n");
}

asio::awaitable<ipc::IoResult<void>> emit_detached_message(AttachSocket& stream, std::string_view session) {
    const std::string text = "[detached (from session " + std::string(session) + ")]\r\n";
    co_return co_await emit_attach_bytes(stream, text);
}

ipc::IoResult<SocketRead> try_read_socket_bytes(AttachSocket& stream, proto::attach::AttachFrameDecoder& decoder,
                                                std::span<std::uint8_t> buffer, bool* short_read) {
    for (;;) {
        // `buffer` must not be empty: a zero-length read returns 0, which would be taken for a
        // closed connection.
        const ssize_t n = ::recv(stream.native_handle(), buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n > 0) {
            decoder.push_bytes(proto::ByteView(buffer.data(), static_cast<std::size_t>(n)));
            // With a 4096-byte buffer, 100 bytes read sets it to true, and exactly 4096 sets it to
            // false, as more may be waiting. The other outcomes leave it untouched.
            if (short_read != nullptr) *short_read = static_cast<std::size_t>(n) < buffer.size();
            return SocketRead::Data;
        }
        if (n == 0) return SocketRead::Closed;
        const int code = errno;
        if (code == EINTR) continue;
        if (code == EAGAIN || code == EWOULDBLOCK) return SocketRead::WouldBlock;
        return ipc::io_fail(ipc::IoError::from_errno(code));
    }
}

ipc::IoError invalid_attach_message(const proto::ZenkError& error) {
    return ipc::IoError::custom(ipc::IoErrorKind::InvalidInput, error.message());
}

}  // namespace zenk::server
