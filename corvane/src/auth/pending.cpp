// The sign-in commands are not part of this build yet; each says so.
#include "corvane/auth/run.hpp"

namespace corvane::auth {

Task<Result<void>> run(cli::AuthCommand command) {
    static constexpr std::string_view names[] = {"login", "logout", "whoami", "status"};
    co_return fail("`corvane auth " + std::string(names[command.command.index()]) + "` is not built yet");
}

}  // namespace corvane::auth
