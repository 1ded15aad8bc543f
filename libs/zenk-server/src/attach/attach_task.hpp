// The attach task: what an attach connection runs once its client is
// registered, until the client goes away, is detached, its session ends or
// the server shuts down. It is the only writer of the client's socket and,
// after the upgrade, its only reader.
//
// It reads the client's attach-stream messages (input goes to the attached
// input path and is awaited before the next message; resizes resize the
// session; unlock ends a lock), applies the controls handlers queue for it,
// follows the output of the pane it shows and draws only the rows that
// changed, redraws the whole session when no line-level drawing is possible
// (at most once per 16 ms) and the status line on the status timer. Every
// ending writes the outer terminal's stop sequence, then at most one closing
// message ("[detached (from session NAME)]", "[exited]" or the client's
// detach-kill or detach-exec message).
//
// Thread-safety: one task per attached client, on the server's runtime.
// The closing flag and overlay floor in `cells` are shared with the
// client's registry entry and may be set from anywhere.
#pragma once

#include <cstdint>

#include <boost/asio/awaitable.hpp>

#include "zenk/ipc/io_error.hpp"
#include "zenk/proto/attach.hpp"
#include "attach/attach_controls.hpp"
#include "clients/client_registries.hpp"
#include "zenk/server/shutdown_handle.hpp"

namespace zenk::server {

class ServerContext;

// Serves the attached client on `stream`: starts with the attach start
// sequence and `target`'s frame, `leftover` being what the client sent
// after its attach request. Nothing on a normal end, else the error (after
// the stop sequence was written, its own failure ignored).
boost::asio::awaitable<ipc::IoResult<void>> forward_attach(AttachSocket& stream, AttachTarget target,
                                                           proto::Bytes leftover,
                                                           async::Receiver<AttachControl> control_rx,
                                                           AttachSharedCells cells, ShutdownNotice& notice,
                                                           const ServerContext& handler, std::uint32_t client);

// Handles every complete message in `decoder`, each after the previous one
// has finished: input (dropped while the client is locked), keystrokes
// (acknowledged), resizes, unlock; any other kind, and bytes that do not
// decode, end the attachment with an error.
boost::asio::awaitable<ipc::IoResult<void>> process_socket_messages(AttachControlState& task,
                                                                    proto::attach::AttachFrameDecoder& decoder,
                                                                    const ServerContext& handler, std::uint32_t client);

// Records the client's new size (not with ignore-size; a zero dimension is
// ignored), resizes its session and redraws it.
boost::asio::awaitable<ipc::IoResult<void>> handle_attached_resize(const ServerContext& handler, std::uint32_t client,
                                                                   std::uint16_t columns, std::uint16_t rows);

}  // namespace zenk::server
