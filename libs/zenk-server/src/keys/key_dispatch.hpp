// What a key typed by (or replayed for) an attached client does: the pane's
// copy mode or clock mode may take it first, then the client's key table
// decides — a binding runs its commands, the prefix keys move the client
// into the prefix table, an unbound key goes back to the caller to be
// written to the pane.
//
// Thread-safety: coroutines on the server's runtime; they take the attach
// registry's lock and the state lock one after the other, never together.
#pragma once

#include <cstdint>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "zenk/core/keys/key_code.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"

namespace zenk::server {
class ServerContext;
}

namespace zenk::server::key_dispatch {

// True when the key was consumed (by a mode, a binding, a table move or a
// drop); false when nothing took it and the caller writes it to
// `input_target`. `command_target` and `mouse_target` are what the
// binding's commands act on; `copy_mode_client` is the client whose copy
// mode the pane shows. With `report_errors` a failing binding is shown on
// the client's status line and the key counts as consumed; without it the
// error is returned.
boost::asio::awaitable<proto::Result<bool>> dispatch_attached_key_inner(
    const ServerContext& server, proto::PaneTarget input_target, std::optional<proto::Target> command_target,
    std::optional<proto::Target> mouse_target, core::keys::KeyCode key, std::uint32_t client,
    std::uint32_t copy_mode_client, bool report_errors);

// A typed key: commands act on `input_target` and errors are reported.
boost::asio::awaitable<proto::Result<bool>> dispatch_attached_key(const ServerContext& server,
                                                                  proto::PaneTarget input_target,
                                                                  core::keys::KeyCode key, std::uint32_t client,
                                                                  std::uint32_t copy_mode_client);

}  // namespace zenk::server::key_dispatch
