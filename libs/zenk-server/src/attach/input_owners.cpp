// Until an owner's own folder answers, an owner that has no state of its
// own is never open, and one whose slot exists in the attach registry is
// open while the slot is filled.
#include "attach/input_owners.hpp"

#include <utility>

#include "chooser/chooser_runtime.hpp"
#include "chooser/chooser_keys.hpp"
#include "clients/client_registries.hpp"
#include "context/async_guarded.hpp"
#include "context/server_context.hpp"
#include "display_panes/display_panes.hpp"
#include "display_panes/display_panes_input.hpp"
#include "keys/binding_execution.hpp"
#include "overlays/command_output_popup.hpp"
#include "overlays/overlay_input.hpp"
#include "overlays/overlay_refresh.hpp"
#include "prompt/prompt_input.hpp"
#include "prompt/prompt_lifecycle.hpp"

namespace zenk::server::input_owners {

namespace asio = boost::asio;

asio::awaitable<bool> prompt_active(const ServerContext& server, std::uint32_t client) {
    co_return co_await prompt::client_prompt_active(server, client);
}

asio::awaitable<ipc::IoResult<bool>> handle_attached_prompt_input(const ServerContext& server, std::uint32_t client,
                                                                  std::string& pending, std::string bytes) {
    co_return co_await prompt::handle_prompt_input(server, client, pending, std::move(bytes));
}

asio::awaitable<bool> mode_tree_active(const ServerContext& server, std::uint32_t client) {
    co_return co_await mode_tree_runtime::mode_tree_active(server, client);
}

namespace {

// A chooser action that failed (a refused kill, a template that does not
// parse) is shown as a failing key binding is; the client stays attached.
asio::awaitable<proto::Result<void>> settle_chooser_result(const ServerContext& server, std::uint32_t client,
                                                           proto::Result<bool> result) {
    if (result) co_return proto::Result<void>{};
    auto session = co_await server.attached_session_name(client);
    if (!session) co_return std::unexpected(std::move(result).error());
    co_await key_dispatch::report_attached_command_error(server, std::move(*session), client,
                                                         std::move(result).error());
    co_return proto::Result<void>{};
}

}  // namespace

asio::awaitable<proto::Result<void>> handle_mode_tree_key_event(const ServerContext& server, std::uint32_t client,
                                                                PromptInputEvent event) {
    auto handled = co_await mode_tree_keys::handle_mode_tree_key_event(server, client, std::move(event));
    co_return co_await settle_chooser_result(server, client, std::move(handled));
}

asio::awaitable<proto::Result<void>> handle_mode_tree_mouse_event(const ServerContext& server, std::uint32_t client,
                                                                  core::mouse::MouseEvent event) {
    auto handled = co_await mode_tree_keys::handle_mode_tree_mouse_event(server, client, event);
    co_return co_await settle_chooser_result(server, client, std::move(handled));
}

asio::awaitable<bool> overlay_active(const ServerContext& server, std::uint32_t client) {
    co_return co_await client_overlay_active(server, client);
}

asio::awaitable<ipc::IoResult<OverlayInput>> handle_attached_overlay_input(const ServerContext& server,
                                                                           std::uint32_t client, std::string& pending,
                                                                           std::string bytes) {
    auto taken = co_await handle_overlay_input(server, client, pending, std::move(bytes));
    if (!taken) co_return std::unexpected(std::move(taken).error());
    if (!*taken) co_return OverlayInput::Declined;
    // Awaited into a local: GCC 12 miscompiles a co_await in a condition.
    bool still_open = true;
    if (!pending.empty()) still_open = co_await overlay_active(server, client);
    if (!still_open) {
        // The bytes after the key that closed the overlay go round the input
        // path again now, not with the client's next keystroke.
        std::string rest = std::move(pending);
        pending.clear();
        auto routed = co_await server.handle_attached_live_input_inner(client, pending, std::move(rest));
        if (!routed) co_return std::unexpected(std::move(routed).error());
    }
    co_return OverlayInput::Handled;
}

asio::awaitable<bool> display_panes_active(const ServerContext& server, std::uint32_t client) {
    co_return co_await display_panes::display_panes_active(server, client);
}

asio::awaitable<ipc::IoResult<bool>> handle_attached_display_panes_input(const ServerContext& server,
                                                                         std::uint32_t client, std::string& pending,
                                                                         std::string bytes) {
    co_return co_await display_panes::handle_display_panes_input(server, client, pending, std::move(bytes));
}

asio::awaitable<proto::Result<void>> show_attached_command_output_popup(const ServerContext& server,
                                                                        std::uint32_t client,
                                                                        std::optional<proto::Target> target,
                                                                        std::string title, std::string output) {
    co_return co_await show_command_output_popup(server, client, std::move(target), std::move(title),
                                                 std::move(output));
}

}  // namespace zenk::server::input_owners
