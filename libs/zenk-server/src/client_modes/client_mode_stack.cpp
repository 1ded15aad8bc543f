/*
 * Puts each question or event about a client to the registered modes, in list order. Questions
 * such as status_prompt_of and input_owner stop at the first mode that answers, while notices such
 * as draw_modes_over and end_modes_for_session reach every mode, each awaited before the next. A
 * departure is split in two: end_modes_for_departure collects the work left over while the record
 * is in hand, and run_endings awaits it later.
 */
#include "client_modes/client_mode_stack.hpp"

#include <algorithm>
#include <utility>

#include "clients/client_registries.hpp"
#include "context/async_guarded.hpp"
#include "context/server_context.hpp"
#include "clients/attached_client_queries.hpp"

namespace zenk::server::client_modes {

namespace asio = boost::asio;

asio::awaitable<proto::Result<proto::PaneTarget>> InputQuery::input_target() {
    // A failed lookup is kept as well, so every mode asked in one walk sees the same answer; a
    // change of pane after the first call is not seen through this query.
    if (!target_) target_ = co_await attached_input_target(server_, client_);
    co_return *target_;
}

std::optional<render::RenderedPrompt> status_prompt_of(const ActiveAttach& client) {
    for (const ClientMode* mode : registered_client_modes()) {
        if (auto prompt = mode->status_prompt(client)) return prompt;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> kept_over_frame_of(const ActiveAttach& client) {
    for (const ClientMode* mode : registered_client_modes()) {
        if (auto generation = mode->kept_over_frame(client)) return generation;
    }
    return std::nullopt;
}

bool covers_view_of(const ActiveAttach& client) {
    return std::ranges::any_of(registered_client_modes(),
                               [&client](const ClientMode* mode) { return mode->covers_view(client); });
}

bool persistent_overlay_of(const ActiveAttach& client) {
    return std::ranges::any_of(registered_client_modes(),
                               [&client](const ClientMode* mode) { return mode->persistent_overlay(client); });
}

asio::awaitable<bool> persistent_overlay_open(const ServerContext& server, std::uint32_t client) {
    auto registry = co_await server.attached_clients().lock();
    const ActiveAttach* found = registry->find(client);
    // The pointer leads into the registry, so the record is read while the guard is still alive.
    co_return found != nullptr && persistent_overlay_of(*found);
}

asio::awaitable<void> draw_modes_over(const ServerContext& server, FrameSent sent) {
    for (const ClientMode* mode : registered_client_modes()) co_await mode->draw_over(server, sent);
}

std::vector<ClientMode::Ending> end_modes_for_departure(ActiveAttach& client, ClientMode::Departure departure) {
    std::vector<ClientMode::Ending> endings;
    for (const ClientMode* mode : registered_client_modes()) {
        // An empty ending tests false and is dropped here, because run_endings calls what it gets
        // unchecked and calling an empty std::function throws.
        if (ClientMode::Ending ending = mode->end_for_departure(client, departure)) endings.push_back(std::move(ending));
    }
    return endings;
}

asio::awaitable<void> run_endings(const ServerContext& server, std::vector<ClientMode::Ending> endings) {
    for (ClientMode::Ending& ending : endings) co_await ending(server);
}

asio::awaitable<void> end_modes_for_session(const ServerContext& server, const proto::SessionName& session) {
    for (const ClientMode* mode : registered_client_modes()) co_await mode->session_ending(server, session);
}

asio::awaitable<void> close_modes_before_pane_kill(const ServerContext& server, std::uint32_t client) {
    for (const ClientMode* mode : registered_client_modes()) co_await mode->close_before_pane_kill(server, client);
}

std::vector<bool> open_modes_of(const ActiveAttach* client) {
    const ClientModeList modes = registered_client_modes();
    // Sized to the whole list even for a null client, so that input_owner can pair open[i] with
    // modes[i] without a bounds check.
    std::vector<bool> open(modes.size(), false);
    if (client == nullptr) return open;
    for (std::size_t i = 0; i < modes.size(); ++i) open[i] = modes[i]->open_on(*client);
    return open;
}

bool any_mode_open_on(const ActiveAttach& client) {
    return std::ranges::any_of(registered_client_modes(), [&](const ClientMode* mode) { return mode->open_on(client); });
}

asio::awaitable<std::vector<bool>> open_modes(const ServerContext& server, std::uint32_t client) {
    auto registry = co_await server.attached_clients().lock();
    co_return open_modes_of(registry->find(client));
}

asio::awaitable<bool> any_mode_open(const ServerContext& server, std::uint32_t client) {
    const std::vector<bool> open = co_await open_modes(server, client);
    co_return std::ranges::find(open, true) != open.end();
}

asio::awaitable<proto::Result<const ClientMode*>> input_owner(const ServerContext& server, InputQuery& query) {
    // The lock is released before any mode is awaited, so this is a snapshot: a mode that opens
    // during the walk is not noticed.
    const std::vector<bool> open = co_await open_modes(server, query.client());
    const ClientModeList modes = registered_client_modes();
    for (std::size_t i = 0; i < modes.size(); ++i) {
        // Both tests are made at each position before moving down. With open = {false, true,
        // false}, mode 0 is still asked owns_input, and mode 1 is returned only if it declines;
        // mode 2 is never asked.
        if (open[i]) co_return modes[i];
        auto owns = co_await modes[i]->owns_input(server, query);
        // A failure ends the walk, so the input is not handed to a lower mode on a guess.
        if (!owns) co_return std::unexpected(std::move(owns).error());
        if (*owns) co_return modes[i];
    }
    co_return nullptr;
}

}  // namespace zenk::server::client_modes
