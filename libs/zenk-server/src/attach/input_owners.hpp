// The owners of an attached client's keyboard besides the key tables and
// the pane: an open prompt, tree chooser, menu or popup, and display-panes
// labels. The input routing asks each in a fixed order whether it is open
// and hands it the bytes when it is; each owner answers here from its own
// folder.
//
// Thread-safety: coroutines on the server's executor; each takes the locks
// it needs one at a time and holds none across a suspension.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "prompt/prompt_input_event.hpp"
#include "zenk/core/mouse/mouse_event.hpp"
#include "zenk/ipc/io_error.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"

namespace zenk::server {
class ServerContext;
}

namespace zenk::server::input_owners {

// A command or confirmation prompt open on the client.
boost::asio::awaitable<bool> prompt_active(const ServerContext& server, std::uint32_t client);
// Takes the message (appended to `pending`); true when a pane took some of it.
boost::asio::awaitable<ipc::IoResult<bool>> handle_attached_prompt_input(const ServerContext& server,
                                                                         std::uint32_t client, std::string& pending,
                                                                         std::string bytes);

// A tree chooser open on the client.
boost::asio::awaitable<bool> mode_tree_active(const ServerContext& server, std::uint32_t client);
boost::asio::awaitable<proto::Result<void>> handle_mode_tree_key_event(const ServerContext& server,
                                                                       std::uint32_t client, PromptInputEvent event);
boost::asio::awaitable<proto::Result<void>> handle_mode_tree_mouse_event(const ServerContext& server,
                                                                         std::uint32_t client,
                                                                         core::mouse::MouseEvent event);

// A menu or popup open on the client.
boost::asio::awaitable<bool> overlay_active(const ServerContext& server, std::uint32_t client);
// Declined input goes on through the routing unchanged.
enum class OverlayInput { Handled, Declined };
boost::asio::awaitable<ipc::IoResult<OverlayInput>> handle_attached_overlay_input(const ServerContext& server,
                                                                                  std::uint32_t client,
                                                                                  std::string& pending,
                                                                                  std::string bytes);

// Display-panes labels shown on the client.
boost::asio::awaitable<bool> display_panes_active(const ServerContext& server, std::uint32_t client);
boost::asio::awaitable<ipc::IoResult<bool>> handle_attached_display_panes_input(const ServerContext& server,
                                                                                std::uint32_t client,
                                                                                std::string& pending,
                                                                                std::string bytes);

// Shows a command's output in a popup on the client under `title` (nothing
// for an empty output, or while the client shows a chooser, menu or popup).
boost::asio::awaitable<proto::Result<void>> show_attached_command_output_popup(const ServerContext& server,
                                                                               std::uint32_t client,
                                                                               std::optional<proto::Target> target,
                                                                               std::string title, std::string output);

}  // namespace zenk::server::input_owners
