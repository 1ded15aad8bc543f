// The attach wire: the attach-stream messages an attach task writes to its
// client's socket, and the one read without waiting that feeds the client's
// messages to the decoder.
//
// Only the client's attach task writes to its socket, one message after the
// other, each written whole before the next, so messages never interleave.
// Bytes above the 1 MiB message limit go out as several data messages in
// order (a big terminal with many styles still gets its frame). A write that
// makes no progress for the write deadline fails with a timed-out error: a
// client that stops reading is detached instead of holding its task (and
// every frame queued for it) forever. A client that hung up counts as
// written to.
//
// Thread-safety: one task per socket.
#pragma once

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/local/stream_protocol.hpp>

#include "zenk/ipc/io_error.hpp"
#include "zenk/proto/attach.hpp"
#include "zenk/render/outer_terminal/outer_terminal.hpp"

namespace zenk::server {

struct OpenAttachTarget;

using AttachSocket = boost::asio::local::stream_protocol::socket;

// How long a write to an attached client may wait for the client to read.
inline constexpr std::chrono::milliseconds kAttachWriteDeadline{30000};

// Writes every byte, waiting for writability between partial writes; a
// wait longer than `deadline` without progress fails (TimedOut).
boost::asio::awaitable<ipc::IoResult<void>> write_all_to_stream(
    AttachSocket& stream, std::string_view bytes, std::chrono::milliseconds deadline = kAttachWriteDeadline);

// Data messages of the bytes (nothing for none), split at the 1 MiB limit.
boost::asio::awaitable<ipc::IoResult<void>> emit_attach_bytes(
    AttachSocket& stream, std::string_view bytes, std::chrono::milliseconds deadline = kAttachWriteDeadline);

// The frame wrapped for the outer terminal (synchronized update), then sent.
boost::asio::awaitable<ipc::IoResult<void>> emit_render_frame(AttachSocket& stream,
                                                              const render::OuterTerminal& outer_terminal,
                                                              std::string_view frame);

// The target's outer terminal's start sequence and the cursor style the
// target shows: what the terminal needs before the first frame, and again
// when the client comes back from a suspension or a lock command.
boost::asio::awaitable<ipc::IoResult<void>> emit_attach_start(AttachSocket& stream, const OpenAttachTarget& target);

// The target's outer terminal's stop sequence.
boost::asio::awaitable<ipc::IoResult<void>> emit_attach_stop(AttachSocket& stream, const OpenAttachTarget& target);

// One encoded message; an encoding error is an I/O error of kind Other.
boost::asio::awaitable<ipc::IoResult<void>> emit_attach_message(AttachSocket& stream,
                                                                const proto::attach::AttachMessage& message);

// "[exited]\r\n"
boost::asio::awaitable<ipc::IoResult<void>> emit_exited_message(AttachSocket& stream);
// "[detached (from session NAME)]\r\n"
boost::asio::awaitable<ipc::IoResult<void>> emit_detached_message(AttachSocket& stream, std::string_view session);

enum class SocketRead : std::uint8_t { Data, Closed, WouldBlock };

// One read without waiting; what was read goes into the decoder. With
// `short_read`, it is set when the data read did not fill the buffer: the
// socket held no more at that moment.
ipc::IoResult<SocketRead> try_read_socket_bytes(AttachSocket& stream, proto::attach::AttachFrameDecoder& decoder,
                                                std::span<std::uint8_t> buffer, bool* short_read = nullptr);

// A decoder error as an I/O error of kind InvalidInput.
ipc::IoError invalid_attach_message(const proto::ZenkError& error);

}  // namespace zenk::server
