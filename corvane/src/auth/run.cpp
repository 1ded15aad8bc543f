/*
 * Carries out the auth subcommands by the alternative held in the command variant: login, whoami
 * and status are awaited as coroutines, while logout is a plain call that clears the local store.
 */
#include "corvane/auth/run.hpp"

#include "corvane/auth/login.hpp"
#include "corvane/auth/store.hpp"
#include "corvane/auth/whoami.hpp"
#include "corvane/output/console.hpp"

namespace corvane::auth {

namespace {

Result<void> logout() {
    if (auto cleared = store::clear_auth(); !cleared) return cleared;
    // The service is not told: the tokens are only forgotten here.
    output::print("Logged out (local token cleared).\n");
    return {};
}

}  // namespace

Task<Result<void>> run(cli::AuthCommand command) {
    if (auto* args = std::get_if<cli::LoginArgs>(&command.command)) co_return co_await login::run(std::move(*args));
    if (std::holds_alternative<cli::LogoutArgs>(command.command)) co_return logout();
    if (auto* args = std::get_if<cli::WhoamiArgs>(&command.command)) co_return co_await whoami::run(args->json);
    // The other alternatives are ruled out by now; std::get would throw for a newly added one
    // without its own branch.
    co_return co_await whoami::run_status(std::get<cli::StatusArgs>(command.command).json);
}

}  // namespace corvane::auth
