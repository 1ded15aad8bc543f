// Runs the parsed top-level command to completion.
#pragma once

#include "corvane/cli/commands.hpp"
#include "corvane/error.hpp"
#include "corvane/task.hpp"

namespace corvane::cli {

// `auth` and `chat`/`inbox` go to their handlers; `doctor` prints its report
// (JSON with --json) and succeeds whatever the report says.
Task<Result<void>> run(Cli cli);

}  // namespace corvane::cli
