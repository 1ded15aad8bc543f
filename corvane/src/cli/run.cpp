/*
 * Carries out a parsed command. The auth or inbox alternative is moved into its coroutine and
 * awaited; otherwise the doctor report is built and printed directly, as JSON or text.
 */
#include "corvane/cli/run.hpp"

#include <nlohmann/json.hpp>

#include "corvane/auth/run.hpp"
#include "corvane/doctor/doctor.hpp"
#include "corvane/inbox/dispatch.hpp"
#include "corvane/output/console.hpp"
#include "corvane/output/json.hpp"

namespace corvane::cli {

namespace {

Result<void> doctor_command(const DoctorCommand& command) {
    auto payload = doctor::build_doctor_payload(std::nullopt, std::nullopt, std::nullopt);
    if (!payload) return std::unexpected(std::move(payload.error()));
    if (command.json) return output::print_json(doctor::payload_json(*payload));
    output::print(doctor::render_human_output(*payload) + "\n");
    return {};
}

}  // namespace

Task<Result<void>> run(Cli cli) {
    if (auto* auth = std::get_if<AuthCommand>(&cli.command)) co_return co_await auth::run(std::move(*auth));
    if (auto* chat = std::get_if<inbox::InboxCommand>(&cli.command)) co_return co_await inbox::run(std::move(*chat));
    // std::get throws if the variant holds something else, so a new command type needs its own
    // branch above.
    co_return doctor_command(std::get<DoctorCommand>(cli.command));
}

}  // namespace corvane::cli
