/*
 * Turns client, auto-start and argument-parser errors into the ExitFailure a command ends with,
 * mostly by carrying the error's message over. Connecting is treated apart: a missing socket or a
 * refused connection is reworded to include the socket path, and other errors go through
 * from_client unchanged.
 */
#include "zenk/cli/exit_failure.hpp"

#include <cstring>
#include <filesystem>

#include "zenk/cli_args/arg_error.hpp"
#include "zenk/client/auto_start.hpp"
#include "zenk/client/client_error.hpp"
#include "zenk/client/connection.hpp"

namespace zenk::cli {

ExitFailure ExitFailure::from_client(const client::ClientError& error) { return ExitFailure::error(error.message()); }

ExitFailure ExitFailure::from_auto_start(const client::auto_start::AutoStartError& error) {
    return ExitFailure::error(error.message());
}

ExitFailure ExitFailure::from_client_connect(const std::string& socket_path, const client::ClientError& error) {
    if (error.kind() != client::ClientError::Kind::Io) return from_client(error);
    const auto& io = error.io_error();
    if (io.kind() != ipc::IoErrorKind::NotFound && io.kind() != ipc::IoErrorKind::ConnectionRefused) {
        return from_client(error);
    }
    // The short wording applies to the default socket alone. Comparing as paths ignores doubled
    // slashes, so /tmp//a equals /tmp/a; without a default path the longer message with the reason
    // is used.
    if (auto fallback = client::default_socket_path();
        fallback && std::filesystem::path(*fallback) == std::filesystem::path(socket_path)) {
        return ExitFailure::error("no server running on " + socket_path);
    }
    std::string reason = io.raw_os_error() ? std::string(std::strerror(*io.raw_os_error())) : io.message();
    return ExitFailure::error("error connecting to " + socket_path + " (" + reason + ")");
}

ExitFailure ExitFailure::from_parser_error(const cli_args::ArgError& error) {
    std::string text = error.rendered();
    while (!text.empty() && std::strchr(" \t\r\n\f\v", text.back()) != nullptr) text.pop_back();
    return ExitFailure{std::move(text), error.exit_code(), !error.is_display()};
}

}  // namespace zenk::cli
