// How the command line gets a server to talk to: the configuration a
// started server loads, whether a command may start one, the foreground
// server of -D and the shell-command mode of -c.
//
// Blocking; used from the client's one thread.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "zenk/cli/exit_failure.hpp"
#include "zenk/client/auto_start.hpp"

namespace zenk::cli_args {
struct Cli;
}

namespace zenk::cli {

// The configuration load of a server run in this process (-D).
struct ServerStartupConfig {
    bool default_files = true;        // else exactly `files`
    std::vector<std::string> files;
    bool quiet = true;
    std::optional<std::string> cwd;
};

struct StartupOptions {
    client::auto_start::AutoStartConfig auto_start;
    bool no_start = false;

    // `may_start` is true only for the commands that may start a server.
    StartupOptions for_command(bool may_start) const {
        StartupOptions copy = *this;
        copy.no_start = no_start || !may_start;
        return copy;
    }
};

// Without -f the default files quietly, with -f exactly those files with
// their errors shown; both in the current directory.
std::pair<ServerStartupConfig, client::auto_start::AutoStartConfig> startup_config_from_cli(const cli_args::Cli& cli);

// Connects, or starts a server first unless `options.no_start`.
std::expected<client::Connection, ExitFailure> connect_with_startserver(const std::string& socket_path,
                                                                       StartupOptions options);
// Connects without ever starting a server.
std::expected<client::Connection, ExitFailure> connect_no_start(const std::string& socket_path);

// Runs the server in this process until it shuts down.
Outcome run_foreground_server(const std::string& socket_path, ServerStartupConfig config);

// Makes sure a server runs, then runs `command` with the user's shell and
// passes on its status.
Outcome run_shell_startup(const std::string& socket_path, StartupOptions options, const std::string& command,
                          bool login_shell);
// The shell -c uses: $SHELL when it is an absolute path to an executable
// regular file other than this executable, else /bin/sh.
std::string choose_shell(const char* shell_env);

// One word unchanged; otherwise every word quoted and joined with spaces.
std::string shell_command_text(const std::vector<std::string>& words);
// `word` in single quotes, inner quotes written as '\''.
std::string shell_command_token(const std::string& word);

}  // namespace zenk::cli
