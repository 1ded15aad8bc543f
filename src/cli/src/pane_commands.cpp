/*
 * Runs the pane commands: turns parsed arguments into requests over a client connection and the
 * replies into an Outcome. A command resolves its target specs on the same connection that then
 * carries the request, and the first failure is returned unchanged to the caller. Commands with a
 * simple reply pass a lambda to run_command_resolved; listing, marking and capturing hold the
 * connection themselves because they send several requests or treat the reply in their own way.
 * Size and capture bound texts are parsed before a connection is asked for, so a malformed value
 * fails without involving the server.
 */
#include "zenk/cli/pane_commands.hpp"

#include "zenk/cli/cli_response.hpp"
#include "zenk/cli/command_runner.hpp"
#include "zenk/cli/number_text.hpp"
#include "zenk/cli/startup.hpp"
#include "zenk/cli/target_resolution.hpp"
#include "zenk/client/commands.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"

namespace zenk::cli {
namespace {

namespace commands = client::commands;
namespace tr = target_resolution;
using client::Connection;
using proto::ResponseKind;

// The view borrows the bytes of output, so it is valid only while the reply that owns them is
// alive and unchanged.
std::string_view bytes_text(const proto::CommandOutput& output) {
    return {reinterpret_cast<const char*>(output.stdout.data()), output.stdout.size()};
}

// Falls back to the current pane only when no spec was given. A spec that fails to resolve returns
// its error, so a mistyped target never acts on the current pane instead.
tr::Resolved<proto::PaneTarget> target_or_current_pane(Connection& connection,
                                                const std::optional<cli_args::TargetSpec>& target) {
    if (target) return tr::resolve_pane_target_spec(connection, *target);
    return tr::resolve_current_pane_target(connection);
}

// The session's current window, from its window list.
tr::Resolved<std::uint32_t> resolve_active_window_index(Connection& connection, const proto::SessionName& session) {
    // Asks for one "index:active" line per window, so that a session whose window 3 is current has
    // the line "3:1" among others such as "0:0".
    auto reply = commands::list_windows(connection, {session, std::string("#{window_index}:#{window_active}")});
    if (!reply) return std::unexpected(ExitFailure::from_client(reply.error()));
    auto output = cli_response::expect_command_output(*reply, "list-windows");
    if (!output) return std::unexpected(std::move(output).error());
    for (const auto& line : tr::output_lines(bytes_text(**output))) {
        const auto last = line.rfind(':');
        // Compares what follows the last colon: "3:1" gives "1" and goes on, "0:0" is skipped. A
        // line without a colon is compared whole, so a bare "1" passes here and is then rejected
        // as malformed by the check for the first colon.
        if (line.substr(last == std::string::npos ? 0 : last + 1) != "1") continue;
        const auto first = line.find(':');
        if (first == std::string::npos) return fail("active window output is malformed");
        auto index = parse_decimal<std::uint32_t>(std::string_view(line).substr(0, first));
        if (!index) return fail("invalid active window index from server: " + index.error());
        return *index;
    }
    return fail("list-panes could not resolve the active window");
}

// One list-panes request. An empty window means that the request names the session alone, which is
// how the all-sessions listing uses it.
struct PaneQuery {
    proto::SessionName session;
    std::optional<std::uint32_t> window;
};

// Settles which single window to list. No spec or a plain session leads to that session's current
// window, at the cost of one more request; a window or pane spec already carries the window index.
tr::Resolved<PaneQuery> window_query(Connection& connection, const std::optional<cli_args::TargetSpec>& spec) {
    // Takes the session by value because it ends up in the result. The lookup has to finish before
    // the move, since it still reads the name.
    auto with_active = [&](proto::SessionName session) -> tr::Resolved<PaneQuery> {
        auto window = resolve_active_window_index(connection, session);
        if (!window) return std::unexpected(std::move(window).error());
        return PaneQuery{std::move(session), *window};
    };
    // Covers the three forms that a resolved target can take here. For a pane the pane index is
    // dropped: the listing is of the whole window that holds it. The last std::get throws if
    // Target ever holds a further alternative, so a new one needs its own branch.
    auto from_target = [&](const proto::Target& target) -> tr::Resolved<PaneQuery> {
        if (const auto* session = std::get_if<proto::SessionName>(&target.value)) return with_active(*session);
        if (const auto* window = std::get_if<proto::WindowTarget>(&target.value)) {
            return PaneQuery{window->session_name, window->window_index};
        }
        const auto& pane = std::get<proto::PaneTarget>(target.value);
        return PaneQuery{pane.session_name, pane.window_index};
    };
    if (!spec) {
        auto session = tr::resolve_session_listing_target(connection, std::nullopt);
        if (!session) return std::unexpected(std::move(session).error());
        return with_active(std::move(*session));
    }
    // Asked even in the plain forms: the session part may be a prefix, "$"
    // and an id, or "=" and a name. A lone word names a session, but for a
    // window id ("@3") or a pane id ("%5") that session would be the one
    // holding it, and its current window another window.
    const bool names_by_id = spec->raw.starts_with('@') || spec->raw.starts_with('%');
    // spec->target is empty when the text has no parsed form, and such a spec goes to the general
    // resolver below, as do window and pane forms and ids.
    if (spec->target && spec->target->kind() == proto::Target::Kind::Session && !names_by_id) {
        auto session = tr::resolve_session_target_spec(connection, *spec, false);
        if (!session) return std::unexpected(std::move(session).error());
        return with_active(std::move(*session));
    }
    // A window is asked for, yet the answer is still taken apart by from_target, which also copes
    // with a session or a pane.
    auto target = tr::resolve_target_spec(connection, *spec, proto::ResolveTargetType::Window, false, false);
    if (!target) return std::unexpected(std::move(target).error());
    return from_target(*target);
}

// The first flag set wins, in the order up, down, left, right. An empty result tells
// run_select_pane to go on to its other forms.
std::optional<proto::PaneDirection> select_direction(const cli_args::SelectPaneArgs& args) {
    if (args.up) return proto::PaneDirection::Up;
    if (args.down) return proto::PaneDirection::Down;
    if (args.left) return proto::PaneDirection::Left;
    if (args.right) return proto::PaneDirection::Right;
    return std::nullopt;
}

// A request carries one adjustment, so the first option present wins: relative moves come before
// absolute sizes, and those before zoom and mouse. With down at 5 and columns at 80 the result is
// Down{5} and the columns are not used. With no option set, NoOp is still sent to the server.
proto::ResizePaneAdjustment resize_adjustment(const cli_args::ResizePaneArgs& args) {
    using A = proto::ResizePaneAdjustment;
    if (args.down) return A{A::Down{*args.down}};
    if (args.up) return A{A::Up{*args.up}};
    if (args.left) return A{A::Left{*args.left}};
    if (args.right) return A{A::Right{*args.right}};
    if (args.columns) return A{A::AbsoluteWidth{*args.columns}};
    if (args.rows) return A{A::AbsoluteHeight{*args.rows}};
    if (args.zoom) return A{A::Zoom{}};
    if (args.mouse) return A{A::Mouse{}};
    return A{A::NoOp{}};
}

// Shared body of join-pane and move-pane. Request must be brace-initializable from source, target,
// direction, detached, before, full_size and size in that order; a type with another field order
// could compile and still mix up the three flags.
template <class Request>
Outcome run_transfer(const cli_args::JoinPaneArgs& args, const std::string& socket_path, std::string_view name) {
    auto size = parse_pane_split_size(args.size, args.percentage);
    if (!size) return std::unexpected(std::move(size).error());
    // The lambda captures args and size by reference, which holds because it runs before this
    // function returns.
    return run_command_resolved(socket_path, name, [&](Connection& c) -> ResolvedReply {
        // The source is resolved before the target, so when both are wrong the user sees the error
        // for the source.
        auto source = tr::resolve_pane_target_spec(c, args.source);
        if (!source) return std::unexpected(std::move(source).error());
        auto target = target_or_current_pane(c, args.target);
        if (!target) return std::unexpected(std::move(target).error());
        // Vertical is the split when no direction was asked for. The size is itself optional after
        // the error check: it is empty when neither a size nor a percentage was given.
        Request request{std::move(*source), std::move(*target),
                        args.horizontal ? proto::SplitDirection::Horizontal : proto::SplitDirection::Vertical,
                        args.detached, args.before, args.full_size, *size};
        return sent(c.roundtrip(proto::Request::from(std::move(request))));
    });
}

}  // namespace

// Works in two stages: first the list of queries, then one request for each. Lines are gathered
// and written at the end, so an error for any one session leaves nothing printed, not even the
// panes of the sessions before it.
Outcome run_list_panes(const cli_args::ListPanesArgs& args, const std::string& socket_path) {
    auto connection = connect_no_start(socket_path);
    if (!connection) return std::unexpected(std::move(connection).error());
    std::vector<PaneQuery> queries;
    if (args.all_sessions) {
        auto sessions = tr::list_session_names(*connection);
        if (!sessions) return std::unexpected(std::move(sessions).error());
        for (auto& session : *sessions) queries.push_back({std::move(session), std::nullopt});
    } else {
        auto query = window_query(*connection, args.target);
        if (!query) return std::unexpected(std::move(query).error());
        queries.push_back(std::move(*query));
    }
    std::vector<std::string> lines;
    for (const auto& query : queries) {
        auto reply = commands::list_panes_in_window(*connection, {query.session, query.window, args.format});
        if (!reply) return std::unexpected(ExitFailure::from_client(reply.error()));
        auto output = cli_response::expect_command_output(*reply, "list-panes");
        if (!output) return std::unexpected(std::move(output).error());
        const std::string prefix = query.session.str() + ":";
        for (auto& line : tr::output_lines(bytes_text(**output))) {
            // In the short format the session name is cut from the front: for session "work" the
            // line "work:1.0" becomes "1.0". A format given by the user is left alone, since its
            // text may start with the same characters on purpose, and a line without the prefix
            // stays whole.
            if (args.short_format && !args.format && line.starts_with(prefix)) line.erase(0, prefix.size());
            lines.push_back(std::move(line));
        }
    }
    return write_lines_output(lines);
}

// Tries three forms in a fixed order: direction, then mark or clear, then plain selection. With a
// direction, the mark flags and the title are not read.
Outcome run_select_pane(const cli_args::SelectPaneArgs& args, const std::string& socket_path) {
    if (auto direction = select_direction(args)) {
        return run_command_resolved(socket_path, "select-pane", [&](Connection& c) -> ResolvedReply {
            auto pane = target_or_current_pane(c, args.target);
            if (!pane) return std::unexpected(std::move(pane).error());
            return sent(commands::select_pane_adjacent(c, {std::move(*pane), *direction}));
        });
    }
    if (args.mark || args.clear_marked) {
        auto connection = connect_no_start(socket_path);
        if (!connection) return std::unexpected(std::move(connection).error());
        auto pane = target_or_current_pane(*connection, args.target);
        if (!pane) return std::unexpected(std::move(pane).error());
        // One request serves both marking and clearing, told apart by clear_marked: mark alone
        // sends false, and clear sends true even when mark is set too.
        auto reply = commands::select_pane_mark_with_title(*connection, {std::move(*pane), args.clear_marked, args.title});
        if (!reply) return std::unexpected(ExitFailure::from_client(reply.error()));
        if (auto accepted = cli_response::expect_command_success(*reply, "select-pane"); !accepted) {
            return std::unexpected(std::move(accepted).error());
        }
        return 0;
    }
    return run_command_resolved(socket_path, "select-pane", [&](Connection& c) -> ResolvedReply {
        auto pane = target_or_current_pane(c, args.target);
        if (!pane) return std::unexpected(std::move(pane).error());
        return sent(commands::select_pane(c, {std::move(*pane), args.title}));
    });
}

Outcome run_resize_pane(const cli_args::ResizePaneArgs& args, const std::string& socket_path) {
    const auto adjustment = resize_adjustment(args);
    return run_command_resolved(socket_path, "resize-pane", [&](Connection& c) -> ResolvedReply {
        auto pane = target_or_current_pane(c, args.target);
        if (!pane) return std::unexpected(std::move(pane).error());
        return sent(commands::resize_pane(c, {std::move(*pane), adjustment}));
    });
}

Outcome run_pipe_pane(const cli_args::PipePaneArgs& args, const std::string& socket_path) {
    // Stays empty when no command words were given, so the request can tell "no command" from a
    // command text.
    std::optional<std::string> command;
    if (!args.command.empty()) command = shell_command_text(args.command);
    // Input alone pipes only input; otherwise the pane's output is piped.
    const bool output = !args.stdin || args.stdout;
    // The output flag is true with neither stdin nor stdout set, false with stdin alone, and true
    // with both.
    return run_command_resolved(socket_path, "pipe-pane", [&](Connection& c) -> ResolvedReply {
        auto pane = target_or_current_pane(c, args.target);
        if (!pane) return std::unexpected(std::move(pane).error());
        return sent(commands::pipe_pane(c, {std::move(*pane), args.stdin, output, args.once, command}));
    });
}

// The outer expected reports a bad text, the inner optional says that no size was asked for. A
// percentage wins over a size and is turned into text first, so both spellings share one check:
// percentage 30 and size "30%" both give Percentage{30}, while size "12" gives Cells{12}.
std::expected<std::optional<proto::PaneSplitSize>, ExitFailure> parse_pane_split_size(
    const std::optional<std::string>& size, std::optional<std::uint8_t> percentage) {
    std::string text;
    if (percentage) {
        text = std::to_string(*percentage) + "%";
    } else if (size) {
        text = *size;
    } else {
        return std::nullopt;
    }
    // The test for empty text must come first, because back() on an empty string is undefined.
    if (!text.empty() && text.back() == '%') {
        auto percent = parse_decimal<std::uint8_t>(std::string_view(text).substr(0, text.size() - 1));
        if (!percent) return fail("invalid pane size percentage '" + text + "': " + percent.error());
        // The byte type can hold values up to 255, so the upper limit needs its own check: "100%"
        // is accepted and "101%" is refused.
        if (*percent > 100) return fail("invalid pane size percentage '" + text + "': must be between 0 and 100");
        return proto::PaneSplitSize{proto::PaneSplitSize::Percentage{*percent}};
    }
    auto cells = parse_decimal<std::uint32_t>(text);
    if (!cells) return fail("invalid pane size '" + text + "': " + cells.error());
    return proto::PaneSplitSize{proto::PaneSplitSize::Cells{*cells}};
}

Outcome run_join_pane(const cli_args::JoinPaneArgs& args, const std::string& socket_path) {
    return run_transfer<proto::JoinPaneRequest>(args, socket_path, "join-pane");
}

// Takes the same arguments and follows the same rules as run_join_pane; only the request type and
// the command name differ.
Outcome run_move_pane(const cli_args::JoinPaneArgs& args, const std::string& socket_path) {
    return run_transfer<proto::MovePaneRequest>(args, socket_path, "move-pane");
}

// Has two forms: down or up swaps the target pane with a neighbour, otherwise an explicit source
// is swapped with the target. Both argument checks fail before a connection is asked for. If down
// and up are both set, down wins.
Outcome run_swap_pane(const cli_args::SwapPaneArgs& args, const std::string& socket_path) {
    if (args.down || args.up) {
        if (args.source) return fail("swap-pane -D/-U does not accept -s");
        return run_command_resolved(socket_path, "swap-pane", [&](Connection& c) -> ResolvedReply {
            auto pane = target_or_current_pane(c, args.target);
            if (!pane) return std::unexpected(std::move(pane).error());
            if (args.down) return sent(commands::swap_pane_with_next(c, *pane, args.detached, args.preserve_zoom));
            return sent(commands::swap_pane_with_previous(c, *pane, args.detached, args.preserve_zoom));
        });
    }
    // Keeps the dereference of args.source in the lambda below valid.
    if (!args.source) return fail("swap-pane requires -s source-pane unless -D/-U is used");
    return run_command_resolved(socket_path, "swap-pane", [&](Connection& c) -> ResolvedReply {
        auto source = tr::resolve_pane_target_spec(c, *args.source);
        if (!source) return std::unexpected(std::move(source).error());
        auto target = target_or_current_pane(c, args.target);
        if (!target) return std::unexpected(std::move(target).error());
        return sent(commands::swap_pane(
            c, {std::move(*source), std::move(*target), std::nullopt, args.detached, args.preserve_zoom}));
    });
}

Outcome run_break_pane(const cli_args::BreakPaneArgs& args, const std::string& socket_path) {
    return run_command_resolved(socket_path, "break-pane", [&](Connection& c) -> ResolvedReply {
        auto source = target_or_current_pane(c, args.source);
        if (!source) return std::unexpected(std::move(source).error());
        // Without a target option this stays empty in the request; unlike the source pane, it is
        // not filled in with a current one.
        std::optional<proto::WindowTarget> target;
        if (args.target) {
            auto window = tr::resolve_window_target_spec(c, *args.target, true);
            if (!window) return std::unexpected(std::move(window).error());
            target = std::move(*window);
        }
        return sent(commands::break_pane(c, {std::move(*source), std::move(target), args.name, args.detached,
                                             args.after, args.before, args.print_target, args.format}));
    });
}

// Reads one end of the captured range; option serves only the error text. No text gives the
// default bound, "-" an open bound without a line, and "-10" the line -10, which is why the number
// is signed. The lone "-" has to be caught before the number parser sees it.
std::expected<CaptureBound, ExitFailure> parse_capture_bound(std::string_view option,
                                                            const std::optional<std::string>& text) {
    if (!text) return CaptureBound{};
    if (*text == "-") return CaptureBound{true, std::nullopt};
    auto line = parse_decimal<std::int64_t>(*text);
    if (!line) return fail("invalid " + std::string(option) + " value '" + *text + "': " + line.error());
    return CaptureBound{false, *line};
}

// Fills in the request before connecting, apart from the target, which needs the connection.
// Without print the reply is only checked for success; with print the captured bytes are streamed
// to the output.
Outcome run_capture_pane(const cli_args::CapturePaneArgs& args, const std::string& socket_path) {
    auto start = parse_capture_bound("-S", args.start);
    if (!start) return std::unexpected(std::move(start).error());
    auto end = parse_capture_bound("-E", args.end);
    if (!end) return std::unexpected(std::move(end).error());
    proto::CapturePaneRequest request;
    request.start = start->line;
    request.end = end->line;
    // For the start text "-" the line is empty and this flag is true; for "-10" the line is -10
    // and the flag is false. The end bound follows the same pattern.
    request.start_is_absolute = start->open;
    request.end_is_absolute = end->open;
    request.print = args.print;
    request.buffer_name = args.buffer_name;
    request.alternate = args.alternate;
    request.escape_ansi = args.escape_ansi;
    request.escape_sequences = args.escape_sequences;
    request.join_wrapped = args.join_wrapped;
    request.use_mode_screen = args.use_mode_screen;
    request.preserve_trailing_spaces = args.preserve_trailing_spaces;
    request.do_not_trim_spaces = args.do_not_trim_spaces;
    request.pending_input = args.pending_input;
    request.quiet = args.quiet;
    auto connection = connect_no_start(socket_path);
    if (!connection) return std::unexpected(std::move(connection).error());
    auto pane = target_or_current_pane(*connection, args.target);
    if (!pane) return std::unexpected(std::move(pane).error());
    request.target = std::move(*pane);
    if (!args.print) {
        auto reply = commands::capture_pane(*connection, std::move(request));
        if (!reply) return std::unexpected(ExitFailure::from_client(reply.error()));
        return finish_command_success(std::move(*reply), "capture-pane");
    }
    // A printed capture may be long: its bytes are written out as they
    // arrive, not gathered into a response first. Any other answer (an
    // error) is read as usual.
    Outcome written = 0;
    // There are three results: a client error, an empty payload once the bytes have gone through
    // the callback, or the payload of some other reply still to be decoded. The callback keeps the
    // first write failure in written, and later chunks do not overwrite it.
    auto payload = connection->roundtrip_printed(
        proto::Request::make<proto::RequestKind::CapturePane>(std::move(request)), [&](proto::ByteView bytes) {
            // After a failed write the rest of the answer is read past.
            if (written && *written == 0) written = write_output_bytes(bytes);
        });
    if (!payload) return std::unexpected(ExitFailure::from_client(payload.error()));
    // The capture was streamed, so the command's result is that of the writes. A connection error
    // has already been returned above and so takes precedence over a failed write.
    if (!*payload) return written;
    auto reply = connection->decoded(**payload);
    if (!reply) return std::unexpected(ExitFailure::from_client(reply.error()));
    return finish_payload_command(*reply, "capture-pane");
}

}  // namespace zenk::cli
