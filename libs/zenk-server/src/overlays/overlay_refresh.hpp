// Drawing an attached client's menu or popup and sending it to the client's
// attach task as a persistent overlay frame, which the task keeps drawn over
// its view until an empty persistent frame removes it.
//
// A redraw copies the overlay out of the attach registry, draws the copy
// with no registry lock held, and sends the bytes only when the client's
// overlay still carries the copy's generation: a render overtaken by a newer
// overlay is dropped (the newer one has its own redraw). Every frame carries
// the client's overlay order, raised under the lock when it is sent.
//
// Thread-safety: takes the attach registry's lock for short synchronous
// steps only; callable from any task of the server or a background thread.
#pragma once

#include <cstdint>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "zenk/proto/error.hpp"
#include "overlays/overlay_state.hpp"

namespace zenk::server {

class ServerContext;

// The bytes that draw the overlay: a menu; a popup (its surface's visible
// text in its box) with its own menu, when open, drawn over it.
std::string render_client_overlay(const ClientOverlayState& overlay);

// Whether the client has a menu or popup open.
boost::asio::awaitable<bool> client_overlay_active(const ServerContext& server, std::uint32_t client);

// Draws the client's overlay again and sends it. Success when the client
// has none, when it changed while being drawn, and when the frame was sent;
// "attached client disappeared" when the client has left.
boost::asio::awaitable<proto::Result<void>> refresh_interactive_overlay_if_active(const ServerContext& server,
                                                                                  std::uint32_t client);

// Removes the client's overlay and sends the empty frame that takes it off
// the client's view. With `end_job` a popup's job is hung up.
boost::asio::awaitable<proto::Result<void>> clear_interactive_overlay(const ServerContext& server,
                                                                      std::uint32_t client, bool end_job);

// The same without a job to end, only while the client's overlay carries
// `generation` (a popup whose job has exited); success otherwise.
boost::asio::awaitable<proto::Result<void>> clear_interactive_overlay_of_generation(const ServerContext& server,
                                                                                    std::uint32_t client,
                                                                                    std::uint64_t generation);

}  // namespace zenk::server
