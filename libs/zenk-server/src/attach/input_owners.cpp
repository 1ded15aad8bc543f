// Until an owner's own folder answers, an owner that has no state of its
// own is never open, and one whose slot exists in the attach registry is
// open while the slot is filled.
#include "attach/input_owners.hpp"

#include <utility>

#include "chooser/chooser_runtime.hpp"
#include "clients/client_registries.hpp"
#include "context/async_guarded.hpp"
#include "context/server_context.hpp"
#include "display_panes/display_panes.hpp"
#include "display_panes/display_panes_input.hpp"
#include "prompt/prompt_lifecycle.hpp"
#include "overlays/overlay_refresh.hpp"

namespace zenk::server::input_owners {

namespace asio = boost::asio;

asio::awaitable<bool> prompt_active(const ServerContext& server, std::uint32_t client) {
    co_return co_await prompt::client_prompt_active(server, client);
}

asio::awaitable<ipc::IoResult<bool>> handle_attached_prompt_input(const ServerContext&, std::uint32_t,
                                                                  std::string&, std::string) {
    co_return false;
}

asio::awaitable<bool> mode_tree_active(const ServerContext& server, std::uint32_t client) {
    co_return co_await mode_tree_runtime::mode_tree_active(server, client);
}

// Only closing (q, Escape) and the help (F1) so far; the chooser's other keys
// come with its key handling.
asio::awaitable<proto::Result<void>> handle_mode_tree_key_event(const ServerContext& server, std::uint32_t client,
                                                                PromptInputEvent event) {
    const bool close = event.kind == PromptInputEvent::Kind::Escape ||
                       (event.kind == PromptInputEvent::Kind::Char && event.character == U'q');
    if (close) co_return co_await mode_tree_runtime::dismiss_mode_tree_with_refresh(server, client);
    if (event.kind == PromptInputEvent::Kind::Text && event.text == "F1") {
        co_return co_await mode_tree_runtime::show_mode_tree_help(server, client);
    }
    // Any other key is taken and does nothing yet: it must not reach the pane
    // under the chooser, nor end the client's input as an error.
    co_return proto::Result<void>{};
}

// The chooser's mouse comes with its key handling; until then an event is
// taken and does nothing.
asio::awaitable<proto::Result<void>> handle_mode_tree_mouse_event(const ServerContext&, std::uint32_t,
                                                                  core::mouse::MouseEvent) {
    co_return proto::Result<void>{};
}

asio::awaitable<bool> overlay_active(const ServerContext& server, std::uint32_t client) {
    co_return co_await client_overlay_active(server, client);
}

asio::awaitable<ipc::IoResult<OverlayInput>> handle_attached_overlay_input(const ServerContext&, std::uint32_t,
                                                                           std::string&, std::string) {
    co_return OverlayInput::Declined;
}

asio::awaitable<bool> display_panes_active(const ServerContext& server, std::uint32_t client) {
    co_return co_await display_panes::display_panes_active(server, client);
}

asio::awaitable<ipc::IoResult<bool>> handle_attached_display_panes_input(const ServerContext& server,
                                                                         std::uint32_t client, std::string& pending,
                                                                         std::string bytes) {
    co_return co_await display_panes::handle_display_panes_input(server, client, pending, std::move(bytes));
}

asio::awaitable<void> show_attached_command_output_popup(const ServerContext&, std::uint32_t, proto::PaneTarget,
                                                         std::string, std::string) {
    co_return;
}

}  // namespace zenk::server::input_owners
