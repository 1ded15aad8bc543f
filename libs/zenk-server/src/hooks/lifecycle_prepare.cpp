// Raising lifecycle events: preparing them under the state lock and
// publishing them for the lifecycle task.
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "zenk/async/broadcast.hpp"
#include "window_names/automatic_names.hpp"
#include "context/async_guarded.hpp"
#include "state/server_state.hpp"
#include "hooks/lifecycle_events.hpp"
#include "context/server_context.hpp"
#include "state/target_support.hpp"
#include "hooks/lifecycle_emit.hpp"

namespace zenk::server {

namespace {

namespace lc = core::lifecycle;

// The session an event is about; none for paste-buffer events and a
// set-option without one.
std::optional<proto::SessionName> event_session(const core::LifecycleEvent& event) {
    return std::visit(
        [](const auto& value) -> std::optional<proto::SessionName> {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, lc::PasteBufferChanged> || std::is_same_v<T, lc::PasteBufferDeleted>) {
                return std::nullopt;
            } else if constexpr (std::is_same_v<T, lc::AfterSetOption>) {
                return value.session_name;
            } else if constexpr (requires { value.window.session_name; }) {
                return value.window.session_name;
            } else if constexpr (requires { value.pane.session_name; }) {
                return value.pane.session_name;
            } else {
                return value.session_name;
            }
        },
        event.value());
}

std::optional<std::string> event_client(const core::LifecycleEvent& event) {
    return std::visit(
        [](const auto& value) -> std::optional<std::string> {
            if constexpr (requires { value.client; }) {
                return value.client;
            } else {
                return std::nullopt;
            }
        },
        event.value());
}

std::optional<proto::PaneTarget> event_pane(const core::LifecycleEvent& event) {
    return std::visit(
        [](const auto& value) -> std::optional<proto::PaneTarget> {
            if constexpr (requires { value.pane.pane_index; }) {
                return value.pane;
            } else {
                return std::nullopt;
            }
        },
        event.value());
}

// The target hook commands run against, falling back from a missing pane to
// its window, then to the session's current window.
std::optional<proto::Target> resolve_target(const core::SessionStore& sessions, const proto::Target& initial) {
    switch (initial.kind()) {
        case proto::Target::Kind::Pane: {
            const auto& pane = std::get<proto::PaneTarget>(initial.value);
            if (const core::Session* session = sessions.session(pane.session_name)) {
                if (session->pane_id_in_window(pane.window_index, pane.pane_index)) return initial;
            }
            proto::WindowTarget window{pane.session_name, pane.window_index};
            if (auto found = target_support::active_window_target(sessions, window)) return found;
            return target_support::active_session_target(sessions, pane.session_name);
        }
        case proto::Target::Kind::Window: {
            const auto& window = std::get<proto::WindowTarget>(initial.value);
            if (auto found = target_support::active_window_target(sessions, window)) return found;
            return target_support::active_session_target(sessions, window.session_name);
        }
        case proto::Target::Kind::Session:
            return target_support::active_session_target(sessions, initial.session_name());
    }
    return std::nullopt;
}

HookFormatValues event_format_values(const core::SessionStore& sessions, const core::LifecycleEvent& event) {
    HookFormatValues values{{"hook", std::string(proto::as_str(event.hook()))}};
    if (auto client = event_client(event)) values.emplace_back("hook_client", *client);

    if (auto name = event_session(event)) {
        if (const core::Session* session = sessions.session(*name)) {
            values.emplace_back("hook_session", proto::to_string(session->id));
            values.emplace_back("hook_session_name", session->name.str());
        } else {
            if (const auto* closed = std::get_if<lc::SessionClosed>(&event.value()); closed && closed->session_id) {
                values.emplace_back("hook_session", "$" + std::to_string(*closed->session_id));
            }
            values.emplace_back("hook_session_name", name->str());
        }
    }

    const bool pane_kind = std::holds_alternative<lc::PaneExited>(event.value()) ||
                           std::holds_alternative<lc::PaneModeChanged>(event.value()) ||
                           std::holds_alternative<lc::AfterSelectPane>(event.value()) ||
                           std::holds_alternative<lc::AfterSendKeys>(event.value());
    // Pane events carry no window values of their own.
    if (auto window = pane_kind ? std::nullopt : event.window_target()) {
        const core::Session* session = sessions.session(window->session_name);
        const core::Window* found = session ? session->window_at(window->window_index) : nullptr;
        if (found != nullptr) {
            values.emplace_back("hook_window", proto::to_string(found->id));
            values.emplace_back("hook_window_name", found->name.value_or(""));
        } else if (const auto* unlinked = std::get_if<lc::WindowUnlinked>(&event.value())) {
            if (unlinked->window_id) {
                values.emplace_back("hook_window", "@" + std::to_string(*unlinked->window_id));
                if (unlinked->window_name) values.emplace_back("hook_window_name", *unlinked->window_name);
            }
        }
    }
    // A pane exit's window is gone with its last pane: the recorded values.
    if (const auto* exited = std::get_if<lc::PaneExited>(&event.value())) {
        const core::Session* session = sessions.session(exited->pane.session_name);
        if ((session == nullptr || session->window_at(exited->pane.window_index) == nullptr) && exited->window_id) {
            values.emplace_back("hook_window", "@" + std::to_string(*exited->window_id));
            if (exited->window_name) values.emplace_back("hook_window_name", *exited->window_name);
        }
    }

    if (auto pane = event_pane(event); pane && pane_kind) {
        const core::Session* session = sessions.session(pane->session_name);
        auto id = session ? session->pane_id_in_window(pane->window_index, pane->pane_index) : std::nullopt;
        if (id) {
            values.emplace_back("hook_pane", proto::to_string(*id));
        } else if (const auto* exited = std::get_if<lc::PaneExited>(&event.value()); exited && exited->pane_id) {
            values.emplace_back("hook_pane", "%" + std::to_string(*exited->pane_id));
        }
    }
    return values;
}

}  // namespace

QueuedLifecycleEvent prepare_lifecycle_event(ServerState& state, core::LifecycleEvent event) {
    return prepare_lifecycle_event(state, std::move(event), HookRuntime{});
}

QueuedLifecycleEvent prepare_lifecycle_event(ServerState& state, core::LifecycleEvent event, const HookRuntime& hooks) {
    QueuedLifecycleEvent queued{event, event.hook(), std::nullopt, {}, {}};
    if (!hooks.hooks_disabled()) queued.dispatches = state.hooks.dispatch(event.scope(), queued.hook);
    queued.format_values = event_format_values(state.sessions, event);
    if (auto initial = event.current_target()) queued.target = resolve_target(state.sessions, *initial);
    return queued;
}

// Inside hook commands the event is still published, for its control
// notifications, but carries no hook command: hooks never fire hooks.
boost::asio::awaitable<void> emit(const ServerContext& server, core::LifecycleEvent event, const HookRuntime& hooks) {
    // A pane that entered or left a mode changes what its window's automatic
    // name shows ("[zenk]" by default); the window is named, and its
    // sessions redrawn, before the event is prepared, so hooks and control
    // clients see the new name. Inside hook commands too: the name is the
    // window's state, not a hook.
    if (const auto* mode = std::get_if<lc::PaneModeChanged>(&event.value())) {
        proto::WindowTarget window{mode->pane.session_name, mode->pane.window_index};
        co_await alerts::refresh_automatic_window_name(server, std::move(window));
    }
    std::optional<QueuedLifecycleEvent> queued;
    {
        auto state = co_await server.state().lock();
        queued.emplace(prepare_lifecycle_event(*state, std::move(event), hooks));
    }
    // Nobody listening yet (or any more): the event is simply lost.
    (void)server.lifecycle_events().send(std::move(*queued));
}

}  // namespace zenk::server
