/*
 * Carries out parsed commands: a queue runs in order, and for each command a switch over its kind
 * either sends a request or calls the handler that does. Many commands share helpers that turn the
 * -t target into a concrete session, window or pane over a connection and then send the request
 * over that same connection. A target that cannot be resolved ends the command before its request
 * is sent. Four kinds are marked as able to start a server, and dispatch works that out anew for
 * each command. The outcome is an exit status or a failure, and the first failure ends the queue.
 */
#include "zenk/cli/dispatch.hpp"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

#include "zenk/cli/client_commands.hpp"
#include "zenk/cli/command_inventory.hpp"
#include "zenk/cli/command_runner.hpp"
#include "zenk/cli/config_commands.hpp"
#include "zenk/cli/key_commands.hpp"
#include "zenk/cli/pane_commands.hpp"
#include "zenk/cli/session_commands.hpp"
#include "zenk/cli/target_resolution.hpp"
#include "zenk/cli/window_commands.hpp"
#include "zenk/cli_args/command_payload.hpp"
#include "zenk/client/commands.hpp"
#include "zenk/proto/response_payload.hpp"

namespace zenk::cli {
namespace {

using cli_args::Command;
using K = cli_args::CommandKind;
namespace commands = client::commands;
namespace tr = target_resolution;
using client::Connection;

// The kinds for which dispatch asks for options that permit starting a server. A kind added here
// also needs its case in dispatch to pass the options on, since the other handlers are given only
// the socket path.
bool may_start_server(K kind) {
    return kind == K::NewSession || kind == K::StartServer || kind == K::AttachSession || kind == K::SourceFile;
}

// Standard input to its end, for the "-" path of source-file.
std::expected<std::string, ExitFailure> read_stdin() {
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        // A count of zero is the end of input, and input that was empty from the start gives an
        // empty text, not a failure.
        if (n == 0) return text;
        if (n < 0) {
            // A signal that interrupts the read is no error; the text gathered so far is kept and
            // the read is tried again.
            if (errno == EINTR) continue;
            return fail(std::string("failed to read stdin: ") + std::strerror(errno));
        }
        // Appended by count, so zero bytes in the input are kept and do not cut the text short.
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

// Where the server resolves a relative load-buffer or save-buffer path: the
// directory the user typed the command in, not the server's own.
std::optional<std::filesystem::path> buffer_file_directory() {
    char buffer[PATH_MAX];
    // A directory that was removed, or whose name does not fit the buffer, gives none. Callers
    // send the request all the same, without a directory.
    if (::getcwd(buffer, sizeof buffer) == nullptr) return std::nullopt;
    return std::filesystem::path(buffer);
}

// Gathers all that only the client can know, namely its standard input and its working directory,
// and sends it with the paths in one request. It manages the connection itself because, unlike the
// run_command helpers used elsewhere here, it needs the startup options.
Outcome run_source_file(const cli_args::SourceFileArgs& args, const std::string& socket_path, StartupOptions options) {
    proto::SourceFileRequest request;
    for (const auto& path : args.paths) {
        // Standard input can be read to its end only once, so the first "-" fills request.stdin
        // and the search stops. With the paths "a - -" one text is sent, while request.paths still
        // holds both dashes in their places.
        if (path != "-") continue;
        auto text = read_stdin();
        // Input is read before connecting, so a failed read returns before any server could be
        // started for it.
        if (!text) return std::unexpected(std::move(text).error());
        request.stdin = std::move(*text);
        break;
    }
    auto connection = connect_with_startserver(socket_path, std::move(options));
    if (!connection) return std::unexpected(std::move(connection).error());
    // Without -t the request keeps its default target; no current pane is looked up here.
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
    // Relative paths are the user's, not the server's.
    request.caller_cwd = buffer_file_directory();
    auto reply = commands::source_file(*connection, std::move(request));
    if (!reply) return std::unexpected(ExitFailure::from_client(reply.error()));
    return finish_command_success(std::move(*reply), "source-file");
}

// Sends a command as its name and text instead of a typed request. Kind must be the kind the
// command really holds, and its argument type must have a command_text member; dispatch keeps the
// first by naming the same kind in the case label and the template argument.
template <K Kind>
Outcome queued(const Command& command, const std::string& socket_path) {
    return run_queued_server_command(socket_path, cli_args::command_name(Kind),
                                     command.get<Kind>().command_text);
}

// The window commands that send the resolved window and nothing else.
template <class Call>
Outcome window_command(const std::string& socket_path, std::string_view name,
                       const std::optional<cli_args::TargetSpec>& target, Call call) {
    // The lambda borrows target and call by reference, so it is valid only while this function
    // runs and must not be stored.
    return run_command_resolved(socket_path, name, [&](Connection& connection) -> ResolvedReply {
        auto window = tr::resolve_window_target_or_current(connection, target);
        if (!window) return std::unexpected(std::move(window).error());
        // Sent over the connection that resolved the window, and the window is moved into the
        // call, which therefore has to take it by value or as an rvalue.
        return sent(call(connection, std::move(*window)));
    });
}

// Builds the message for a command without a handler: the name "foo" with the words "a" and "b"
// gives "command not implemented: foo a b". Without words the message ends after the name.
Outcome not_implemented(std::string_view name, const std::vector<std::string>& words = {}) {
    return fail("command not implemented: " + std::string(name) + unsupported_argument_suffix(words));
}

// The session of -t, else the current one.
tr::Resolved<proto::SessionName> session_or_current(Connection& connection,
                                                    const std::optional<cli_args::TargetSpec>& target) {
    return tr::resolve_session_listing_target(connection, target);
}

// The pane of -t, else the current one.
tr::Resolved<proto::PaneTarget> pane_or_current(Connection& connection,
                                                const std::optional<cli_args::TargetSpec>& target) {
    // The two lookups are kept apart, so a target that was given but cannot be resolved is an
    // error and never falls back to the current pane.
    if (target) return tr::resolve_pane_target_spec(connection, *target);
    return tr::resolve_current_pane_target(connection);
}

// The pane of a target given, else none.
std::expected<std::optional<proto::PaneTarget>, ExitFailure> pane_when_given(
    Connection& connection, const std::optional<cli_args::TargetSpec>& target) {
    // No target is a success holding an empty optional, while the failure side is kept for a
    // target that was given and not found. Callers must check the outer result before they move
    // the inner one.
    if (!target) return std::optional<proto::PaneTarget>();
    auto pane = tr::resolve_pane_target_spec(connection, *target);
    if (!pane) return std::unexpected(std::move(pane).error());
    return std::optional(std::move(*pane));
}

// The counterpart of window_command for commands that act on a session: call receives the
// connection and the resolved session name, and whatever else it needs comes from its own
// captures.
template <class Call>
Outcome session_command(const std::string& socket_path, std::string_view name,
                        const std::optional<cli_args::TargetSpec>& target, Call call) {
    return run_command_resolved(socket_path, name, [&](Connection& connection) -> ResolvedReply {
        auto session = session_or_current(connection, target);
        if (!session) return std::unexpected(std::move(session).error());
        return sent(call(connection, std::move(*session)));
    });
}

// Does the same for a pane. Without -t the current pane is resolved here, on the client side, so
// call is handed a definite pane; commands that should leave that choice open use pane_when_given
// instead.
template <class Call>
Outcome pane_command(const std::string& socket_path, std::string_view name,
                     const std::optional<cli_args::TargetSpec>& target, Call call) {
    return run_command_resolved(socket_path, name, [&](Connection& connection) -> ResolvedReply {
        auto pane = pane_or_current(connection, target);
        if (!pane) return std::unexpected(std::move(pane).error());
        return sent(call(connection, std::move(*pane)));
    });
}

Outcome run_display_panes(const cli_args::DisplayPanesArgs& args, const std::string& socket_path) {
    return run_command_resolved(socket_path, "display-panes", [&](Connection& connection) -> ResolvedReply {
        auto session = session_or_current(connection, args.target);
        if (!session) {
            // With -t, whichever way the lookup failed, the user sees the client-target error
            // quoting the text typed. Without -t the original failure is passed on.
            if (args.target) return std::unexpected(tr::display_panes_client_target_error(args.target->raw));
            return std::unexpected(std::move(session).error());
        }
        std::optional<std::string> templ;
        // Joins the words with single spaces, so "select-pane", "-t", "%1" become "select-pane -t
        // %1". With no words the template stays unset, which is not the same as an empty one.
        for (const auto& word : args.template_words) templ = templ ? *templ + " " + word : word;
        proto::DisplayPanesRequest request;
        request.target = std::move(*session);
        request.duration_ms = args.duration_ms;
        request.non_blocking = args.non_blocking;
        request.no_command = args.no_command;
        request.command_template = std::move(templ);
        auto reply = commands::display_panes(connection, std::move(request));
        if (reply && args.target) {
            const auto* error = reply->get_if<proto::ResponseKind::Error>();
            // Recognised by the exact message text, so this has to change together with the
            // server's wording. Other errors, and this one when no -t was given, are handed on as
            // an ordinary reply.
            if (error != nullptr && error->error.message() == "no current client") {
                return std::unexpected(tr::display_panes_client_target_error(args.target->raw));
            }
        }
        return sent(std::move(reply));
    });
}

// Without a layout nothing is sent: the command only checks that its
// target exists, so an exact window text is asked of the server too.
Outcome run_select_layout_noop(const std::optional<cli_args::TargetSpec>& target, const std::string& socket_path) {
    // Connects by hand because there is no reply to pass to run_command_resolved; a successful
    // lookup is the whole result.
    auto connection = connect_no_start(socket_path);
    if (!connection) return std::unexpected(std::move(connection).error());
    auto window = tr::resolve_existing_window_target_or_current(*connection, target);
    if (!window) return std::unexpected(std::move(window).error());
    return 0;
}

// Tries the text as a layout name first and as a custom layout second, with one kind of request
// for each. The window is resolved before the text is looked at, so with both a bad target and a
// bad layout the target is the one reported.
Outcome run_select_layout(const cli_args::SelectLayoutArgs& args, const std::string& socket_path) {
    if (!args.layout) return run_select_layout_noop(args.target, socket_path);
    return run_command_resolved(socket_path, "select-layout", [&](Connection& connection) -> ResolvedReply {
        auto window = tr::resolve_window_target_or_current(connection, args.target);
        if (!window) return std::unexpected(std::move(window).error());
        const std::string& layout = *args.layout;
        if (auto name = proto::layout_name_from_str(layout)) {
            // The name lookup knows these two mirrored layouts, but this command refuses them,
            // with the same message as for an unknown name.
            if (*name == proto::LayoutName::MainHorizontalMirrored || *name == proto::LayoutName::MainVerticalMirrored) {
                return fail("invalid layout: " + layout);
            }
            return sent(commands::select_layout(connection, {proto::SelectLayoutTarget{std::move(*window)}, *name}));
        }
        // A comma is the only thing that marks a custom layout here: "tall" is refused at once,
        // while "abcd,80x24,0,0" is sent on unchanged. The rest of its form is not checked on this
        // side.
        if (layout.find(',') == std::string::npos) return fail("invalid layout: " + layout);
        return sent(commands::select_custom_layout(connection, {proto::SelectLayoutTarget{std::move(*window)}, layout}));
    });
}

}  // namespace

// Puts a space before each word, so the result can be appended directly to a message: "-x" and
// "foo" give " -x foo", and an empty list gives an empty text. Words are not quoted, so one that
// contains spaces looks like several.
std::string unsupported_argument_suffix(const std::vector<std::string>& words) {
    std::string suffix;
    for (const auto& word : words) suffix += " " + word;
    return suffix;
}

// Runs the commands one after another and returns the status of the last. A failure is returned at
// once and the commands behind it do not run, but what earlier ones did stays done. A nonzero
// status that is not a failure does not stop the queue; the next command overwrites it.
Outcome dispatch_command_queue(std::vector<Command> queue, const std::string& socket_path,
                               const StartupOptions& options, const proto::ClientTerminalContext& terminal) {
    // An empty command line means new-session with default arguments. This also guarantees at
    // least one pass of the loop, so the initial status of 0 is never what the caller gets.
    if (queue.empty()) queue.push_back(Command::make<K::NewSession>({}));
    std::int32_t status = 0;
    for (auto& command : queue) {
        // The command is moved out, so the queue's entries are spent afterwards. The options are
        // copied for each call, which keeps what dispatch derives for one command from reaching
        // the next.
        auto outcome = dispatch(std::move(command), socket_path, options, terminal);
        if (!outcome) return outcome;
        status = *outcome;
    }
    return status;
}

// One case for every command of the command line (cli_args/command_list.def):
// a command without its case fails the build here.
#pragma clang diagnostic push
#pragma clang diagnostic error "-Wswitch"
#pragma clang diagnostic error "-Wswitch-enum"
Outcome dispatch(Command command, const std::string& socket_path, StartupOptions base,
                 const proto::ClientTerminalContext& terminal) {
    // Derived from the kind before the switch, so the handlers below that take options see the
    // answer for this very command. The references named args in the cases point into command,
    // which is this function's own copy and outlives the calls made from them.
    const StartupOptions options = base.for_command(may_start_server(command.kind()));
    switch (command.kind()) {
        // This and attach-session are the two handlers that also receive the terminal context.
        case K::NewSession: return run_new_session(command.get<K::NewSession>(), socket_path, options, terminal);
        case K::AttachSession:
            return run_attach_session(command.get<K::AttachSession>(), socket_path, options, terminal);
        case K::ListClients: return run_list_clients(command.get<K::ListClients>(), socket_path);
        case K::DetachClient: return run_detach_client(command.get<K::DetachClient>(), socket_path);
        case K::SwitchClient: return run_switch_client(command.get<K::SwitchClient>(), socket_path);
        case K::RefreshClient: return run_refresh_client(command.get<K::RefreshClient>(), socket_path);
        case K::SuspendClient: return run_suspend_client(command.get<K::SuspendClient>(), socket_path);
        case K::StartServer: return run_start_server(socket_path, options);
        case K::KillServer: return run_kill_server(socket_path);
        case K::HasSession: return run_has_session(command.get<K::HasSession>(), socket_path);
        case K::KillSession: return run_kill_session(command.get<K::KillSession>(), socket_path);
        case K::RenameSession: return run_rename_session(command.get<K::RenameSession>(), socket_path);
        case K::ListSessions: return run_list_sessions(command.get<K::ListSessions>(), socket_path);
        case K::ServerAccess: {
            const auto& args = command.get<K::ServerAccess>();
            return run_command(socket_path, "server-access", [&](Connection& connection) {
                // The request is filled by position, and several neighbours are plain flags, so
                // swapping two of them would still compile and silently change the meaning. The
                // same care is needed with the other brace-filled requests below.
                return commands::server_access(
                    connection, {args.add, args.deny, args.list, args.read_only, args.write, args.user});
            });
        }
        case K::LockServer:
            // Needs no target, so it uses run_command, whose callback returns the client's reply
            // as it is. The resolved variant exists for callbacks that can also fail before
            // sending.
            return run_command(socket_path, "lock-server", [](Connection& c) { return commands::lock_server(c); });
        case K::LockClient: {
            // Without -t the requester's own client ("="), as in the command queue.
            const auto& args = command.get<K::LockClient>();
            return run_command(socket_path, "lock-client",
                               [&](Connection& c) { return commands::lock_client(c, args.target.value_or("=")); });
        }
        case K::KillWindow: {
            const auto& args = command.get<K::KillWindow>();
            // The args captured by reference supply the one flag beyond the window; the same
            // pattern serves the other cases that add an argument to the resolved target.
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
        case K::LockSession: {
            const auto& args = command.get<K::LockSession>();
            return session_command(socket_path, "lock-session", args.target,
                                   [](Connection& c, proto::SessionName s) { return commands::lock_session(c, std::move(s)); });
        }
        case K::LastWindow: {
            const auto& args = command.get<K::LastWindow>();
            return session_command(socket_path, "last-window", args.target,
                                   [](Connection& c, proto::SessionName s) { return commands::last_window(c, std::move(s)); });
        }
        case K::NextWindow: {
            const auto& args = command.get<K::NextWindow>();
            return session_command(socket_path, "next-window", args.target, [&](Connection& c, proto::SessionName s) {
                return commands::next_window(c, {std::move(s), args.alerts_only});
            });
        }
        case K::PreviousWindow: {
            const auto& args = command.get<K::PreviousWindow>();
            return session_command(socket_path, "previous-window", args.target, [&](Connection& c, proto::SessionName s) {
                return commands::previous_window(c, {std::move(s), args.alerts_only});
            });
        }
        case K::RotateWindow: {
            const auto& args = command.get<K::RotateWindow>();
            // Up is the direction unless down was asked for; there is no third state for a missing
            // choice.
            const auto direction = args.down ? proto::RotateWindowDirection::Down : proto::RotateWindowDirection::Up;
            return window_command(socket_path, "rotate-window", args.target, [&](Connection& c, proto::WindowTarget w) {
                return commands::rotate_window_with_zoom(c, {std::move(w), direction, args.restore_zoom});
            });
        }
        case K::LastPane: {
            const auto& args = command.get<K::LastPane>();
            return window_command(socket_path, "last-pane", args.target,
                                  [](Connection& c, proto::WindowTarget w) { return commands::last_pane(c, std::move(w)); });
        }
        case K::NextLayout: {
            const auto& args = command.get<K::NextLayout>();
            return window_command(socket_path, "next-layout", args.target,
                                  [](Connection& c, proto::WindowTarget w) { return commands::next_layout(c, {std::move(w)}); });
        }
        case K::PreviousLayout: {
            const auto& args = command.get<K::PreviousLayout>();
            return window_command(socket_path, "previous-layout", args.target, [](Connection& c, proto::WindowTarget w) {
                return commands::previous_layout(c, {std::move(w)});
            });
        }
        case K::UnlinkWindow: {
            const auto& args = command.get<K::UnlinkWindow>();
            return run_command_resolved(socket_path, "unlink-window", [&](Connection& c) -> ResolvedReply {
                // Uses the lookup that requires the window to exist, as select-layout without a
                // layout does, and not the one in window_command. That is why this case spells out
                // the steps itself.
                auto window = tr::resolve_existing_window_target_or_current(c, args.target);
                if (!window) return std::unexpected(std::move(window).error());
                return sent(commands::unlink_window(c, {std::move(*window), args.kill_if_last}));
            });
        }
        case K::SwapWindow: {
            const auto& args = command.get<K::SwapWindow>();
            return run_command_resolved(socket_path, "swap-window", [&](Connection& c) -> ResolvedReply {
                // Two targets do not fit window_command, so both are resolved here on one
                // connection. The source comes first, so its error is the one shown when both are
                // bad, and only the target goes through the lookup that can fall back to the
                // current window.
                auto source = tr::resolve_window_target_spec(c, args.source, false);
                if (!source) return std::unexpected(std::move(source).error());
                auto target = tr::resolve_window_target_or_current(c, args.target);
                if (!target) return std::unexpected(std::move(target).error());
                return sent(commands::swap_window(c, {std::move(*source), std::move(*target), args.detached}));
            });
        }
        case K::KillPane: {
            const auto& args = command.get<K::KillPane>();
            return pane_command(socket_path, "kill-pane", args.target, [&](Connection& c, proto::PaneTarget p) {
                return commands::kill_pane_with_options(c, {std::move(p), args.kill_all_except});
            });
        }
        case K::RespawnPane: {
            const auto& args = command.get<K::RespawnPane>();
            return pane_command(socket_path, "respawn-pane", args.target, [&](Connection& c, proto::PaneTarget p) {
                // Filled field by field instead of by position, because some fields are set only
                // under a condition.
                proto::RespawnPaneRequest request;
                request.target = std::move(p);
                request.kill = args.kill;
                // Without a start directory the field keeps its default, which leaves the request
                // without a choice made by the client.
                if (args.start_directory) request.start_directory = *args.start_directory;
                request.environment = unless_empty(args.environment);
                request.command = unless_empty(args.command);
                return commands::respawn_pane(c, std::move(request));
            });
        }
        case K::ClearHistory: {
            const auto& args = command.get<K::ClearHistory>();
            return pane_command(socket_path, "clear-history", args.target, [&](Connection& c, proto::PaneTarget p) {
                return commands::clear_history(c, {std::move(p), args.reset_hyperlinks});
            });
        }
        case K::PasteBuffer: {
            const auto& args = command.get<K::PasteBuffer>();
            return pane_command(socket_path, "paste-buffer", args.target, [&](Connection& c, proto::PaneTarget p) {
                // Another request filled by position: name, pane, then delete_after, separator,
                // linefeed, raw and bracketed. Several of these are switches, so a field added to
                // the request must go in at its matching place here.
                return commands::paste_buffer(c, {args.name, std::move(p), args.delete_after, args.separator,
                                                  args.linefeed, args.raw, args.bracketed});
            });
        }
        case K::CopyMode: {
            const auto& args = command.get<K::CopyMode>();
            return run_command_resolved(socket_path, "copy-mode", [&](Connection& c) -> ResolvedReply {
                // Without -t the request carries no pane at all, unlike the pane_command cases,
                // where the client looks up the current pane first.
                auto target = pane_when_given(c, args.target);
                if (!target) return std::unexpected(std::move(target).error());
                // Resolved second although it may be the one that is missing: an absent source is
                // a success holding none, so only a source that was given can stop the command
                // here.
                auto source = pane_when_given(c, args.source);
                if (!source) return std::unexpected(std::move(source).error());
                return sent(commands::copy_mode(
                    c, {std::move(*target), args.page_down, args.exit_on_scroll, args.hide_position,
                        args.mouse_drag_start, args.cancel_mode, args.scrollbar_scroll, std::move(*source), args.page_up}));
            });
        }
        case K::ClockMode: {
            const auto& args = command.get<K::ClockMode>();
            return run_command_resolved(socket_path, "clock-mode", [&](Connection& c) -> ResolvedReply {
                // Here too an absent target is sent as none, which is why this case does not use
                // pane_command.
                auto target = pane_when_given(c, args.target);
                if (!target) return std::unexpected(std::move(target).error());
                return sent(commands::clock_mode(c, {std::move(*target)}));
            });
        }
        case K::RunShell: {
            const auto& args = command.get<K::RunShell>();
            return run_command_resolved(socket_path, "run-shell", [&](Connection& c) -> ResolvedReply {
                // The pane is optional for the request. A target that was given but cannot be
                // found still stops the command before anything is sent to run.
                auto target = pane_when_given(c, args.target);
                if (!target) return std::unexpected(std::move(target).error());
                proto::RunShellRequest request;
                request.command = shell_command_text(args.command);
                request.background = args.background;
                request.as_commands = args.as_commands;
                request.show_stderr = args.show_stderr;
                request.delay_seconds = args.delay_seconds;
                // The client adds no directory of its own, so a missing one stays missing in the
                // request; contrast source-file and the buffer commands, which send the caller's.
                if (args.start_directory) request.start_directory = *args.start_directory;
                request.target = std::move(*target);
                return sent(commands::run_shell(c, std::move(request)));
            });
        }
        case K::IfShell: {
            const auto& args = command.get<K::IfShell>();
            return run_command_resolved(socket_path, "if-shell", [&](Connection& c) -> ResolvedReply {
                auto target = tr::resolve_id_target(c, args.target);
                if (!target) return std::unexpected(std::move(target).error());
                proto::IfShellRequest request;
                // Nothing is evaluated on this side. The condition and both commands travel in one
                // request, and else_command is passed on as parsed, whether or not it was given.
                request.condition = args.condition;
                request.format_mode = args.format_mode;
                request.then_command = args.then_command;
                request.else_command = args.else_command;
                request.target = std::move(*target);
                request.background = args.background;
                return sent(commands::if_shell(c, std::move(request)));
            });
        }
        case K::SetBuffer: {
            const auto& args = command.get<K::SetBuffer>();
            return run_command(socket_path, "set-buffer", [&](Connection& c) {
                // Missing content is sent as zero bytes, so a call that only gives a new name
                // still forms a full request. The text is then copied byte for byte, without any
                // change of encoding.
                const std::string content = args.content.value_or("");
                return commands::set_buffer(c, {args.name, proto::Bytes(content.begin(), content.end()), args.append,
                                                args.new_name, args.set_clipboard});
            });
        }
        case K::DeleteBuffer: {
            const auto& args = command.get<K::DeleteBuffer>();
            return run_command(socket_path, "delete-buffer", [&](Connection& c) { return commands::delete_buffer(c, args.name); });
        }
        case K::LoadBuffer: {
            const auto& args = command.get<K::LoadBuffer>();
            return run_command(socket_path, "load-buffer", [&](Connection& c) {
                // The path is sent as typed with the caller's directory beside it, so "notes.txt"
                // typed in /tmp is sent as "notes.txt" and "/tmp". The directory is read when the
                // request is built.
                return commands::load_buffer(c, {args.path, buffer_file_directory(), args.name, args.set_clipboard});
            });
        }
        case K::SaveBuffer: {
            const auto& args = command.get<K::SaveBuffer>();
            return run_command(socket_path, "save-buffer", [&](Connection& c) {
                // Pairs path and directory in the same way as load-buffer, but its last flag is
                // append and not the clipboard, so the two lists are not interchangeable.
                return commands::save_buffer(c, {args.path, buffer_file_directory(), args.name, args.append});
            });
        }
        case K::ShowEnvironment: {
            const auto& args = command.get<K::ShowEnvironment>();
            return run_payload_command_resolved(socket_path, "show-environment", [&](Connection& c) -> ResolvedReply {
                // Starts as the global scope and is replaced only when the global flag is absent.
                // With the flag no session is looked up, so a target given beside it is ignored.
                proto::ScopeSelector scope{proto::ScopeSelector::Global{}};
                if (!args.global) {
                    auto target = tr::resolve_id_session(c, args.target);
                    if (!target) return std::unexpected(std::move(target).error());
                    // There are two layers: the outer result says whether the lookup worked, the
                    // inner optional whether it named a session. An empty inner one leads to the
                    // current session below, and failing to find that ends the command.
                    if (*target) {
                        scope.value = std::move(**target);
                    } else {
                        auto session = tr::resolve_current_session_target(c);
                        if (!session) return std::unexpected(std::move(session).error());
                        scope.value = std::move(*session);
                    }
                }
                return sent(commands::show_environment(c, {std::move(scope), args.name, args.hidden, args.shell_format}));
            });
        }
        case K::DisplayPanes: return run_display_panes(command.get<K::DisplayPanes>(), socket_path);
        case K::SelectLayout: return run_select_layout(command.get<K::SelectLayout>(), socket_path);
        case K::ShowBuffer: {
            const auto& args = command.get<K::ShowBuffer>();
            // The show and list cases from here on use the payload variant of run_command. They
            // take no -t pane or window, so nothing is resolved first.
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
                // The target client is passed on as parsed; the client side does not check that it
                // exists.
                return commands::show_messages(c, {args.jobs, args.terminals, args.target_client});
            });
        }
        case K::WaitFor: {
            const auto& args = command.get<K::WaitFor>();
            // The flags are tested in a fixed order, so signal wins over lock and lock over unlock
            // if more than one is set. With none set the command waits.
            const auto mode = args.signal   ? proto::WaitForMode::Signal
                              : args.lock   ? proto::WaitForMode::Lock
                              : args.unlock ? proto::WaitForMode::Unlock
                                            : proto::WaitForMode::Wait;
            return run_command(socket_path, "wait-for",
                               [&](Connection& c) { return commands::wait_for(c, {args.channel, mode}); });
        }
        case K::SplitWindow: return run_split_window(command.get<K::SplitWindow>(), socket_path);
        case K::ListWindows: return run_list_windows(command.get<K::ListWindows>(), socket_path);
        case K::NewWindow: return run_new_window(command.get<K::NewWindow>(), socket_path);
        case K::LinkWindow: return run_link_window(command.get<K::LinkWindow>(), socket_path);
        case K::MoveWindow: return run_move_window(command.get<K::MoveWindow>(), socket_path);
        case K::ResizeWindow: return run_resize_window(command.get<K::ResizeWindow>(), socket_path);
        case K::RespawnWindow: return run_respawn_window(command.get<K::RespawnWindow>(), socket_path);
        case K::ListPanes: return run_list_panes(command.get<K::ListPanes>(), socket_path);
        case K::SelectPane: return run_select_pane(command.get<K::SelectPane>(), socket_path);
        case K::ResizePane: return run_resize_pane(command.get<K::ResizePane>(), socket_path);
        case K::PipePane: return run_pipe_pane(command.get<K::PipePane>(), socket_path);
        case K::JoinPane: return run_join_pane(command.get<K::JoinPane>(), socket_path);
        case K::MovePane: return run_move_pane(command.get<K::MovePane>(), socket_path);
        case K::SwapPane: return run_swap_pane(command.get<K::SwapPane>(), socket_path);
        case K::BreakPane: return run_break_pane(command.get<K::BreakPane>(), socket_path);
        case K::CapturePane: return run_capture_pane(command.get<K::CapturePane>(), socket_path);
        // The leading flag is what separates the window form of a command from the general one:
        // false here and true for set-window-option. The two show-options cases follow the same
        // scheme.
        case K::SetOption: return run_set_option(false, command.get<K::SetOption>(), socket_path);
        case K::SetWindowOption: return run_set_option(true, command.get<K::SetWindowOption>(), socket_path);
        case K::ShowOptions: return run_show_options(false, command.get<K::ShowOptions>(), socket_path);
        case K::ShowWindowOptions: return run_show_options(true, command.get<K::ShowWindowOptions>(), socket_path);
        case K::SetHook: return run_set_hook(command.get<K::SetHook>(), socket_path);
        case K::ShowHooks: return run_show_hooks(command.get<K::ShowHooks>(), socket_path);
        case K::SetEnvironment: return run_set_environment(command.get<K::SetEnvironment>(), socket_path);
        case K::BindKey: return run_bind_key(command.get<K::BindKey>(), socket_path);
        case K::UnbindKey: return run_unbind_key(command.get<K::UnbindKey>(), socket_path);
        case K::SendKeys: return run_send_keys(command.get<K::SendKeys>(), socket_path);
        case K::SendPrefix: return run_send_prefix(command.get<K::SendPrefix>(), socket_path);
        case K::ListKeys: return run_list_keys(command.get<K::ListKeys>(), socket_path);
        // Gets neither a socket path nor options, so its answer cannot depend on which server was
        // chosen.
        case K::ListCommands: return run_list_commands(command.get<K::ListCommands>());
        // The last of the four cases that pass the options on; it needs them because
        // run_source_file may have to start the server it connects to.
        case K::SourceFile: return run_source_file(command.get<K::SourceFile>(), socket_path, options);
        // From here to show-prompt-history the commands are sent as text through queued. The kind
        // appears twice on each line and both must agree, or the wrong argument type is asked of
        // the command.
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
        // A name the translation does not know.
        case K::Unsupported: {
            const auto& args = command.get<K::Unsupported>();
            // Repeats the name and words as they were typed, so the message shows the user the
            // whole command that was not understood.
            return not_implemented(args.name, args.words);
        }
    }
    // No kind comes here; a number that is none is answered as an unknown name.
    return not_implemented(command.name());
}
#pragma clang diagnostic pop

}  // namespace zenk::cli
