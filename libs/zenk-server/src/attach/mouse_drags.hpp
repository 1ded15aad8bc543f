// Mouse drags that something takes hold of: copy mode's cursor in a pane
// (a drag that started a selection) and a border of a window's layout
// (`resize-pane -M`). The taker is recorded as the drag handler of the
// client's mouse state; from then on the drag's reports are named
// `Dragging` and move what it holds, wherever the pointer goes, until the
// drag ends (a release, a press or a plain move), which drops the handler.
//
// Also the copy-mode mouse context of the event a binding is running for,
// which the copy-mode commands and the `copy-mode` request take.
//
// Thread-safety: runs on the server's runtime; takes the attach registry's
// and the state's locks one at a time, each only briefly.
#pragma once

#include <cstdint>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "copy_mode/copy_mode_command.hpp"
#include "hooks/hook_runtime.hpp"
#include "zenk/core/mouse/mouse_classify.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"

namespace zenk::server {

class ServerContext;

namespace mouse_drags {

// Where the mouse event the client's binding runs for points in `target`:
// the cell under the pointer over that pane (or its scrollbar), or, while
// the pane's copy mode holds the client's drag, the pane's cell nearest to
// the pointer. None without such an event.
boost::asio::awaitable<std::optional<CopyModeMouseContext>> copy_mode_mouse_context(const ServerContext& server,
                                                                                    std::uint32_t client,
                                                                                    const proto::PaneTarget& target);

// Copy mode in `target` takes hold of the client's drag, when one is going
// on: its cursor follows the rest of it.
boost::asio::awaitable<void> hold_drag_in_copy_mode(const ServerContext& server, std::uint32_t client,
                                                    const proto::PaneTarget& target);

// resize-pane -M: the border under the pointer of the requester's mouse
// event (the requester when attached, else the only attached client) in
// `target`'s window takes hold of the drag and moves to the pointer. Nothing
// without such an event or a border there.
boost::asio::awaitable<proto::Result<void>> hold_drag_on_border(const ServerContext& server, std::uint32_t requester,
                                                                const proto::PaneTarget& target,
                                                                const HookRuntime& hooks);

// A `Dragging` report of the client: what holds the drag follows it. The
// client's binding-event record is the report while this runs.
boost::asio::awaitable<void> follow_drag(const ServerContext& server, std::uint32_t client,
                                         const core::mouse::MouseClassification& report);

// The pane of the session with that id (the one a held drag belongs to).
boost::asio::awaitable<std::optional<proto::PaneTarget>> pane_with_id(const ServerContext& server,
                                                                      const proto::SessionName& session,
                                                                      std::uint32_t pane_id);

}  // namespace mouse_drags

}  // namespace zenk::server
