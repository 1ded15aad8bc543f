/*
 * Picks the pane for input in three steps, each used only if the one before does not apply: the
 * target given, the session named, then a session chosen from the store. The last two share one
 * helper that reads the session's active window and that window's active pane. Nothing in the
 * state is changed, and a named session that fails does not fall through to the last step.
 */
#include "state/input_target.hpp"

#include "zenk/core/session/session.hpp"
#include "zenk/core/session/session_store.hpp"
#include "zenk/core/window/window.hpp"
#include "state/server_state.hpp"

namespace zenk::server::pane_support {

namespace {

// Empty when the active window index has no window or that window has no active pane.
std::optional<proto::PaneTarget> active_input_pane(const core::Session& session) {
    const core::Window* window = session.window_at(session.active_window);
    const core::Pane* pane = window ? window->active() : nullptr;
    if (pane == nullptr) return std::nullopt;
    return proto::PaneTarget{session.name, session.active_window, pane->index};
}

}  // namespace

proto::Result<proto::PaneTarget> resolve_input_target(const ServerState& state,
                                                      const std::optional<proto::PaneTarget>& explicit_target,
                                                      const std::optional<proto::SessionName>& session) {
    if (explicit_target) return *explicit_target;
    if (session) {
        const core::Session* named = state.sessions.session(*session);
        auto target = named ? active_input_pane(*named) : std::nullopt;
        if (!target) return std::unexpected(proto::ZenkError::session_not_found(session->str()));
        return *target;
    }
    const core::Session* first = nullptr;
    // The whole store is scanned, so the result does not depend on its iteration order. The
    // comparison is by characters, not numbers: "a10" comes before "a2".
    for (const auto& [name, candidate] : state.sessions.iter()) {
        if (first == nullptr || name.str() < first->name.str()) first = &candidate;
    }
    auto target = first ? active_input_pane(*first) : std::nullopt;
    if (!target) return std::unexpected(proto::ZenkError::server("no active pane is available"));
    return *target;
}

}  // namespace zenk::server::pane_support
