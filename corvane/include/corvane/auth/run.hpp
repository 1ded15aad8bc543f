// `auth`: sign in, sign out and show the account.
#pragma once

#include "corvane/cli/commands.hpp"
#include "corvane/error.hpp"
#include "corvane/task.hpp"

namespace corvane::auth {

Task<Result<void>> run(cli::AuthCommand command);

}  // namespace corvane::auth
