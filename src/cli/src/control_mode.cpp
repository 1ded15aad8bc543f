/*
 * Runs a control mode client: it connects through the server-starting path, asks for the mode,
 * then relays between the resulting stream and standard input and output until the relay ends.
 */
#include "zenk/cli/control_mode.hpp"

#include <unistd.h>

#include "zenk/cli/cli_response.hpp"
#include "zenk/cli/client_commands.hpp"
#include "zenk/cli_args/cli.hpp"
#include "zenk/client/control_client.hpp"
#include "zenk/proto/response_payload.hpp"

namespace zenk::cli {

Outcome run_control_mode(const cli_args::Cli& cli, const std::string& socket_path, StartupOptions options) {
    auto connection = connect_with_startserver(socket_path, std::move(options));
    if (!connection) return std::unexpected(std::move(connection).error());
    // A count of 2 or more selects Wrapped; 0 and 1 both give Plain.
    const proto::ControlMode mode = cli.control_mode >= 2 ? proto::ControlMode::Wrapped : proto::ControlMode::Plain;
    auto started = client::begin_control_mode(std::move(*connection), mode, client_terminal_context_from_cli(cli));
    if (!started) return std::unexpected(ExitFailure::from_client(started.error()));
    // The server may answer with an ordinary response in place of a stream. Both paths here
    // return, so the std::get below can rely on holding a ControlStream.
    if (auto* refused = std::get_if<proto::Response>(&*started)) {
        if (const auto* error = refused->get_if<proto::ResponseKind::Error>()) {
            return fail(error->error.message());
        }
        return std::unexpected(cli_response::mismatch(*refused, "control-mode"));
    }
    auto relayed = client::drive_control_mode(std::move(std::get<client::ControlStream>(*started)),
                                              cli.initial_commands, STDIN_FILENO, STDOUT_FILENO);
    if (!relayed) return std::unexpected(ExitFailure::from_client(relayed.error()));
    return 0;
}

}  // namespace zenk::cli
