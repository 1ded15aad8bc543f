// pipe-pane on the server state: at most one running pipe per pane.
#include "state/server_state.hpp"

namespace zenk::server {

using proto::Result;

// Resolves the target to a pane id and to the runtime session its window belongs to, since that
// pair is the key in pane_pipes. The call then ends in one of three ways: untouched, pipe stopped,
// or pipe replaced. The target comes back unchanged on every success.
Result<proto::PaneTarget> ServerState::pipe_pane(const boost::asio::any_io_executor& runtime,
                                                 const proto::PaneTarget& target,
                                                 const std::optional<std::string>& command,
                                                 PanePipeDirections directions, bool only_if_none) {
    const auto& session = target.session_name;
    auto pane = pane_id_for_target(sessions, session, target.window_index, target.pane_index);
    if (!pane) return std::unexpected(pane.error());
    proto::SessionName runtime_session = runtime_session_name_for_window(session, target.window_index);
    // Tested before the command is looked at, so with only_if_none set an existing pipe also
    // survives a call that has no command.
    if (only_if_none && pane_pipes.contains(runtime_session, *pane)) return target;
    if (!command || command->empty()) {
        if (auto old = pane_pipes.remove(runtime_session, *pane)) ActivePanePipe::stop(std::move(*old));
        return target;
    }

    // The new pipe is started before the old one goes: a command that
    // cannot start leaves the pane's pipe as it was.
    auto master = clone_pane_master_if_alive(session, target.window_index, target.pane_index);
    if (!master) return std::unexpected(master.error());
    auto output = pane_output_for_target(session, target.window_index, target.pane_index);
    if (!output) return std::unexpected(output.error());
    auto profile = pane_terminals.pane_profile(runtime_session, *pane, target.window_index, target.pane_index);
    if (!profile) return std::unexpected(profile.error());
    auto pipe = ActivePanePipe::spawn(runtime, **profile, std::move(*output), std::move(*master), *command, directions);
    if (!pipe) return std::unexpected(pipe.error());
    // The old pipe leaves the registry before the new one is filed under the same key, which keeps
    // it to one pipe per pane. Nothing from here on returns an error.
    if (auto old = pane_pipes.remove(runtime_session, *pane)) ActivePanePipe::stop(std::move(*old));
    pane_pipes.insert(runtime_session, *pane, std::move(*pipe));
    return target;
}

}  // namespace zenk::server
