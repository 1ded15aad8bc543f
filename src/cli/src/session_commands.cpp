/*
 * Runs the commands on whole sessions and on the server itself. Creating a session and starting
 * the server go through connect_with_startserver, while has-session, kill-session and kill-server
 * connect without starting one. Commands that take a target resolve it to a session name first and
 * send their request on the same connection. Creating a session is the longest path: the reply
 * names the session, and the same connection is then used to switch the surrounding client or to
 * attach.
 */
#include "zenk/cli/session_commands.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "zenk/cli/cli_response.hpp"
#include "zenk/cli/client_commands.hpp"
#include "zenk/cli/command_runner.hpp"
#include "zenk/cli/target_resolution.hpp"
#include "zenk/client/commands.hpp"
#include "zenk/os/terminal.hpp"
#include "zenk/proto/response_payload.hpp"
#include "zenk/text/utf8.hpp"

namespace zenk::cli {
namespace {

namespace commands = client::commands;
namespace tr = target_resolution;
using proto::ResponseKind;

// The session a session command addresses: -t, else the current one.
tr::Resolved<proto::SessionName> target_session(client::Connection& connection,
                                                const std::optional<cli_args::TargetSpec>& target) {
    if (target) return tr::resolve_session_target_spec(connection, *target, false);
    return tr::resolve_current_session_target(connection);
}

// The current directory when it can be read and is a directory.
std::optional<std::string> current_directory() {
    char buffer[PATH_MAX];
    // getcwd also fails when the directory has been removed or its path does not fit the buffer.
    // The caller then sends no working directory at all.
    if (::getcwd(buffer, sizeof buffer) == nullptr) return std::nullopt;
    struct stat st {};
    if (::stat(buffer, &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
    return text::decode_utf8_lossy(buffer);
}

}  // namespace

// A lone dimension is completed from 80 by 24: 100 columns give 100x24, 50 rows give 80x50. With
// neither, no size is sent, which is different from sending the default.
std::optional<TerminalSize> new_session_size(std::optional<std::uint16_t> cols,
                                                    std::optional<std::uint16_t> rows) {
    if (cols) return TerminalSize{*cols, rows.value_or(24)};
    if (rows) return TerminalSize{80, *rows};
    return std::nullopt;
}

// Success means that the session exists. Absence can show up in two ways, as a failed lookup or as
// a reply saying that it does not exist, and both end as a failure with a "can't find session"
// text when a target was given.
Outcome run_has_session(const cli_args::SessionTargetArgs& args, const std::string& socket_path) {
    auto connection = connect_no_start(socket_path);
    if (!connection) return std::unexpected(std::move(connection).error());
    const std::string missing = args.target ? "can't find session: " + args.target->raw : "can't find session";
    auto session = target_session(*connection, args.target);
    if (!session) {
        // Without a target there is no name to put into the message, so the error from finding the
        // current session is passed on as it is.
        if (!args.target) return std::unexpected(std::move(session).error());
        return std::unexpected(tr::normalize_session_lookup_error(std::move(session).error(), "can't find session: {}"));
    }
    auto reply = commands::has_session(*connection, *session);
    if (!reply) return std::unexpected(ExitFailure::from_client(reply.error()));
    if (const auto* has = reply->get_if<ResponseKind::HasSession>()) {
        if (has->exists) return 0;
        return fail(missing);
    }
    // An error reply keeps the server's own message. Only a reply of an unrelated kind is reported
    // as a mismatch.
    if (const auto* error = reply->get_if<ResponseKind::Error>()) return fail(error->error.message());
    return std::unexpected(cli_response::mismatch(*reply, "has-session"));
}

// Creates the session first and attaches in a second step. A failure after the creation, such as a
// failed write of the session info, ends the command but does not undo the session.
Outcome run_new_session(const cli_args::NewSessionArgs& args, const std::string& socket_path, StartupOptions options,
                        const proto::ClientTerminalContext& terminal) {
    // Attaching needs a terminal: without one, nothing (server, session) is
    // created only to fail afterwards. With -N no server is started, so the
    // connection comes first and a missing server is the answer.
    const bool no_terminal = !args.detached && !client::nested::detect_context(socket_path) && ::isatty(STDIN_FILENO) == 0;
    const auto refuse_without_terminal = [] {
        return fail("new-session needs a terminal to attach: standard input is not one (use -d to create the "
                    "session detached)");
    };
    // no_terminal is false for a detached session and inside an existing client context, since
    // neither of them attaches from here. This test must stay before the connect call, which moves
    // options away and may start a server.
    if (no_terminal && !options.no_start) return refuse_without_terminal();
    auto connection = connect_with_startserver(socket_path, std::move(options));
    if (!connection) return std::unexpected(std::move(connection).error());
    // Reached without a terminal only when no_start is set. The server exists then, but no request
    // has been sent, so no session is left behind.
    if (no_terminal) return refuse_without_terminal();

    proto::NewSessionExtRequest request;
    request.session_name = args.session_name;
    // A directory given by the user is sent unchecked; only the fallback is tested to be a
    // directory, and it may be empty.
    request.working_directory = args.working_directory ? args.working_directory : current_directory();
    request.detached = args.detached;
    request.size = new_session_size(args.cols, args.rows);
    request.environment = unless_empty(args.environment);
    request.group_target = args.group_target;
    request.attach_if_exists = args.attach_if_exists;
    // Killing the other clients implies detaching them, so the kill option sets both fields.
    request.detach_other_clients = args.detach_other_clients || args.kill_other_clients;
    request.kill_other_clients = args.kill_other_clients;
    request.flags = unless_empty(args.flags);
    request.window_name = args.window_name;
    request.print_session_info = args.print_session_info;
    request.print_format = args.print_format;
    request.command = unless_empty(args.command);
    auto reply = connection->roundtrip(proto::Request::make<proto::RequestKind::NewSessionExt>(std::move(request)));
    if (!reply) return std::unexpected(ExitFailure::from_client(reply.error()));
    const auto* created = reply->get_if<ResponseKind::NewSession>();
    // An error reply is turned into its failure first. A reply that passes as a success is still
    // refused, because without the NewSession kind there is no session name to go on with.
    if (created == nullptr) {
        auto refused = cli_response::expect_command_success(*reply, "new-session");
        if (!refused) return std::unexpected(std::move(refused).error());
        return std::unexpected(cli_response::mismatch(*reply, "new-session"));
    }
    // The session info is written before switching or attaching, while the output is still this
    // command's own.
    if (created->output) {
        if (auto written = write_command_output(*created->output); !written) return written;
    }
    if (args.detached) return 0;
    // Inside a client of this server the existing client is switched to the new session rather
    // than attaching a second one within it. The name is taken from the reply here and below, so
    // both aim at the session that the server reports.
    if (client::nested::detect_context(socket_path)) {
        proto::SwitchClientExt3Request switch_request;
        switch_request.target = created->session_name.str();
        return send_switch_client(*connection, std::move(switch_request));
    }
    proto::AttachSessionExt2Request attach;
    attach.target = created->session_name;
    attach.flags = unless_empty(args.flags);
    attach.client_terminal = terminal;
    attach.client_size = os::terminal::current_size();
    // The connection is handed over, so the attach continues on the one that created the session;
    // connection must not be used after this.
    return attach_with_connection(std::move(*connection), std::move(attach));
}

Outcome run_kill_session(const cli_args::KillSessionArgs& args, const std::string& socket_path) {
    auto connection = connect_no_start(socket_path);
    if (!connection) return std::unexpected(std::move(connection).error());
    auto session = target_session(*connection, args.target);
    if (!session) {
        // Unlike run_has_session, this rewrites lookup errors whether or not a target was given.
        return std::unexpected(tr::normalize_session_lookup_error(std::move(session).error(), "session not found: {}"));
    }
    auto reply = commands::kill_session(*connection, {*session, args.kill_all_except_target, args.clear_alerts});
    if (!reply) return std::unexpected(ExitFailure::from_client(reply.error()));
    if (auto accepted = cli_response::expect_command_success(*reply, "kill-session"); !accepted) {
        return std::unexpected(std::move(accepted).error());
    }
    return 0;
}

// Needs no target. Format, filter and order travel in the request, and nothing is sorted or
// filtered here.
Outcome run_list_sessions(const cli_args::ListSessionsArgs& args, const std::string& socket_path) {
    return run_payload_command(socket_path, "list-sessions", [&](client::Connection& connection) {
        return commands::list_sessions(connection, {args.format, args.filter, args.sort_order, args.reversed});
    });
}

Outcome run_rename_session(const cli_args::RenameSessionArgs& args, const std::string& socket_path) {
    return run_command_resolved(socket_path, "rename-session", [&](client::Connection& connection) -> ResolvedReply {
        auto session = target_session(connection, args.target);
        if (!session) return std::unexpected(std::move(session).error());
        return sent(commands::rename_session(connection, {*session, args.new_name}));
    });
}

// A server that is not running is a failure here: the connect error is returned, and none is
// started.
Outcome run_kill_server(const std::string& socket_path) {
    auto connection = connect_no_start(socket_path);
    if (!connection) return std::unexpected(std::move(connection).error());
    auto reply = commands::kill_server(*connection);
    if (!reply) {
        // The server may go away before its answer reaches us: a clean end
        // of stream after our request went out. A broken pipe or a reset
        // means it never read the request (a refused peer, say), so that is
        // no success.
        const auto& error = reply.error();
        // Only this kind counts as success. The other kinds are passed on as failures, so a new
        // error kind is a failure until it is listed here.
        if (error.kind() == client::ClientError::Kind::ConnectionClosed) return 0;
        return std::unexpected(ExitFailure::from_client(error));
    }
    return finish_command_success(std::move(*reply), "kill-server");
}

// Succeeds as soon as a connection could be made; it is dropped on return without any request
// being sent.
Outcome run_start_server(const std::string& socket_path, StartupOptions options) {
    auto connection = connect_with_startserver(socket_path, std::move(options));
    if (!connection) return std::unexpected(std::move(connection).error());
    return 0;
}

}  // namespace zenk::cli
