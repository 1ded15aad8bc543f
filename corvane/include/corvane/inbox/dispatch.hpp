// `chat` (and `inbox`): hands the chosen subcommand's record to its handler
// and returns the handler's result unchanged. Reads no file itself.
#pragma once

#include "corvane/error.hpp"
#include "corvane/inbox/args.hpp"
#include "corvane/task.hpp"

namespace corvane::inbox {

Task<Result<void>> run(InboxCommand command);

}  // namespace corvane::inbox
