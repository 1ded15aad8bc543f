/*
 * Turns a target into what a write to its pane needs: the pane's id and its terminal's master.
 * Both functions first resolve the position to an id, then ask the terminal store under the
 * window's runtime session. They differ in the last step, one cloning the master and the other
 * taking the descriptor as it is.
 */
#include "state/pane_input_targets.hpp"

#include <utility>

#include "state/server_state.hpp"

namespace zenk::server {

proto::Result<PaneInputWrite> prepare_pane_input_write(const ServerState& state, const proto::PaneTarget& target) {
    auto pane = pane_id_for_target(state.sessions, target.session_name, target.window_index, target.pane_index);
    if (!pane) return std::unexpected(pane.error());
    // A linked window's terminals may be filed under another session's name; the result still
    // carries the name the target used.
    proto::SessionName runtime = state.runtime_session_name_for_window(target.session_name, target.window_index);
    auto master = state.pane_terminals.clone_pane_master(runtime, *pane, target.window_index, target.pane_index);
    if (!master) return std::unexpected(master.error());
    return PaneInputWrite{target.session_name, std::move(*master), target.window_index, target.pane_index, *pane};
}

proto::Result<PaneInputMaster> pane_input_master(const ServerState& state, const proto::PaneTarget& target) {
    auto pane = pane_id_for_target(state.sessions, target.session_name, target.window_index, target.pane_index);
    if (!pane) return std::unexpected(pane.error());
    proto::SessionName runtime = state.runtime_session_name_for_window(target.session_name, target.window_index);
    auto fd = state.pane_terminals.pane_master_fd(runtime, *pane, target.window_index, target.pane_index);
    if (!fd) return std::unexpected(fd.error());
    // The descriptor stays the terminal store's, so it must not be closed by the receiver or kept
    // past the pane's removal.
    return PaneInputMaster{target, *pane, *fd};
}

}  // namespace zenk::server
