// The shared steps of pane-snapshot: answering for a target under a state
// lock the caller holds, and forgetting the snapshot bookkeeping of removed
// panes.
//
// Thread-safety: runs on the server's runtime; the caller of
// `handle_resolved_pane_snapshot` holds the state lock.
#pragma once

#include <vector>

#include "zenk/proto/identity.hpp"
#include "zenk/proto/response.hpp"
#include "handling/handle_outcome.hpp"

namespace zenk::server {

class ServerContext;
class ServerState;

// pane-snapshot with the state already locked by the caller: an answer
// made as it is sent (HandleOutcome::produced), or an error.
HandleOutcome handle_resolved_pane_snapshot(const ServerContext& server, const ServerState& state,
                                            const proto::PaneTarget& target);
// Drops the snapshot revisions and coalescer state of removed panes.
void forget_pane_snapshot_coalescers(const ServerContext& server, const std::vector<proto::PaneId>& panes);

}  // namespace zenk::server
