#include "zenk/cli/client_commands.hpp"

#include "zenk/cli/cli_response.hpp"
#include "zenk/cli/command_runner.hpp"
#include "zenk/cli/target_resolution.hpp"
#include "zenk/cli_args/cli.hpp"
#include "zenk/client/attach_client.hpp"
#include "zenk/client/commands.hpp"
#include "zenk/os/terminal.hpp"
#include "zenk/proto/response_payload.hpp"
#include "zenk/text/whitespace.hpp"

namespace zenk::cli {
namespace {

namespace commands = client::commands;
namespace tr = target_resolution;
using client::Connection;

// The options an attach inside a pane cannot honour, in the order they are
// reported.
std::string unsupported_nested_options(const cli_args::AttachSessionArgs& args) {
    std::string list;
    auto add = [&](const char* flag) { list += list.empty() ? flag : std::string(", ") + flag; };
    if (args.working_directory) add("-c");
    if (args.detach_other_clients) add("-d");
    if (!args.flags.empty()) add("-f");
    if (args.read_only) add("-r");
    if (args.kill_other_clients) add("-x");
    return list;
}

}  // namespace

proto::ClientTerminalContext client_terminal_context_from_cli(const cli_args::Cli& cli) {
    proto::ClientTerminalContext context;
    for (const std::string& value : cli.terminal_features) {
        std::string_view rest = value;
        for (;;) {
            const auto comma = rest.find(',');
            const std::string_view piece = text::trim(rest.substr(0, comma));
            if (!piece.empty()) context.features.emplace_back(piece);
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    if (cli.assume_256_colors) context.features.emplace_back("256");
    context.utf8 = cli.utf8;
    return context;
}

Outcome run_attach_session(const cli_args::AttachSessionArgs& args, const std::string& socket_path,
                           StartupOptions options, const proto::ClientTerminalContext& terminal) {
    const bool nested = client::nested::detect_context(socket_path);
    if (nested) {
        if (auto unsupported = unsupported_nested_options(args); !unsupported.empty()) {
            return fail("attach-session inside an attached client supports only -E and -t; unsupported: " +
                        unsupported);
        }
        if (!args.target) return fail("attach-session inside an attached client requires -t");
    }
    auto connection = connect_with_startserver(socket_path, std::move(options));
    if (!connection) return std::unexpected(std::move(connection).error());

    auto sessions = tr::list_session_names(*connection);
    if (!sessions) return std::unexpected(std::move(sessions).error());
    if (sessions->empty()) {
        // A server started for nothing has nothing to serve.
        (void)commands::kill_server(*connection);
        return fail("no sessions");
    }
    std::optional<proto::SessionName> session;
    if (args.target) {
        auto resolved = tr::resolve_session_target_spec(*connection, *args.target, false);
        if (!resolved) return std::unexpected(std::move(resolved).error());
        session = std::move(*resolved);
    }

    if (nested) {
        proto::SwitchClientExt3Request request;
        request.target = args.target->raw;
        request.toggle_read_only = args.read_only;
        request.skip_environment_update = args.skip_environment_update;
        return send_switch_client(*connection, std::move(request));
    }

    proto::AttachSessionExt2Request request;
    request.target = std::move(session);
    if (args.target) request.target_spec = args.target->raw;
    request.flags = unless_empty(args.flags);
    request.working_directory = args.working_directory;
    request.detach_other_clients = args.detach_other_clients || args.kill_other_clients;
    request.kill_other_clients = args.kill_other_clients;
    request.read_only = args.read_only;
    request.skip_environment_update = args.skip_environment_update;
    request.client_terminal = terminal;
    request.client_size = os::terminal::current_size();
    return attach_with_connection(std::move(*connection), std::move(request));
}

Outcome attach_with_connection(Connection connection, proto::AttachSessionExt2Request request) {
    auto begun = commands::begin_attach_with_target_spec(std::move(connection), std::move(request));
    if (!begun) return std::unexpected(ExitFailure::from_client(begun.error()));
    if (auto* reply = std::get_if<proto::Response>(&*begun)) {
        if (auto accepted = cli_response::expect_command_success(*reply, "attach-session"); !accepted) {
            return std::unexpected(std::move(accepted).error());
        }
        // An answer that fits the command but opens no stream.
        return std::unexpected(cli_response::mismatch(*reply, "attach-session"));
    }
    auto [socket, initial] = std::move(std::get<client::AttachSessionUpgrade>(*begun)).into_parts();
    auto attached = client::attach::attach_terminal_with_initial_bytes(std::move(socket), std::move(initial));
    if (!attached) return std::unexpected(ExitFailure::from_client(attached.error()));
    return 0;
}

Outcome run_list_clients(const cli_args::ListClientsArgs& args, const std::string& socket_path) {
    return run_payload_command_resolved(socket_path, "list-clients", [&](Connection& connection) -> ResolvedReply {
        proto::ListClientsRequest request;
        if (args.target_session) {
            auto session = tr::resolve_session_target_spec(connection, *args.target_session, false);
            if (!session) return std::unexpected(std::move(session).error());
            request.target_session = std::move(*session);
        }
        request.format = args.format;
        request.filter = args.filter;
        request.sort_order = args.sort_order;
        request.reversed = args.reversed;
        return sent(commands::list_clients(connection, std::move(request)));
    });
}

Outcome run_detach_client(const cli_args::DetachClientArgs& args, const std::string& socket_path) {
    auto connection = client::connect_or_absent(socket_path);
    if (!connection) return std::unexpected(ExitFailure::from_client(connection.error()));
    if (!*connection) return fail("zenk server is not running");
    proto::DetachClientExtRequest request;
    request.target_client = args.target_client;
    request.all_other_clients = args.all_other_clients;
    request.target_session = args.target_session;
    request.kill_on_detach = args.kill_on_detach;
    request.exec_command = args.exec_command;
    auto reply = commands::detach_client_extended(**connection, std::move(request));
    if (!reply) return std::unexpected(ExitFailure::from_client(reply.error()));
    return finish_command_success(std::move(*reply), "detach-client");
}

Outcome run_switch_client(const cli_args::SwitchClientArgs& args, const std::string& socket_path) {
    auto connection = connect_no_start(socket_path);
    if (!connection) return std::unexpected(std::move(connection).error());
    proto::SwitchClientExt3Request request;
    request.target_client = args.target_client;
    request.target = args.target;
    request.key_table = args.key_table;
    request.last_session = args.last_session;
    request.next_session = args.next_session;
    request.previous_session = args.previous_session;
    request.toggle_read_only = args.toggle_read_only;
    request.sort_order = args.sort_order;
    request.skip_environment_update = args.skip_environment_update;
    request.zoom = args.zoom;
    return send_switch_client(*connection, std::move(request));
}

Outcome send_switch_client(client::Connection& connection, proto::SwitchClientExt3Request request) {
    auto reply = commands::switch_client_with_target_selector(connection, std::move(request));
    if (!reply) return std::unexpected(ExitFailure::from_client(reply.error()));
    if (auto accepted = cli_response::expect_command_success(*reply, "switch-client"); !accepted) {
        return std::unexpected(std::move(accepted).error());
    }
    return 0;
}

Outcome run_refresh_client(const cli_args::RefreshClientArgs& args, const std::string& socket_path) {
    return run_command(socket_path, "refresh-client", [&](Connection& connection) {
        proto::RefreshClientRequest request;
        request.target_client = args.target_client;
        request.adjustment = args.adjustment;
        request.clear_pan = args.clear_pan;
        request.pan_left = args.pan_left;
        request.pan_right = args.pan_right;
        request.pan_up = args.pan_up;
        request.pan_down = args.pan_down;
        request.status_only = args.status_only;
        request.clipboard_query = args.clipboard_query;
        request.flags = args.flags;
        request.flags_alias = args.flags_alias;
        request.subscriptions = args.subscriptions;
        request.subscriptions_format = args.subscriptions_format;
        request.control_size = args.control_size;
        request.colour_report = args.colour_report;
        return commands::refresh_client(connection, std::move(request));
    });
}

Outcome run_suspend_client(const cli_args::SuspendClientArgs& args, const std::string& socket_path) {
    return run_command(socket_path, "suspend-client", [&](Connection& connection) {
        return commands::suspend_client(connection, args.target_client);
    });
}

}  // namespace zenk::cli
