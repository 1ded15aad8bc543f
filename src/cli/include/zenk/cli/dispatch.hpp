// The command queue of one command line and the dispatch of each command to
// the handler that carries it out on the client.
//
// Commands run strictly in order, each over a connection of its own; the
// first failure ends the queue. Blocking; the client's one thread.
#pragma once

#include <string>
#include <vector>

#include "zenk/cli/exit_failure.hpp"
#include "zenk/cli/startup.hpp"
#include "zenk/cli_args/command.hpp"
#include "zenk/proto/client_terminal.hpp"

namespace zenk::cli {

// An empty queue runs one new-session without arguments. `terminal`
// describes this client's terminal to the commands that attach.
Outcome dispatch_command_queue(std::vector<cli_args::Command> queue, const std::string& socket_path,
                               const StartupOptions& options, const proto::ClientTerminalContext& terminal = {});
Outcome dispatch(cli_args::Command command, const std::string& socket_path, StartupOptions options,
                 const proto::ClientTerminalContext& terminal = {});

// "" for no words, else one space and the words joined by spaces.
std::string unsupported_argument_suffix(const std::vector<std::string>& words);

}  // namespace zenk::cli
