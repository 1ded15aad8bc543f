// The owners of an attached client's keyboard asked by name, for the code
// that needs one of them in particular (the input routing itself walks the
// client's modes: client_modes/client_mode.hpp): whether a prompt or a tree
// chooser is open, a key event for the chooser, and the popup that shows a
// command's output.
//
// Thread-safety: coroutines on the server's executor; each takes the locks
// it needs one at a time and holds none across a suspension.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "prompt/prompt_input_event.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"

namespace zenk::server {
class ServerContext;
}

namespace zenk::server::input_owners {

// A command or confirmation prompt open on the client.
boost::asio::awaitable<bool> prompt_active(const ServerContext& server, std::uint32_t client);

// A tree chooser open on the client, and one key event for it.
boost::asio::awaitable<bool> mode_tree_active(const ServerContext& server, std::uint32_t client);
boost::asio::awaitable<proto::Result<void>> handle_mode_tree_key_event(const ServerContext& server,
                                                                       std::uint32_t client, PromptInputEvent event);

// Shows a command's output in a popup on the client under `title` (nothing
// for an empty output, or while the client shows a chooser, menu or popup).
boost::asio::awaitable<proto::Result<void>> show_attached_command_output_popup(const ServerContext& server,
                                                                               std::uint32_t client,
                                                                               std::optional<proto::Target> target,
                                                                               std::string title, std::string output);

}  // namespace zenk::server::input_owners
