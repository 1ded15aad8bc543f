// The session and server commands on the client: has-session,
// new-session, kill-session, list-sessions, rename-session, kill-server and
// start-server. Each opens its own connection and closes it on return.
#pragma once

#include <string>

#include "zenk/cli/exit_failure.hpp"
#include "zenk/cli/startup.hpp"
#include "zenk/cli_args/session.hpp"
#include "zenk/proto/client_terminal.hpp"
#include "zenk/types/terminal_size.hpp"

namespace zenk::cli {

Outcome run_has_session(const cli_args::SessionTargetArgs& args, const std::string& socket_path);
// Without -d it attaches on the same connection, describing the terminal
// with `terminal`.
Outcome run_new_session(const cli_args::NewSessionArgs& args, const std::string& socket_path, StartupOptions options,
                        const proto::ClientTerminalContext& terminal = {});
Outcome run_kill_session(const cli_args::KillSessionArgs& args, const std::string& socket_path);
Outcome run_list_sessions(const cli_args::ListSessionsArgs& args, const std::string& socket_path);
Outcome run_rename_session(const cli_args::RenameSessionArgs& args, const std::string& socket_path);
Outcome run_kill_server(const std::string& socket_path);
Outcome run_start_server(const std::string& socket_path, StartupOptions options);

// The size a new session asks for: -x with -y (24 rows when absent), -y
// alone with 80 columns, neither no size.
std::optional<TerminalSize> new_session_size(std::optional<std::uint16_t> cols,
                                                    std::optional<std::uint16_t> rows);

}  // namespace zenk::cli
