/*
 * Keeps automatically named windows in step with what runs in them. automatic_name_inputs gathers
 * the cheap signs that a name may have moved, sync_automatic_window_name expands and stores the
 * name under the state lock, and refresh_automatic_window_name wraps that with the lock and the
 * redraws that follow.
 */
#include "window_names/automatic_names.hpp"

#include "zenk/core/session/session.hpp"
#include "zenk/core/window/window.hpp"
#include "zenk/os/process.hpp"
#include "context/async_guarded.hpp"
#include "context/server_context.hpp"
#include "format_runtime/runtime_format_context.hpp"
#include "state/server_state.hpp"
#include "views/attach_refresh.hpp"

namespace zenk::server::alerts {

namespace asio = boost::asio;

bool follows_automatic_name(const ServerState& state, const proto::SessionName& session, std::uint32_t window_index,
                            const core::Window& window) {
    return state.tracks_auto_named_window(session, window_index) || !window.name || window.automatic_name;
}

std::optional<NameInputs> automatic_name_inputs(const ServerState& state, const proto::WindowTarget& target) {
    const core::Session* session = state.sessions.session(target.session_name);
    const core::Window* window = session != nullptr ? session->window_at(target.window_index) : nullptr;
    if (window == nullptr || !follows_automatic_name(state, target.session_name, target.window_index, *window)) {
        return std::nullopt;
    }
    // Pane and group stay 0 when there is no active pane, and the group also when its terminal or
    // foreground process cannot be read. Such inputs still compare equal to each other, so an
    // unknown group is not taken for a change.
    NameInputs inputs{window->id.value, 0, 0};
    if (const core::Pane* active = window->active()) {
        inputs.pane_id = active->id.value;
        if (auto master = state.pane_master_fd(target.session_name, target.window_index, active->index)) {
            inputs.group = os::process::foreground_pid(*master).value_or(0);
        }
    }
    return inputs;
}

std::vector<proto::SessionName> sync_automatic_window_name(ServerState& state, const proto::WindowTarget& target) {
    core::Session* session = state.sessions.session_mut(target.session_name);
    if (session == nullptr) return {};
    core::Window* window = session->window_at_mut(target.window_index);
    if (window == nullptr) return {};
    if (!follows_automatic_name(state, target.session_name, target.window_index, *window)) return {};
    std::optional<std::string> candidate;
    {
        // The context reads the state, so it is confined to this block and gone before the window
        // is changed.
        const RuntimeFormatContext context = RuntimeFormatContext::for_target(state, proto::Target{target});
        candidate = context.automatic_window_name();
    }
    // An empty expansion never replaces a name, and an unchanged one returns no sessions, which
    // spares their clients a redraw.
    if (!candidate || candidate->empty() || window->name == candidate) return {};
    window->set_automatic_name(*candidate);
    state.auto_named_windows.insert(WindowSlot{state.runtime_owner_or_self(target.session_name), target.window_index});
    (void)state.synchronize_linked_window_from_slot(target.session_name, target.window_index);
    // The new name is already stored here; if the group cannot be synchronized, just the target's
    // session is reported for redrawing.
    auto synced = state.synchronize_session_group_from(target.session_name);
    if (!synced) return {target.session_name};
    return std::move(*synced);
}

asio::awaitable<bool> refresh_automatic_window_name(const ServerContext& server, proto::WindowTarget target) {
    std::vector<proto::SessionName> changed;
    {
        auto state = co_await server.state().lock();
        changed = sync_automatic_window_name(*state, target);
    }
    // Runs after the lock's block has ended; changed holds its own copies of the names, so it does
    // not depend on the state any more.
    for (const proto::SessionName& session : changed) co_await refresh_attached_session(server, session);
    co_return !changed.empty();
}

}  // namespace zenk::server::alerts
