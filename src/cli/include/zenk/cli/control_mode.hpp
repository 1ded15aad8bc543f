// The -C and -CC modes of the command line: the connection becomes a
// control stream; the queue's command text is its first line, standard
// input gives the rest.
//
// Blocking; used from the client's one thread (plus the copy thread of the
// relay).
#pragma once

#include <string>

#include "zenk/cli/exit_failure.hpp"
#include "zenk/cli/startup.hpp"

namespace zenk::cli_args {
struct Cli;
}

namespace zenk::cli {

Outcome run_control_mode(const cli_args::Cli& cli, const std::string& socket_path, StartupOptions options);

}  // namespace zenk::cli
