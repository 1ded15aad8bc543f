// The attach and client commands on the client: attach-session (and the
// attach step new-session shares), list-clients, detach-client,
// switch-client, refresh-client and suspend-client, plus how the client
// describes its terminal to the server.
//
// Attaching hands the command's connection to the attach client until the
// attach ends; every other handler opens one connection and closes it on
// return. Blocking; the client's one thread.
#pragma once

#include <string>

#include "zenk/cli/exit_failure.hpp"
#include "zenk/cli/startup.hpp"
#include "zenk/cli_args/client.hpp"
#include "zenk/cli_args/session.hpp"
#include "zenk/proto/client_terminal.hpp"

namespace zenk::cli_args {
struct Cli;
}
namespace zenk::client {
class Connection;
}
namespace zenk::proto {
struct AttachSessionExt2Request;
struct SwitchClientExt3Request;
}

namespace zenk::cli {

// The -T values split at commas, trimmed, empty pieces dropped, "256" added
// with -2; the UTF-8 decision of the top-level run.
proto::ClientTerminalContext client_terminal_context_from_cli(const cli_args::Cli& cli);

Outcome run_attach_session(const cli_args::AttachSessionArgs& args, const std::string& socket_path,
                           StartupOptions options, const proto::ClientTerminalContext& terminal);
// Sends the attach request on `connection` and, when the server accepts,
// shows the session on this terminal until the attach ends.
Outcome attach_with_connection(client::Connection connection, proto::AttachSessionExt2Request request);
// Sends switch-client on `connection` and accepts its reply: 0, or the
// server's refusal.
Outcome send_switch_client(client::Connection& connection, proto::SwitchClientExt3Request request);

Outcome run_list_clients(const cli_args::ListClientsArgs& args, const std::string& socket_path);
Outcome run_detach_client(const cli_args::DetachClientArgs& args, const std::string& socket_path);
Outcome run_switch_client(const cli_args::SwitchClientArgs& args, const std::string& socket_path);
Outcome run_refresh_client(const cli_args::RefreshClientArgs& args, const std::string& socket_path);
Outcome run_suspend_client(const cli_args::SuspendClientArgs& args, const std::string& socket_path);

}  // namespace zenk::cli
