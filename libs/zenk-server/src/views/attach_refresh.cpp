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
#include "attach/attach_registry.hpp"
#include "chooser/chooser_runtime.hpp"
#include "views/attach_target_composition.hpp"
#include "clients/client_registries.hpp"
#include "control/control_registry.hpp"
#include "prompt/prompt_state.hpp"
#include "state/server_state.hpp"
#include "context/server_context.hpp"
#include "views/attach_refresh.hpp"
#include "clock_mode/clock_mode.hpp"
#include "overlays/overlay_refresh.hpp"

namespace zenk::server {

namespace asio = boost::asio;

namespace {

// What the drawing of one client needs, copied out of the registry.
struct ClientRefreshSnapshot {
    std::uint32_t client = 0;
    std::optional<render::RenderedPrompt> prompt;
    render::OuterTerminalContext terminal;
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
    std::optional<render::RenderedPrompt> prompt;
    if (client.prompt) prompt = client.prompt->rendered_prompt();
    return ClientRefreshSnapshot{pid, std::move(prompt), std::move(terminal)};
}

// Queues the frame as a switch; a client whose task has gone is removed
// (its key table, if any, comes back for the caller to release).
bool deliver_refresh(ActiveAttach& client, AttachTarget target) {
    client.switch_generation = refresh_bump(client.switch_generation);
    // A client showing a tree chooser keeps it drawn over the new frame
    // until the rebuilt chooser replaces it.
    if (client.mode_tree) target.generation = client.tree_generation;
    return queue_attach_switch(client.control, *client.cells.switch_slot, std::move(target)).has_value();
}

asio::awaitable<void> release_refresh_key_tables(const ServerContext& handler, std::vector<std::string> tables) {
    if (tables.empty()) co_return;
    auto state = co_await handler.state().lock();
    for (const std::string& table : tables) state->key_bindings.unref_table(table);
}

// Composes and delivers the frame of one client, and with `with_overlay`
// draws its menu or popup again over it; false when nothing was composed
// (the client is not refreshable or composition failed).
asio::awaitable<bool> refresh_one_attached_client(const ServerContext& handler, const proto::SessionName& session,
                                                  std::uint32_t client, bool with_overlay) {
    const std::uint64_t attached = co_await handler.attached_count(session);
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
        auto composed =
            attach_target_for_session_with_prompt(*state, session, attached, snapshot->prompt, snapshot->terminal);
        if (!composed) co_return false;
        target = std::move(*composed);
    }
    std::vector<std::string> released;
    bool overlay = false;
    {
        auto registry = co_await handler.attached_clients().lock();
        ActiveAttach* found = registry->find_mut(client);
        if (found != nullptr && refreshable_for(*found, session)) {
            overlay = with_overlay && found->overlay_state.has_value();
            if (!deliver_refresh(*found, std::move(*target))) {
                overlay = false;
                std::optional<ActiveAttach> removed = registry->remove(client);
                if (removed && removed->key_table) released.push_back(std::move(*removed->key_table));
            }
        }
    }
    co_await release_refresh_key_tables(handler, std::move(released));
    // The new frame covers the client's tree chooser, then its menu or
    // popup: both are drawn again, in that order.
    (void)co_await mode_tree_runtime::refresh_mode_tree_overlay_if_active(handler, client);
    if (overlay) (void)co_await refresh_interactive_overlay_if_active(handler, client);
    co_return true;
}

}  // namespace

asio::awaitable<std::size_t> ServerContext::attached_count(const proto::SessionName& session) const {
    std::uint64_t count = 0;
    {
        auto attached = co_await attached_clients().lock();
        count = attach_registry::attached_count(*attached, session);
    }
    std::uint64_t control = 0;
    {
        auto registry = co_await control_clients().lock();
        control = control::control_attached_count(*registry, session);
    }
    const std::uint64_t sum = count > std::numeric_limits<std::uint64_t>::max() - control
                                  ? std::numeric_limits<std::uint64_t>::max()
                                  : count + control;
    co_return static_cast<std::size_t>(sum);
}

asio::awaitable<void> ServerContext::refresh_attached_session(const proto::SessionName& session) const {
    co_await refresh_attached_terminals(*this, session);
    // A full frame drops the clocks drawn over the old one.
    co_await clock_mode::refresh_clock_overlays_for_session(*this, session);
    co_await control::refresh_control_session(*this, session);
}

asio::awaitable<void> refresh_attached_terminals(const ServerContext& server, const proto::SessionName& session) {
    const std::uint64_t attached = co_await server.attached_count(session);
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
            auto composed =
                attach_target_for_session_with_prompt(*state, session, attached, snapshot.prompt, snapshot.terminal);
            // Nobody gets a frame of a refresh that could not draw everyone.
            if (!composed) co_return;
            targets.emplace(snapshot.client, std::move(*composed));
        }
    }
    std::vector<std::string> released;
    std::vector<std::uint32_t> overlays;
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
                if (it->second.overlay_state) overlays.push_back(it->first);
                ++it;
                continue;
            }
            if (it->second.key_table) released.push_back(std::move(*it->second.key_table));
            it = clients.erase(it);
        }
    }
    co_await release_refresh_key_tables(server, std::move(released));
    // Every redraw puts the session's tree choosers back on top, rebuilt.
    co_await mode_tree_runtime::refresh_session_mode_trees(server, session);
    for (const std::uint32_t client : overlays) (void)co_await refresh_interactive_overlay_if_active(server, client);
}

asio::awaitable<void> ServerContext::refresh_attached_client(const proto::SessionName& session,
                                                             std::uint32_t client) const {
    // The base frame, the tree chooser, menus and popups over it, then the
    // clocks.
    // Awaited into a local: with the co_await in the condition, GCC 12 built a
    // frame that resumed at no valid point (the server died on the first
    // prompt drawn).
    const bool drawn = co_await refresh_one_attached_client(*this, session, client, true);
    if (drawn) co_await clock_mode::refresh_clock_overlays_for_session(*this, session);
}

asio::awaitable<void> ServerContext::refresh_attached_client_base_only(const proto::SessionName& session,
                                                                       std::uint32_t client) const {
    co_await refresh_one_attached_client(*this, session, client, false);
}

asio::awaitable<void> ServerContext::refresh_all_attached_sessions() const {
    std::vector<proto::SessionName> sessions;
    {
        auto registry = co_await attached_clients().lock();
        for (const auto& [pid, client] : registry->clients()) sessions.push_back(client.session_name);
    }
    for (const proto::SessionName& session : sessions) co_await refresh_attached_session(session);
    co_await control::refresh_all_control_sessions(*this);
}

}  // namespace zenk::server
