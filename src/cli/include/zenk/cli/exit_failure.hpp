// ExitFailure: how every failure of the command-line front end ends the
// process (a message, an exit code and the stream it goes to), and Outcome,
// success with an exit status or such a failure.
//
// Plain values; safe to copy and share between threads.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace zenk::cli_args {
class ArgError;
}
namespace zenk::client {
class ClientError;
}
namespace zenk::client::auto_start {
class AutoStartError;
}

namespace zenk::cli {

struct ExitFailure {
    std::string message;  // empty: nothing is printed
    std::int32_t code = 1;
    bool to_stderr = true;

    // A message on standard error with exit code 1.
    static ExitFailure error(std::string message) { return ExitFailure{std::move(message), 1, true}; }

    static ExitFailure from_client(const client::ClientError& error);
    static ExitFailure from_auto_start(const client::auto_start::AutoStartError& error);
    // "no server running on {}" for the default socket path, "error
    // connecting to {} ({})" for another one, when nothing listens there;
    // any other failure as from_client.
    static ExitFailure from_client_connect(const std::string& socket_path, const client::ClientError& error);
    // Help and version texts on standard output with 0, other errors on
    // standard error with 1; trailing whitespace removed.
    static ExitFailure from_parser_error(const cli_args::ArgError& error);

    friend bool operator==(const ExitFailure&, const ExitFailure&) = default;
};

using Outcome = std::expected<std::int32_t, ExitFailure>;

inline std::unexpected<ExitFailure> fail(std::string message) {
    return std::unexpected(ExitFailure::error(std::move(message)));
}

}  // namespace zenk::cli
