/*
 * Looks up facts about one attached client, and the byte for backspace, from the attach registry
 * and the server state. Each coroutine copies its answer out under a lock, so nothing returned
 * points into shared data. attached_input_target works in two steps, registry first and state
 * second, and never holds both locks.
 */
#include "clients/attached_client_queries.hpp"

#include <string>
#include <utility>

#include "clients/client_registries.hpp"
#include "context/async_guarded.hpp"
#include "context/server_context.hpp"
#include "state/input_target.hpp"
#include "state/server_state.hpp"
#include "zenk/core/keys/key_code.hpp"

namespace zenk::server {

namespace asio = boost::asio;

asio::awaitable<proto::Result<proto::SessionName>> attached_session_name(const ServerContext& server,
                                                                         std::uint32_t client) {
    auto registry = co_await server.attached_clients().lock();
    const ActiveAttach* found = registry->find(client);
    if (found == nullptr) co_return std::unexpected(proto::ZenkError::server("attached client disappeared"));
    co_return found->session_name;
}

asio::awaitable<proto::Result<proto::PaneTarget>> attached_input_target(const ServerContext& server,
                                                                        std::uint32_t client) {
    auto session = co_await attached_session_name(server, client);
    // By now the registry's lock is released, so the client may switch sessions before the state
    // is locked; the pane is resolved for the session read first.
    if (!session) co_return std::unexpected(std::move(session).error());
    auto state = co_await server.state().lock();
    co_return pane_support::resolve_input_target(*state, std::nullopt, *session);
}

asio::awaitable<std::optional<core::mouse::MouseEvent>> attached_last_mouse_event(const ServerContext& server,
                                                                                  std::uint32_t client) {
    auto registry = co_await server.attached_clients().lock();
    const ActiveAttach* found = registry->find(client);
    // A missing client is no error here, unlike in attached_session_name.
    if (found == nullptr) co_return std::nullopt;
    co_return found->mouse.last_event;
}

asio::awaitable<std::optional<std::uint8_t>> attached_backspace_byte(const ServerContext& server) {
    std::optional<std::string> bytes;
    {
        auto state = co_await server.state().lock();
        auto value = state->options.resolve(nullptr, proto::OptionName::Backspace);
        // An unset option, an unknown key name or a key without bytes each leaves `bytes` empty,
        // so one check after the lock covers them all.
        auto key = value ? core::keys::key_string_lookup_string(*value) : std::nullopt;
        if (key) bytes = core::keys::key_code_to_bytes(*key);
    }
    // A key that sends the single byte 0x7f passes; one that sends a three-byte escape sequence
    // gives none.
    if (!bytes || bytes->size() != 1) co_return std::nullopt;
    co_return static_cast<std::uint8_t>((*bytes)[0]);
}

}  // namespace zenk::server
