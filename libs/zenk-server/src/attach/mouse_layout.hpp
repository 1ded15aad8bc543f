// The hit-test layout of a session's current window, from which a client's
// mouse reports are named (`core::mouse::classify_mouse_event`): where each
// pane and its scrollbar lie, where the status line is and what its ranges
// name, which pane is active, and the options that change the hit test
// (`pane-border-status`, `focus-follows-mouse`).
//
// A zoomed window offers only its active pane. Pane rows count from the top
// of the pane area; the status line row counts on the client's terminal.
//
// Thread-safety: run with the ServerState lock held; takes only the short
// per-pane transcript locks.
#pragma once

#include <cstdint>
#include <optional>

#include "zenk/core/mouse/mouse_classify.hpp"
#include "zenk/proto/identity.hpp"

namespace zenk::server {

class ServerState;

namespace mouse_layout {

// None when the session or its current window is gone. `attached` is the
// number of clients attached to the session, which the status line may show.
std::optional<core::mouse::MouseLayout> layout_for_session(const ServerState& state,
                                                           const proto::SessionName& session,
                                                           std::uint64_t attached);

}  // namespace mouse_layout
}  // namespace zenk::server
