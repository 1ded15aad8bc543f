// Subcommands whose handlers are not part of this build yet: each reaches
// here with its parsed record and says so. A handler that lands replaces
// its line.
#include "corvane/inbox/handlers.hpp"

namespace corvane::inbox {

namespace {

Error not_built(std::string_view command) {
    return Error("`corvane chat " + std::string(command) + "` is not built yet");
}

}  // namespace

Task<Result<void>> join(JoinArgs) { co_return std::unexpected(not_built("join")); }

Result<void> context_status(ContextStatusArgs) { return std::unexpected(not_built("context status")); }
Result<void> context_show(ContextShowArgs) { return std::unexpected(not_built("context show")); }
Result<void> runners(RunnersArgs) { return std::unexpected(not_built("runners")); }
Result<void> runner_rename(RunnerRenameArgs) { return std::unexpected(not_built("runner rename")); }
Result<void> runner_revoke(RunnerRevokeArgs) { return std::unexpected(not_built("runner revoke")); }
Result<void> invite(InviteArgs) { return std::unexpected(not_built("invite")); }

}  // namespace corvane::inbox
