#include "zenk/cli/dispatch.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "zenk/cli/command_runner.hpp"
#include "zenk/cli/session_commands.hpp"
#include "zenk/cli/target_resolution.hpp"
#include "zenk/cli_args/command_payload.hpp"
#include "zenk/client/commands.hpp"

namespace zenk::cli {
namespace {

using cli_args::Command;
using K = cli_args::CommandKind;
namespace commands = client::commands;
namespace tr = target_resolution;
using client::Connection;

bool may_start_server(K kind) {
    return kind == K::NewSession || kind == K::StartServer || kind == K::AttachSession || kind == K::SourceFile;
}

// Standard input to its end, for the "-" path of source-file.
std::expected<std::string, ExitFailure> read_stdin() {
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n == 0) return text;
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(std::string("failed to read stdin: ") + std::strerror(errno));
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

Outcome run_source_file(const cli_args::SourceFileArgs& args, const std::string& socket_path, StartupOptions options) {
    proto::SourceFileRequest request;
    for (const auto& path : args.paths) {
        if (path != "-") continue;
        auto text = read_stdin();
        if (!text) return std::unexpected(std::move(text).error());
        request.stdin = std::move(*text);
        break;
    }
    auto connection = connect_with_startserver(socket_path, std::move(options));
    if (!connection) return std::unexpected(std::move(connection).error());
    if (args.target) {
        auto pane = tr::resolve_pane_target_spec(*connection, *args.target);
        if (!pane) return std::unexpected(std::move(pane).error());
        request.target = std::move(*pane);
    }
    request.paths = args.paths;
    request.quiet = args.quiet;
    request.parse_only = args.parse_only;
    request.verbose = args.verbose;
    request.expand_paths = args.expand_paths;
    auto reply = commands::source_file(*connection, std::move(request));
    if (!reply) return std::unexpected(ExitFailure::from_client(reply.error()));
    return finish_command_success(std::move(*reply), "source-file");
}

template <K Kind>
Outcome queued(const Command& command, const std::string& socket_path) {
    return run_queued_server_command(socket_path, cli_args::command_name(Kind),
                                     command.get<Kind>().command_text);
}

// The window commands that send the resolved window and nothing else.
template <class Call>
Outcome window_command(const std::string& socket_path, std::string_view name,
                       const std::optional<cli_args::TargetSpec>& target, Call call) {
    return run_command_resolved(socket_path, name, [&](Connection& connection) -> ResolvedReply {
        auto window = tr::resolve_window_target_or_current(connection, target);
        if (!window) return std::unexpected(std::move(window).error());
        return sent(call(connection, std::move(*window)));
    });
}

Outcome not_implemented(std::string_view name, const std::vector<std::string>& words = {}) {
    return fail("command not implemented: " + std::string(name) + unsupported_argument_suffix(words));
}

}  // namespace

std::string unsupported_argument_suffix(const std::vector<std::string>& words) {
    std::string suffix;
    for (const auto& word : words) suffix += " " + word;
    return suffix;
}

Outcome dispatch_command_queue(std::vector<Command> queue, const std::string& socket_path,
                               const StartupOptions& options) {
    if (queue.empty()) queue.push_back(Command::make<K::NewSession>({}));
    std::int32_t status = 0;
    for (auto& command : queue) {
        auto outcome = dispatch(std::move(command), socket_path, options);
        if (!outcome) return outcome;
        status = *outcome;
    }
    return status;
}

Outcome dispatch(Command command, const std::string& socket_path, StartupOptions base) {
    const StartupOptions options = base.for_command(may_start_server(command.kind()));
    switch (command.kind()) {
        case K::NewSession: return run_new_session(command.get<K::NewSession>(), socket_path, options);
        case K::StartServer: return run_start_server(socket_path, options);
        case K::KillServer: return run_kill_server(socket_path);
        case K::HasSession: return run_has_session(command.get<K::HasSession>(), socket_path);
        case K::KillSession: return run_kill_session(command.get<K::KillSession>(), socket_path);
        case K::RenameSession: return run_rename_session(command.get<K::RenameSession>(), socket_path);
        case K::ListSessions: return run_list_sessions(command.get<K::ListSessions>(), socket_path);
        case K::ServerAccess: {
            const auto& args = command.get<K::ServerAccess>();
            return run_command(socket_path, "server-access", [&](Connection& connection) {
                return commands::server_access(
                    connection, {args.add, args.deny, args.list, args.read_only, args.write, args.user});
            });
        }
        case K::LockServer:
            return run_command(socket_path, "lock-server", [](Connection& c) { return commands::lock_server(c); });
        case K::KillWindow: {
            const auto& args = command.get<K::KillWindow>();
            return window_command(socket_path, "kill-window", args.target, [&](Connection& c, proto::WindowTarget w) {
                return commands::kill_window(c, {std::move(w), args.kill_others});
            });
        }
        case K::SelectWindow: {
            const auto& args = command.get<K::SelectWindow>();
            return window_command(socket_path, "select-window", args.target,
                                  [](Connection& c, proto::WindowTarget w) { return commands::select_window(c, {std::move(w)}); });
        }
        case K::RenameWindow: {
            const auto& args = command.get<K::RenameWindow>();
            return window_command(socket_path, "rename-window", args.target, [&](Connection& c, proto::WindowTarget w) {
                return commands::rename_window(c, {std::move(w), args.new_name});
            });
        }
        case K::ShowBuffer: {
            const auto& args = command.get<K::ShowBuffer>();
            return run_payload_command(socket_path, "show-buffer",
                                       [&](Connection& c) { return commands::show_buffer(c, args.name); });
        }
        case K::ListBuffers: {
            const auto& args = command.get<K::ListBuffers>();
            return run_payload_command(socket_path, "list-buffers", [&](Connection& c) {
                return commands::list_buffers(c, {args.format, args.filter, args.sort_order, args.reversed});
            });
        }
        case K::ShowMessages: {
            const auto& args = command.get<K::ShowMessages>();
            return run_payload_command(socket_path, "show-messages", [&](Connection& c) {
                return commands::show_messages(c, {args.jobs, args.terminals, args.target_client});
            });
        }
        case K::WaitFor: {
            const auto& args = command.get<K::WaitFor>();
            const auto mode = args.signal   ? proto::WaitForMode::Signal
                              : args.lock   ? proto::WaitForMode::Lock
                              : args.unlock ? proto::WaitForMode::Unlock
                                            : proto::WaitForMode::Wait;
            return run_command(socket_path, "wait-for",
                               [&](Connection& c) { return commands::wait_for(c, {args.channel, mode}); });
        }
        case K::SourceFile: return run_source_file(command.get<K::SourceFile>(), socket_path, options);
        case K::CommandPrompt: return queued<K::CommandPrompt>(command, socket_path);
        case K::ConfirmBefore: return queued<K::ConfirmBefore>(command, socket_path);
        case K::FindWindow: return queued<K::FindWindow>(command, socket_path);
        case K::ChooseTree: return queued<K::ChooseTree>(command, socket_path);
        case K::ChooseBuffer: return queued<K::ChooseBuffer>(command, socket_path);
        case K::ChooseClient: return queued<K::ChooseClient>(command, socket_path);
        case K::CustomizeMode: return queued<K::CustomizeMode>(command, socket_path);
        case K::DisplayMessage: return queued<K::DisplayMessage>(command, socket_path);
        case K::DisplayMenu: return queued<K::DisplayMenu>(command, socket_path);
        case K::DisplayPopup: return queued<K::DisplayPopup>(command, socket_path);
        case K::ClearPromptHistory: return queued<K::ClearPromptHistory>(command, socket_path);
        case K::ShowPromptHistory: return queued<K::ShowPromptHistory>(command, socket_path);
        case K::Unsupported: {
            const auto& args = command.get<K::Unsupported>();
            return not_implemented(args.name, args.words);
        }
        default:
            // The client side of the remaining commands is not built yet.
            return not_implemented(command.name());
    }
}

}  // namespace zenk::cli
