// Redrawing only the status line of one attached client: its status timer
// and `refresh-client -S` ask for it. The line is drawn for the client's
// own terminal; `refresh-client -S` sends it through the client's control
// channel, the status timer draws it from the client's own task.
#include <optional>
#include <string>
#include <utility>

#include "zenk/render/renderer/pane_screen.hpp"
#include "views/attach_status_frame.hpp"
#include "views/attach_refresh.hpp"
#include "views/attach_sending.hpp"
#include "context/async_guarded.hpp"
#include "views/attach_target_composition.hpp"
#include "clients/client_registries.hpp"
#include "client_modes/client_mode_stack.hpp"
#include "state/server_state.hpp"
#include "context/server_context.hpp"
#include "state/target_support.hpp"
#include "control/control_registry.hpp"

namespace zenk::server {

namespace asio = boost::asio;

// Works in two steps: copies what the drawing needs from the client's registry entry, then draws
// under the state lock. The caller gets the finished text and decides how it reaches the terminal.
// Call with no lock held, as both locks are taken here.
asio::awaitable<proto::Result<std::string>> attached_client_status_frame(const ServerContext& server,
                                                                         const proto::SessionName& session,
                                                                         std::uint32_t client) {
    constexpr std::string_view kCommand = "refresh-client";
    // Taken once and given to both the expander and the renderer, so the two work from the same
    // number even if a client attaches meanwhile.
    const std::uint64_t attached = co_await control::session_client_count(server, session);
    render::OuterTerminalContext terminal;
    std::optional<render::RenderedPrompt> prompt;
    std::optional<std::string> key_table;
    {
        // This block ends the registry lock before the state lock is taken, so the two are never
        // held together. The fields are copied out because the entry may be removed as soon as the
        // lock is released.
        auto registry = co_await server.attached_clients().lock();
        const ActiveAttach* found = registry->find(client);
        if (found == nullptr) co_return std::unexpected(handler_support::attached_client_required(kCommand));
        terminal = found->terminal;
        prompt = client_modes::status_prompt_of(*found);
        key_table = found->key_table;
    }
    // Held until the return: the session pointer found next points into this state, and the
    // drawing reads its options.
    auto state = co_await server.state().lock();
    // The session can end between the two locks, so it is looked up here and its absence is an
    // error of its own.
    const core::Session* found = state->sessions.session(session);
    if (found == nullptr) co_return std::unexpected(proto::ZenkError::session_not_found(session.str()));
    const render::OuterTerminal outer = render::OuterTerminal::resolve_for_session(state->options, &session, terminal);
    const auto values = status_client_values(*state, session, key_table);
    const RuntimeFormatExpander expander(*state, attached, values);
    const std::string status = render::render_status_only_with_attached_count_and_prompt(
        session_as_drawn(*state, *found), state->options, attached, prompt, expander);
    co_return outer.wrap_render_frame(status);
}

// The client can leave between the drawing and the sending; the send then fails with the same
// "refresh-client" error as a client that was missing from the start.
asio::awaitable<proto::Result<void>> refresh_attached_client_status(const ServerContext& server,
                                                                    const proto::SessionName& session,
                                                                    std::uint32_t client, bool unless_shown) {
    auto frame = co_await attached_client_status_frame(server, session, client);
    if (!frame) co_return std::unexpected(std::move(frame).error());
    // The line is drawn even with unless_shown; the flag only travels with the control.
    AttachControl write = AttachControl::status_line_write(std::move(*frame), unless_shown);
    // Without a session, the client's recorded current and last sessions stay as they are.
    auto sent = co_await send_attach_control(server, client, std::move(write), std::nullopt, "refresh-client");
    if (!sent) co_return std::unexpected(std::move(sent).error());
    co_return proto::Result<void>{};
}

}  // namespace zenk::server
