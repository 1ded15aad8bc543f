// Redrawing attached clients after a change: the whole view of every
// client of a session (or of one client) is composed again under one hold
// of the state lock and queued to each client's attach task as a switch.
//
// The registry lock is held only to copy what each client needs and to
// queue the frames, never while drawing, and never together with the state
// lock. A client that left the session, was suspended or joined it between
// the copy and the delivery gets nothing from this refresh.
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "context/async_guarded.hpp"
#include "clients/attach_registry.hpp"
#include "client_modes/client_departure.hpp"
#include "client_modes/client_mode_stack.hpp"
#include "views/attach_target_composition.hpp"
#include "clients/client_registries.hpp"
#include "control/control_registry.hpp"
#include "state/server_state.hpp"
#include "context/server_context.hpp"
#include "views/attach_refresh.hpp"

namespace zenk::server {

namespace asio = boost::asio;

namespace {

// What the drawing of one client needs, copied out of the registry.
struct ClientRefreshSnapshot {
    std::uint32_t client = 0;
    std::optional<render::RenderedPrompt> prompt;
    render::OuterTerminalContext terminal;
    std::optional<std::string> key_table;
};

bool refreshable_for(const ActiveAttach& client, const proto::SessionName& session) {
    return !client.suspended && client.session_name == session;
}

std::uint64_t refresh_bump(std::uint64_t value) {
    return value == std::numeric_limits<std::uint64_t>::max() ? value : value + 1;
}

ClientRefreshSnapshot refresh_snapshot_of(std::uint32_t pid, const ActiveAttach& client) {
    render::OuterTerminalContext terminal = client.terminal;
    terminal.client_size = TerminalSize{client.size.columns, client.size.rows};
    return ClientRefreshSnapshot{pid, client_modes::status_prompt_of(client), std::move(terminal), client.key_table};
}

// Queues the frame as a switch; a client whose task has gone is removed
// (its key table, if any, comes back for the caller to release).
bool deliver_refresh(ActiveAttach& client, AttachTarget target) {
    client.switch_generation = refresh_bump(client.switch_generation);
    // A mode drawn over frames (a tree chooser) stays drawn over the new
    // frame until it draws itself again.
    if (auto kept = client_modes::kept_over_frame_of(client)) target.generation = *kept;
    return queue_attach_switch(client.control, *client.cells.switch_slot, std::move(target)).has_value();
}

// Composes and delivers the frame of one client, and has the client's modes
// draw themselves again over it (all of them when `with_overlay`, else as
// over a frame whose caller draws the menu or popup); false when nothing was
// composed (the client is not refreshable or composition failed).
asio::awaitable<bool> refresh_one_attached_client(const ServerContext& handler, const proto::SessionName& session,
                                                  std::uint32_t client, bool with_overlay, bool whole) {
    const std::uint64_t attached = co_await control::session_client_count(handler, session);
    std::optional<ClientRefreshSnapshot> snapshot;
    {
        auto registry = co_await handler.attached_clients().lock();
        if (const ActiveAttach* found = registry->find(client); found != nullptr && refreshable_for(*found, session)) {
            snapshot = refresh_snapshot_of(client, *found);
        }
    }
    if (!snapshot) co_return false;
    std::optional<AttachTarget> target;
    {
        auto state = co_await handler.state().lock();
        const auto values = status_client_values(*state, session, snapshot->key_table);
        auto composed = attach_target_for_session_with_prompt(*state, session, attached, snapshot->prompt,
                                                              snapshot->terminal, values);
        if (!composed) co_return false;
        target = std::move(*composed);
        target->whole = whole;
    }
    std::optional<ActiveAttach> gone;
    {
        auto registry = co_await handler.attached_clients().lock();
        ActiveAttach* found = registry->find_mut(client);
        if (found != nullptr && refreshable_for(*found, session)) {
            if (!deliver_refresh(*found, std::move(*target))) gone = registry->remove(client);
        }
    }
    co_await client_modes::client_departed(handler, std::move(gone));
    // The new frame covers the client's modes: they draw themselves again,
    // in the stack's order.
    using Kind = client_modes::FrameSent::Kind;
    co_await client_modes::draw_modes_over(
        handler, client_modes::FrameSent{with_overlay ? Kind::Client : Kind::ClientBase, session, {client}});
    co_return true;
}

}  // namespace

asio::awaitable<void> refresh_attached_session(const ServerContext& server, const proto::SessionName& session) {
    co_await refresh_attached_terminals(server, session);
    co_await control::refresh_control_session(server, session);
}

asio::awaitable<void> refresh_attached_terminals(const ServerContext& server, const proto::SessionName& session) {
    const std::uint64_t attached = co_await control::session_client_count(server, session);
    std::vector<ClientRefreshSnapshot> snapshots;
    {
        auto registry = co_await server.attached_clients().lock();
        for (const auto& [pid, client] : registry->clients()) {
            if (refreshable_for(client, session)) snapshots.push_back(refresh_snapshot_of(pid, client));
        }
    }
    std::map<std::uint32_t, AttachTarget> targets;
    if (!snapshots.empty()) {
        // One hold for every client: all of them see the same state.
        auto state = co_await server.state().lock();
        for (const ClientRefreshSnapshot& snapshot : snapshots) {
            const auto values = status_client_values(*state, session, snapshot.key_table);
            auto composed = attach_target_for_session_with_prompt(*state, session, attached, snapshot.prompt,
                                                                  snapshot.terminal, values);
            // Nobody gets a frame of a refresh that could not draw everyone.
            if (!composed) co_return;
            targets.emplace(snapshot.client, std::move(*composed));
        }
    }
    std::vector<ActiveAttach> gone;
    std::vector<std::uint32_t> drawn;
    if (!targets.empty()) {
        auto registry = co_await server.attached_clients().lock();
        auto& clients = registry->clients_mut();
        for (auto it = clients.begin(); it != clients.end();) {
            auto target = targets.find(it->first);
            if (target == targets.end() || !refreshable_for(it->second, session)) {
                ++it;
                continue;
            }
            AttachTarget frame = std::move(target->second);
            targets.erase(target);
            if (deliver_refresh(it->second, std::move(frame))) {
                drawn.push_back(it->first);
                ++it;
                continue;
            }
            gone.push_back(std::move(it->second));
            it = clients.erase(it);
        }
    }
    co_await client_modes::clients_departed(server, std::move(gone));
    // Every redraw puts the clients' modes back on top (a tree chooser
    // rebuilt, a menu or popup, the clocks).
    co_await client_modes::draw_modes_over(
        server, client_modes::FrameSent{client_modes::FrameSent::Kind::Session, session, std::move(drawn)});
}

asio::awaitable<void> refresh_attached_client(const ServerContext& server, const proto::SessionName& session,
                                              std::uint32_t client, bool whole) {
    // The base frame, and the client's modes over it.
    co_await refresh_one_attached_client(server, session, client, true, whole);
}

asio::awaitable<void> refresh_attached_client_base_only(const ServerContext& server, const proto::SessionName& session,
                                                       std::uint32_t client) {
    co_await refresh_one_attached_client(server, session, client, false, false);
}

asio::awaitable<void> refresh_all_attached_sessions(const ServerContext& server) {
    std::vector<proto::SessionName> sessions;
    {
        auto registry = co_await server.attached_clients().lock();
        for (const auto& [pid, client] : registry->clients()) sessions.push_back(client.session_name);
    }
    for (const proto::SessionName& session : sessions) co_await refresh_attached_session(server, session);
    co_await control::refresh_all_control_sessions(server);
}

}  // namespace zenk::server
