// What the spawning operations of ServerState need besides the state: the
// description of the program a new pane runs (the runtime the pane readers
// run on and the reaper that ends pane programs: panes/pane_runtime.hpp). Also the results of
// killing panes and the pane rectangle rule shared by spawning and resizing.
//
// Thread-safety: plain values; the operations that take them run under the
// state lock.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"
#include "zenk/proto/ids.hpp"
#include "state/server_state.hpp"
#include "panes/pane_output_reader.hpp"

namespace zenk::core {
class SessionStore;
struct Session;
struct Pane;
namespace options {
class OptionStore;
}
}  // namespace zenk::core

namespace zenk::server {

// The runtime the pane readers run on and the reaper (`PaneSpawnRuntime`,
// panes/pane_runtime.hpp) stay out of this header: the state holds them
// behind a pointer and needs no Asio.

// The callbacks handed to every pane's reader.
struct PaneCallbacks {
    PaneOutputCallback on_chunk;
    PaneExitCallback on_exit;
    PaneReplyCallback on_replies;
};

// The program a new pane runs and where.
struct PaneSpawnRequest {
    std::string socket_path;
    std::optional<std::vector<std::string>> environment;  // "NAME=VALUE" each
    std::optional<proto::ProcessCommand> command;         // none: the shell
    std::optional<std::string> start_directory;
    PaneCallbacks callbacks;
};

// The pane a split divides: a pane by position, or (no pane) the active
// pane of the session's active window.
struct SplitPlace {
    proto::SessionName session;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> pane;  // window index, pane index
};

// What respawning a pane did: its target, and when a running program was
// ended for it, what the caller's pane-exited event names.
struct RespawnedPane {
    proto::PaneTarget target;
    bool ended_running_program = false;
    std::string window_name;
    proto::PaneId pane_id;
    proto::WindowId window_id;
};

// A pane's pseudo-terminal rectangle.
struct PtyRectangle {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    std::uint16_t cols = 0;
    std::uint16_t rows = 0;
};

// The pane's rectangle with y and rows clipped to the current window's
// height. A window is the area its panes tile: the status line takes rows of
// the client, never of the window, so what the layout says is what the pane
// programs get.
PtyRectangle pty_rectangle(const core::Session& session, const core::Pane& pane);
// The same with the current window's height given (0 without one), for walks
// over many panes.
PtyRectangle pty_rectangle(std::uint32_t area, const core::Pane& pane);

// The rows the status line takes of an attached client: one while the
// session's `status` is not "off" (whatever the number of lines), else none.
std::uint16_t status_line_rows(const core::options::OptionStore& options, const proto::SessionName& session);

// The rows of an attached client that its session's windows get: all but the
// status line's, and at least one.
std::uint16_t window_rows_for_client(const core::options::OptionStore& options, const proto::SessionName& session,
                                     std::uint16_t client_rows);

// True for an empty Shell text, an Argv without words or with an empty first word.
bool process_command_is_empty(const proto::ProcessCommand& command);

// What a pane kill removed.
struct KilledPaneResult {
    proto::PaneTarget target;
    bool window_removed = false;
    proto::SessionName session_name;
    std::uint32_t window_index = 0;
    std::uint32_t pane_index = 0;
    std::string window_name;
    proto::PaneId pane_id;
    proto::WindowId window_id;
    std::vector<proto::PaneId> killed_pane_ids;
    std::optional<proto::SessionId> removed_session_id;
    bool session_removed = false;
    // The last pane of a window linked elsewhere takes the window from
    // every place: the places of other sessions that stay, and the other
    // sessions it left without windows.
    std::vector<RemovedWindowHookContext> other_removed_windows;
    std::vector<RemovedSession> other_removed_sessions;
};

// The pane ids a kill would remove and whether the window would go, tried
// on a copy of the session.
struct PaneKillPreview {
    std::vector<proto::PaneId> pane_ids;
    bool window_removed = false;
};
proto::Result<PaneKillPreview> preview_kill_pane(const core::SessionStore& sessions, const proto::PaneTarget& target,
                                                 bool kill_all_others);

}  // namespace zenk::server
