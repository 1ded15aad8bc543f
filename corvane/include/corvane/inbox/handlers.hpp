// The handlers of the `chat` subcommands, one per subcommand (the screens
// of `context`, `graph` and `runner` one per leaf). Each does its own
// set-up (pairing configuration, journal) and returns success or the error
// the program prints. Those that wait on the network or a terminal are
// asynchronous.
#pragma once

#include "corvane/error.hpp"
#include "corvane/inbox/args.hpp"
#include "corvane/task.hpp"

namespace corvane::inbox {

Task<Result<void>> pair(PairArgs args);
Task<Result<void>> daemon(DaemonArgs args);
Task<Result<void>> memory(MemoryCommand command);
Task<Result<void>> join(JoinArgs args);
Task<Result<void>> attach(AttachArgs args);

Result<void> context_status(ContextStatusArgs args);
Result<void> context_show(ContextShowArgs args);
Result<void> graph_refresh(GraphRefreshArgs args);
Result<void> graph_status(GraphStatusArgs args);
Result<void> runners(RunnersArgs args);
Result<void> runner_rename(RunnerRenameArgs args);
Result<void> runner_revoke(RunnerRevokeArgs args);
Result<void> invite(InviteArgs args);

}  // namespace corvane::inbox
