// A chat turn on the daemon's persistent agent, run from the daemon's task.
//
// The pseudo-terminal runner drives its agent with blocking waits, so the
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

class PtyPersistentRunner;

Task<Result<LocalRunnerOutput>> run_persistent_turn(PtyPersistentRunner& runner, std::string prompt,
                                                    std::string contextual_prompt, FreshRunContext context);

}  // namespace corvane::inbox
