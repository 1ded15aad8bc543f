// Panes named by position or by id, as the client library names them. An
// id stays valid while its pane moves, is renumbered or its window is laid
// out again, so every request resolves it anew.
//
// Thread-safety: call with the state lock held.
#pragma once

#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"

namespace zenk::server {
class ServerState;
}

namespace zenk::server::pane_by_id {

// A position is given back unchecked (the operation reports a missing
// session, window or pane); an id gives its pane's current position, or
// "session not found: {}" / "invalid target '{}:%{}': pane id does not
// exist in session".
proto::Result<proto::PaneTarget> resolve_pane_target_ref(const ServerState& state, const proto::PaneTargetRef& ref);

}  // namespace zenk::server::pane_by_id
