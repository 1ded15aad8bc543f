// What the code acting for one attached client (the routing of its input,
// its modes, the commands it runs from its keys) asks about it: the session
// it shows, the pane its typing goes to, its last mouse report, and the
// byte the backspace key sends.
//
// Thread-safety: each takes the attach registry's lock or the state's, one
// at a time; call with no lock held.
#pragma once

#include <cstdint>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "zenk/core/mouse/mouse_event.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"

namespace zenk::server {

class ServerContext;

// The session the client shows; "attached client disappeared" when it is
// not registered.
boost::asio::awaitable<proto::Result<proto::SessionName>> attached_session_name(const ServerContext& server,
                                                                                std::uint32_t client);
// The pane the client's typing goes to: the active pane of the current
// window of its session.
boost::asio::awaitable<proto::Result<proto::PaneTarget>> attached_input_target(const ServerContext& server,
                                                                               std::uint32_t client);
// None for a client without one or not registered.
boost::asio::awaitable<std::optional<core::mouse::MouseEvent>> attached_last_mouse_event(const ServerContext& server,
                                                                                         std::uint32_t client);
// The byte the global "backspace" key sends; none unless it is exactly one
// byte.
boost::asio::awaitable<std::optional<std::uint8_t>> attached_backspace_byte(const ServerContext& server);

}  // namespace zenk::server
