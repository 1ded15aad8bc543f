// A chat turn on the daemon's persistent agent, run from the daemon's task.
//
// The zenk-session runner's turn is a coroutine on the daemon's runtime. The
// pseudo-terminal runner drives its agent with blocking waits, so the
// turn runs on a thread of its own while the task waits for it without
// holding the runtime. The turn's stream connection and its sends and
// control polls are the daemon's asynchronous ones, run on the runtime and
// awaited from the turn's thread.
//
// One turn at a time; the runner and the journal are the turn's until it ends.
#pragma once

#include <string>

#include "corvane/error.hpp"
#include "corvane/inbox/fresh_run.hpp"
#include "corvane/inbox/job_records.hpp"
#include "corvane/task.hpp"

namespace corvane::inbox {

class PersistentRunner;
class PtyPersistentRunner;

// The turn of whichever runner it is.
Task<Result<LocalRunnerOutput>> run_persistent_turn(PersistentRunner& runner, std::string prompt,
                                                    std::string contextual_prompt, FreshRunContext context);
// The pseudo-terminal runner's turn (also run directly after a backend recovery).
Task<Result<LocalRunnerOutput>> run_pty_persistent_turn(PtyPersistentRunner& runner, std::string prompt,
                                                        std::string contextual_prompt, FreshRunContext context);

}  // namespace corvane::inbox
