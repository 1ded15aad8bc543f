/*
 * Hands each question or event about a client's keyboard to the part that owns it: the prompt, the
 * tree chooser or the command output popup. Nothing is stored or locked here, so an answer holds
 * for the moment it was worked out and can be outdated once the caller acts on it.
 */
#include "attach/input_owners.hpp"

#include <utility>

#include "chooser/chooser_input.hpp"
#include "chooser/chooser_runtime.hpp"
#include "overlays/command_output_popup.hpp"
#include "prompt/prompt_lifecycle.hpp"

namespace zenk::server::input_owners {

namespace asio = boost::asio;

asio::awaitable<bool> prompt_active(const ServerContext& server, std::uint32_t client) {
    co_return co_await prompt::client_prompt_active(server, client);
}

asio::awaitable<bool> mode_tree_active(const ServerContext& server, std::uint32_t client) {
    co_return co_await mode_tree_runtime::mode_tree_active(server, client);
}

// The event lives in this coroutine's frame until the chooser is done with it, while `server` is
// only a reference and must outlive the wait.
asio::awaitable<proto::Result<void>> handle_mode_tree_key_event(const ServerContext& server, std::uint32_t client,
                                                                PromptInputEvent event) {
    co_return co_await mode_tree_input::handle_mode_tree_key_event(server, client, std::move(event));
}

asio::awaitable<proto::Result<void>> show_attached_command_output_popup(const ServerContext& server,
                                                                        std::uint32_t client,
                                                                        std::optional<proto::Target> target,
                                                                        std::string title, std::string output) {
    co_return co_await show_command_output_popup(server, client, std::move(target), std::move(title),
                                                 std::move(output));
}

}  // namespace zenk::server::input_owners
