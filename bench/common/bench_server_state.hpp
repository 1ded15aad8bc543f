// Server state for the benchmarks that work on the model alone (no pane
// programs): sessions of equal windows split into equal panes.
#pragma once

#include <string>

#include "state/server_state.hpp"
#include "zenk/core/session/session.hpp"
#include "zenk/core/window/window.hpp"

namespace zenk::bench {

inline proto::SessionName session_name(const std::string& text) { return *proto::SessionName::make(text); }

// A 200x50 session `name` of `windows` windows of `panes` panes each (the
// panes side by side); returns the session.
inline core::Session& add_session(server::ServerState& state, const std::string& name, int windows, int panes) {
    (void)state.sessions.create_session_with_base_index(session_name(name), {200, 50}, 0);
    core::Session& session = *state.sessions.session_mut(session_name(name));
    for (int w = 1; w < windows; ++w) {
        (void)session.create_window_at_or_above_with_pane_id({200, 50}, static_cast<std::uint32_t>(w),
                                                             state.sessions.take_pane_id());
    }
    for (auto& entry : session.windows) {
        for (int p = 1; p < panes; ++p) {
            (void)session.split_pane_in_window_with_id_and_direction_before(
                entry.first, 0, state.sessions.take_pane_id(), core::Orientation::LeftRight, false);
        }
    }
    return session;
}

}  // namespace zenk::bench
