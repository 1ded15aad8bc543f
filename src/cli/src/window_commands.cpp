/*
 * Turns parsed window command arguments into requests to the server. Listing opens its own
 * connection with connect_no_start, sends one request per session and prints the gathered lines at
 * the end. The other commands pass a lambda to run_command_resolved: it turns the typed targets
 * into exact ones over the same connection, fills the request and sends it. A target that fails to
 * resolve returns its error from the lambda, so the command itself is not sent. The helpers on top
 * choose the place of a new window and the direction of a resize.
 */
#include "zenk/cli/window_commands.hpp"

#include <limits>

#include "zenk/cli/cli_response.hpp"
#include "zenk/cli/command_runner.hpp"
#include "zenk/cli/startup.hpp"
#include "zenk/cli/target_resolution.hpp"
#include "zenk/client/commands.hpp"
#include "zenk/proto/response_payload.hpp"

namespace zenk::cli {
namespace {

namespace commands = client::commands;
namespace tr = target_resolution;
using client::Connection;
using proto::ResponseKind;

// An empty index means that only a session was named; it is passed on empty in the request. A set
// index is the exact slot asked for, or the one worked out from a reference window.
struct NewWindowPlace {
    proto::SessionName session;
    std::optional<std::uint32_t> index;
};

// Names a target kind for error text. The pane case leaves the switch and shares the final return,
// so there is a result on every path.
const char* target_label(const proto::Target& target) {
    switch (target.kind()) {
        case proto::Target::Kind::Session: return "session target";
        case proto::Target::Kind::Window: return "window target";
        case proto::Target::Kind::Pane: break;
    }
    return "pane target";
}

// Without -a and -b: a session and, for an exact window, its index.
tr::Resolved<NewWindowPlace> resolve_new_window_target_spec(Connection& connection,
                                                            const std::optional<cli_args::TargetSpec>& spec) {
    // With no target there is no index to read either, so only the current session is looked up.
    if (!spec) {
        auto session = tr::resolve_current_session_target(connection);
        if (!session) return std::unexpected(std::move(session).error());
        return NewWindowPlace{std::move(*session), std::nullopt};
    }
    // The session part is asked of the server even in the plain forms: it
    // may be a prefix, "$" and an id, or "=" and a name. The index is where
    // the window goes and need not exist yet.
    const std::string& raw = spec->raw;
    // These two are filled by the text forms below. An index is never set without a session part,
    // so the index can be passed on inside the session_part branch alone.
    std::optional<std::uint32_t> index;
    std::optional<std::string_view> session_part;
    if (spec->target && spec->target->kind() == proto::Target::Kind::Window) {
        // For a window target such as "work:3" the index 3 comes from the parsed target, while the
        // session is cut from the raw text, here "work", so that the server can still interpret
        // it.
        index = std::get<proto::WindowTarget>(spec->target->value).window_index;
        // The view is made before substr is called, so it points into the spec's own text. Cutting
        // the std::string instead would leave the view on a temporary. Without a colon, find gives
        // npos and the whole text is kept.
        session_part = std::string_view(raw).substr(0, raw.find(':'));
    } else if (!raw.empty() && raw.back() == ':' && raw.find(':') == raw.size() - 1) {
        // Taken only when the first colon is also the last character: "work:" gives "work" and no
        // index. "a:b:" does not match, as its first colon is at 1 and not at 3, and goes to the
        // general lookup below.
        session_part = std::string_view(raw).substr(0, raw.size() - 1);
    }
    if (session_part) {
        // The cut piece is parsed again as a target of its own, so the lookup sees "work" and not
        // "work:3", whose window may not exist.
        auto part = cli_args::parse_target_spec(*session_part);
        if (!part) return fail(part.error());
        auto session = tr::resolve_session_target_spec(connection, *part, false);
        if (!session) return std::unexpected(std::move(session).error());
        return NewWindowPlace{std::move(*session), index};
    }
    // Other forms are resolved by the server as a session. The answer can hold other kinds of
    // target, so its type is checked before use.
    auto target = tr::resolve_target_spec(connection, *spec, proto::ResolveTargetType::Session, false, false);
    if (!target) return std::unexpected(std::move(target).error());
    if (auto* session = std::get_if<proto::SessionName>(&target->value)) {
        return NewWindowPlace{std::move(*session), std::nullopt};
    }
    // A window or pane in the answer is an error and not cut down to its session, which would drop
    // the more exact part unnoticed.
    return fail(std::string("resolve-target produced ") + target_label(*target) +
                " where a new-window target was required");
}

// With -a or -b: the reference window's index, or the one after it.
tr::Resolved<NewWindowPlace> resolve_new_window_placement_target(Connection& connection,
                                                                 const cli_args::NewWindowArgs& args) {
    // Filled from the typed target or from the current pane; the arithmetic below is the same for
    // both.
    proto::WindowTarget reference;
    if (args.target) {
        // As a place: the window need not exist.
        auto window = tr::resolve_window_target_spec(connection, *args.target, true);
        if (!window) return std::unexpected(std::move(window).error());
        reference = std::move(*window);
    } else {
        // Without a target the window holding the current pane is the reference.
        auto pane = tr::resolve_current_pane_target(connection);
        if (!pane) return std::unexpected(std::move(pane).error());
        reference = proto::WindowTarget{pane->session_name, pane->window_index};
    }
    // Before a window means taking its own index: reference 3 gives place 3, and the request asks
    // for windows to be shifted. If both flags are set, after wins, because this return is
    // skipped.
    if (!args.after) return NewWindowPlace{std::move(reference.session_name), reference.window_index};
    // Checked before the addition, since an unsigned 4294967295 plus 1 would wrap to 0 and put the
    // window at the wrong end.
    if (reference.window_index == std::numeric_limits<std::uint32_t>::max()) {
        return fail("window index space exhausted for session " + reference.session_name.str());
    }
    return NewWindowPlace{std::move(reference.session_name), reference.window_index + 1};
}

// At most one direction is used, tested in the order up, down, left, right, so up wins over down
// if both are set. With no direction the result is empty, even if an amount was given.
std::optional<proto::ResizeWindowAdjustment> resize_window_adjustment(const cli_args::ResizeWindowArgs& args) {
    using A = proto::ResizeWindowAdjustment;
    // Only a missing amount becomes 1; an explicit 0 is kept as 0.
    const std::uint16_t amount = args.adjustment.value_or(1);
    if (args.up) return A{A::Up{amount}};
    if (args.down) return A{A::Down{amount}};
    if (args.left) return A{A::Left{amount}};
    if (args.right) return A{A::Right{amount}};
    return std::nullopt;
}

}  // namespace

// Lines are collected for all sessions before any is written. A failure at the third session
// therefore prints nothing of the first two and returns just the error.
Outcome run_list_windows(const cli_args::ListWindowsArgs& args, const std::string& socket_path) {
    auto connection = connect_no_start(socket_path);
    if (!connection) return std::unexpected(std::move(connection).error());
    std::vector<proto::SessionName> sessions;
    if (args.all_sessions) {
        auto names = tr::list_session_names(*connection);
        if (!names) return std::unexpected(std::move(names).error());
        sessions = std::move(*names);
    } else {
        auto session = tr::resolve_session_listing_target(*connection, args.target);
        if (!session) return std::unexpected(std::move(session).error());
        sessions.push_back(std::move(*session));
    }
    // The session name is added only to the default text of a listing over all sessions. A
    // caller's own format is printed as rendered, so scripts get exactly what they asked for.
    const bool prefixed = args.all_sessions && !args.format;
    std::vector<std::string> lines;
    for (const auto& session : sessions) {
        auto reply = commands::list_windows(*connection, {session, args.format});
        if (!reply) return std::unexpected(ExitFailure::from_client(reply.error()));
        // An error reply is tested before the expected kind, so the server's message reaches the
        // user in place of a protocol mismatch.
        if (const auto* error = reply->get_if<ResponseKind::Error>()) return fail(error->error.message());
        const auto* listed = reply->get_if<ResponseKind::ListWindows>();
        if (listed == nullptr) return std::unexpected(cli_response::mismatch(*reply, "list-windows"));
        for (const auto& entry : listed->windows) {
            // For session "work" and a rendered text "0: sh" the prefixed line is "work:0: sh".
            lines.push_back(prefixed ? entry.target.session_name.str() + ":" + entry.rendered : entry.rendered);
        }
    }
    return write_lines_output(lines);
}

Outcome run_new_window(const cli_args::NewWindowArgs& args, const std::string& socket_path) {
    // Either flag changes the meaning of the target: it is then a reference window beside which to
    // insert, and not the destination itself.
    const bool insert = args.after || args.before;
    return run_command_resolved(socket_path, "new-window", [&](Connection& c) -> ResolvedReply {
        auto place = insert ? resolve_new_window_placement_target(c, args)
                            : resolve_new_window_target_spec(c, args.target);
        if (!place) return std::unexpected(std::move(place).error());
        proto::NewWindowRequest request;
        request.target = std::move(place->session);
        request.window_index = place->index;
        request.name = args.name;
        request.detached = args.detached;
        request.environment = unless_empty(args.environment);
        request.start_directory = args.start_directory;
        request.command = unless_empty(args.command);
        // Set only for an insertion. A plain index is sent without a request to move other windows
        // out of the way.
        request.shift_windows = insert;
        return sent(commands::new_window_at_with_environment(c, std::move(request)));
    });
}

Outcome run_link_window(const cli_args::LinkWindowArgs& args, const std::string& socket_path) {
    return run_command_resolved(socket_path, "link-window", [&](Connection& c) -> ResolvedReply {
        // The source is resolved first, so its error is the one reported when both targets are
        // wrong.
        auto source = tr::resolve_window_target_spec(c, args.source, false);
        if (!source) return std::unexpected(std::move(source).error());
        auto target = tr::resolve_window_index_target_or_current_session(c, args.target);
        if (!target) return std::unexpected(std::move(target).error());
        return sent(commands::link_window(c, {std::move(*source), std::move(*target), args.after, args.before,
                                              args.kill_target, args.detached}));
    });
}

// Has two forms. Renumbering takes a session and leaves the source empty; a real move needs both a
// source and an exact destination window.
Outcome run_move_window(const cli_args::MoveWindowArgs& args, const std::string& socket_path) {
    return run_command_resolved(socket_path, "move-window", [&](Connection& c) -> ResolvedReply {
        proto::MoveWindowRequest request;
        request.renumber = args.reindex;
        request.kill_destination = args.kill_target;
        request.detached = args.detached;
        // This form returns before the source check below, so a source given along with it is not
        // looked at.
        if (args.reindex) {
            auto session = args.target ? tr::resolve_session_target_spec(c, *args.target, false)
                                       : tr::resolve_current_session_target(c);
            if (!session) return std::unexpected(std::move(session).error());
            request.target = proto::MoveWindowTarget{std::move(*session)};
            return sent(commands::move_window(c, std::move(request)));
        }
        // Judged from the local parse alone. A text that parsed as a session or pane, or left the
        // parsed target empty, does not count as exact.
        const bool exact_destination = args.target && args.target->target &&
                                       args.target->target->kind() == proto::Target::Kind::Window;
        // Refused before any target is resolved, so bad usage costs no lookup.
        if (!args.source || !exact_destination) {
            return fail("move-window requires -s source-window and -t destination-window targets");
        }
        auto source = tr::resolve_window_target_spec(c, *args.source, false);
        if (!source) return std::unexpected(std::move(source).error());
        // The destination is resolved as a place, unlike the source, because the slot to move into
        // may still be free.
        auto destination = tr::resolve_window_target_spec(c, *args.target, true);
        if (!destination) return std::unexpected(std::move(destination).error());
        request.source = std::move(*source);
        request.target = proto::MoveWindowTarget{std::move(*destination)};
        return sent(commands::move_window(c, std::move(request)));
    });
}

Outcome run_resize_window(const cli_args::ResizeWindowArgs& args, const std::string& socket_path) {
    // Worked out before connecting, as it depends on the arguments alone.
    const auto adjustment = resize_window_adjustment(args);
    return run_command_resolved(socket_path, "resize-window", [&](Connection& c) -> ResolvedReply {
        auto window = tr::resolve_window_target_or_current(c, args.target);
        if (!window) return std::unexpected(std::move(window).error());
        // Width, height and adjustment are passed side by side; nothing here picks one over the
        // other.
        return sent(commands::resize_window(c, {std::move(*window), args.width, args.height, adjustment}));
    });
}

Outcome run_respawn_window(const cli_args::RespawnWindowArgs& args, const std::string& socket_path) {
    return run_command_resolved(socket_path, "respawn-window", [&](Connection& c) -> ResolvedReply {
        auto window = tr::resolve_window_target_or_current(c, args.target);
        if (!window) return std::unexpected(std::move(window).error());
        // The record is filled by position, so the order of kill, environment, command and
        // directory must follow its declaration.
        return sent(commands::respawn_window_with_environment(
            c, {std::move(*window), args.kill, unless_empty(args.environment), unless_empty(args.command),
                args.start_directory}));
    });
}

}  // namespace zenk::cli
