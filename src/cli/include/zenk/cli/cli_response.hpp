// Reply checking: whether a server reply answers the command the client
// sent. Pure functions, no I/O; safe from any thread.
//
// A command run for its effect accepts only the reply kinds that answer it;
// a command run for its output accepts any reply that is not an error and
// carries output. A refusal is an ExitFailure on standard error: the
// server's error text, or "protocol error: unexpected '{response}' response
// for {command}".
#pragma once

#include <string_view>

#include "zenk/cli/exit_failure.hpp"

namespace zenk::proto {
class Response;
struct CommandOutput;
}  // namespace zenk::proto

namespace zenk::cli::cli_response {

// The printable name of a reply kind ("kill-window"; "set-option" for
// SetOptionByName; "unknown" for every kind after UnlinkWindow).
std::string_view response_name(const proto::Response& response);

// "protocol error: unexpected '{}' response for {}".
ExitFailure mismatch(const proto::Response& response, std::string_view command);

// `command` is the full command name, never an alias.
std::expected<void, ExitFailure> expect_command_success(const proto::Response& response, std::string_view command);
// The output to print, borrowed from `response`.
std::expected<const proto::CommandOutput*, ExitFailure> expect_command_output(const proto::Response& response,
                                                                             std::string_view command);

}  // namespace zenk::cli::cli_response
