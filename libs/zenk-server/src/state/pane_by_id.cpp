/*
 * Turns a pane reference into a session, window index and pane index. A reference by position
 * passes straight through, while an id is searched for in the session it names, first for its
 * window and then among that window's panes. The state is only read.
 */
#include "state/pane_by_id.hpp"

#include <variant>

#include "zenk/core/session/session.hpp"
#include "state/server_state.hpp"

namespace zenk::server {

using proto::PaneTarget;
using proto::PaneTargetRef;
using proto::Result;

namespace pane_by_id {

Result<PaneTarget> resolve_pane_target_ref(const ServerState& state, const PaneTargetRef& ref) {
    if (const auto* slot = std::get_if<PaneTarget>(&ref.value)) return *slot;
    const auto& id = std::get<PaneTargetRef::Id>(ref.value);
    const core::Session* session = state.sessions.session(id.session_name);
    if (session == nullptr) return std::unexpected(proto::ZenkError::session_not_found(id.session_name.str()));
    if (auto index = session->window_index_for_pane_id(id.pane_id)) {
        if (const core::Window* window = session->window_at(*index)) {
            for (const core::Pane& pane : window->panes) {
                if (pane.id == id.pane_id) return PaneTarget{id.session_name, *index, pane.index};
            }
        }
    }
    // Reached when no window of the session holds the id, even if another session does.
    return std::unexpected(proto::ZenkError::pane_not_found(id.session_name, id.pane_id));
}

}  // namespace pane_by_id

}  // namespace zenk::server
