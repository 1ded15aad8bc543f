// The input target: the pane that receives what an attached client types,
// and the default pane of the requests that write to a pane without naming
// one (send-keys, send-prefix, copy-mode, clock-mode).
//
// Thread-safety: a pure function over the server state; callers hold the
// state lock.
#pragma once

#include <optional>

#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"

namespace zenk::server {

class ServerState;

namespace pane_support {

// `explicit_target` as it is (it is not looked up); else the active pane of
// the current window of `session` ("session not found: {}" when the session,
// that window or its active pane is missing); else the same for the session
// whose name sorts first bytewise ("no active pane is available" when there
// is no session or it has no such pane).
proto::Result<proto::PaneTarget> resolve_input_target(const ServerState& state,
                                                      const std::optional<proto::PaneTarget>& explicit_target,
                                                      const std::optional<proto::SessionName>& session);

}  // namespace pane_support
}  // namespace zenk::server
