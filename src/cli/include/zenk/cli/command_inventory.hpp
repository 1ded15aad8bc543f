// list-commands: the commands of the command table with their usage lines
// (zenk/proto/command_names.hpp), all or one, plain or through a small
// format. Runs on the client alone: no connection, so it works without a
// server.
//
// Constant data and pure functions besides the printing; safe from any
// thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "zenk/cli/exit_failure.hpp"
#include "zenk/cli_args/message.hpp"

namespace zenk::cli {

// Without a format: the name, one space and the usage text. With one: the
// format with the five command_* placeholders replaced, nothing else.
std::string render_list_commands_line(const std::optional<std::string>& format, std::string_view name,
                                      std::string_view alias);

Outcome run_list_commands(const cli_args::ListCommandsArgs& args);

}  // namespace zenk::cli
