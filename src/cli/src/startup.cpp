/*
 * Turns parsed command-line options into startup settings, opens connections to the server, runs
 * the server in the foreground and builds shell text from words. One set of options fills two
 * configurations, one for a server run by this process and one for starting a server on demand.
 * Failures from the client and server libraries are converted to ExitFailure here, so callers
 * handle one error type.
 */
#include "zenk/cli/startup.hpp"

#include <unistd.h>

#include <climits>

#include "zenk/cli_args/cli.hpp"
#include "zenk/server/daemon_config.hpp"
#include "zenk/server/server_daemon.hpp"

namespace zenk::cli {

namespace auto_start = client::auto_start;

std::pair<ServerStartupConfig, auto_start::AutoStartConfig> startup_config_from_cli(const cli_args::Cli& cli) {
    std::optional<std::string> cwd;
    // A failing getcwd is not an error: both configurations then carry no directory.
    if (char buffer[PATH_MAX]; ::getcwd(buffer, sizeof buffer) != nullptr) cwd = std::string(buffer);

    ServerStartupConfig server;
    auto_start::AutoStartConfig started;
    server.cwd = cwd;
    started.cwd = cwd;
    // Files named by the user replace the default ones and turn quiet off in both configurations.
    if (cli.config_files.empty()) {
        started.selection = auto_start::DefaultConfig{};
        started.quiet = true;
    } else {
        server.default_files = false;
        server.files = cli.config_files;
        server.quiet = false;
        started.selection = auto_start::ConfigFiles{cli.config_files};
        started.quiet = false;
    }
    return {std::move(server), std::move(started)};
}

std::expected<client::Connection, ExitFailure> connect_no_start(const std::string& socket_path) {
    auto connection = client::connect(socket_path);
    if (!connection) return std::unexpected(ExitFailure::from_client_connect(socket_path, connection.error()));
    return std::move(*connection);
}

std::expected<client::Connection, ExitFailure> connect_with_startserver(const std::string& socket_path,
                                                                       StartupOptions options) {
    // With no_start set, the auto-start settings are ignored and the connection fails if it can't
    // be made to a server already there.
    if (options.no_start) return connect_no_start(socket_path);
    auto connection = auto_start::ensure_server_running_with_config(socket_path, std::move(options.auto_start));
    if (!connection) return std::unexpected(ExitFailure::from_auto_start(connection.error()));
    return std::move(*connection);
}

Outcome run_foreground_server(const std::string& socket_path, ServerStartupConfig config) {
    auto daemon = server::DaemonConfig::for_socket_path(socket_path);
    if (config.default_files) {
        daemon = std::move(daemon).with_default_config_load(config.quiet, config.cwd);
    } else {
        daemon = std::move(daemon).with_config_files(config.files, config.quiet, config.cwd);
    }
    auto served = server::run_daemon(std::move(daemon));
    if (!served) return fail(served.error().message());
    return 0;
}

std::string shell_command_token(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'') {
            // A backslash has no effect inside single quotes, so the quote is closed, an escaped
            // one added and a new quote opened: it's becomes 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::string shell_command_text(const std::vector<std::string>& words) {
    // A single word is passed on unquoted, so the shell splits it itself: "ls -l" stays a command
    // with a flag. Several words are quoted one by one to keep their borders: ls and "a b" become
    // 'ls' 'a b'. No words give empty text.
    if (words.size() == 1) return words.front();
    std::string text;
    for (const auto& word : words) {
        if (!text.empty()) text += ' ';
        text += shell_command_token(word);
    }
    return text;
}

}  // namespace zenk::cli
