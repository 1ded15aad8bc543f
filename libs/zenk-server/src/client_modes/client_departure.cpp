/*
 * Cleans up after departed clients: their modes end, their key tables are released and their
 * sessions are refitted. Everything needed later is taken from the client records first, because
 * these are destroyed before the first suspension.
 */
#include "client_modes/client_departure.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "client_modes/client_mode_stack.hpp"
#include "clients/client_runtime.hpp"
#include "context/async_guarded.hpp"
#include "context/server_context.hpp"
#include "state/server_state.hpp"

namespace zenk::server::client_modes {

namespace asio = boost::asio;

// The vector belongs to the coroutine, but `server` is a reference and must outlive it.
asio::awaitable<void> clients_departed(const ServerContext& server, std::vector<ActiveAttach> left) {
    if (left.empty()) co_return;
    std::vector<ClientMode::Ending> endings;
    std::vector<std::string> tables;
    std::vector<proto::SessionName> sessions;
    for (ActiveAttach& client : left) {
        for (ClientMode::Ending& ending : end_modes_for_departure(client, ClientMode::Departure::Leaves)) {
            endings.push_back(std::move(ending));
        }
        // Duplicates are kept: two clients on one table give up two references.
        if (client.key_table) tables.push_back(std::move(*client.key_table));
        // Each session is refitted once, however many of its clients left.
        if (std::find(sessions.begin(), sessions.end(), client.session_name) == sessions.end()) {
            sessions.push_back(client.session_name);
        }
    }
    left.clear();
    co_await run_endings(server, std::move(endings));
    if (!tables.empty()) {
        // The lock ends with this block, before the refits are awaited.
        auto state = co_await server.state().lock();
        for (const std::string& table : tables) state->key_bindings.unref_table(table);
    }
    // A failure (the session has gone with the client) leaves the size as it
    // was.
    for (const proto::SessionName& session : sessions) (void)co_await refit_session_to_clients(server, session);
}

asio::awaitable<void> client_departed(const ServerContext& server, std::optional<ActiveAttach> left) {
    std::vector<ActiveAttach> one;
    // Without a client the list stays empty and the call does nothing.
    if (left) one.push_back(std::move(*left));
    co_await clients_departed(server, std::move(one));
}

}  // namespace zenk::server::client_modes
