/*
 * Adapts the command prompt to the client-mode interface, so that an attached client's status
 * line, input and departure reach the prompt held in its slot. The mode object has no state; an
 * empty slot means no prompt is open.
 */
#include "prompt/prompt_client_mode.hpp"

#include <memory>
#include <utility>

#include "clients/client_registries.hpp"
#include "prompt/prompt_client_state.hpp"
#include "prompt/prompt_input.hpp"
#include "prompt/prompt_lifecycle.hpp"
#include "prompt/prompt_state.hpp"

namespace zenk::server::prompt {

namespace asio = boost::asio;

namespace {

class PromptClientMode final : public client_modes::ClientMode {
public:
    std::optional<render::RenderedPrompt> status_prompt(const ActiveAttach& client) const override {
        if (!prompt_slot(client).prompt) return std::nullopt;
        return prompt_slot(client).prompt->rendered_prompt();
    }

    // A client that leaves, locks or suspends gives up its prompt.
    Ending end_for_departure(ActiveAttach& client, Departure) const override {
        if (!prompt_slot(client).prompt) return {};
        // Moving the prompt out empties the slot at once, so open_on is false before the returned
        // ending runs. The ending must outlive the awaitable it returns, because the coroutine
        // reads the captured prompt through it.
        std::shared_ptr<ClientPromptState> ended = std::move(prompt_slot(client).prompt);
        return [ended = std::move(ended)](const ServerContext& server) -> asio::awaitable<void> {
            auto finished = ClientPromptState::into_finished(std::move(*ended), PromptFinalize::cancel());
            co_await finish_prompt(server, std::move(finished));
        };
    }

    bool open_on(const ActiveAttach& client) const override { return prompt_slot(client).prompt != nullptr; }

    asio::awaitable<std::optional<ipc::IoResult<bool>>> take_input(const ServerContext& server,
                                                                   client_modes::ModeInput& input) const override {
        // The bytes are moved out, while the pending buffer goes by reference so an unfinished key
        // sequence survives until the next message.
        co_return co_await handle_prompt_input(server, input.client, input.pending, std::move(input.bytes),
                                               input.reroute);
    }
};

}  // namespace

const client_modes::ClientMode& prompt_client_mode() {
    static const PromptClientMode mode;
    return mode;
}

}  // namespace zenk::server::prompt
