/*
 * Parses the window link commands in two stages. A constexpr flag table says which flags exist and
 * how their values are converted; parse_queued applies it to the tokens and hands the collected
 * words to the command's finish function. That function checks what a table cannot express, fills
 * in defaults where the command has them and builds the request. A QueueCommand constant ties
 * table and finish function together, and the parse functions at the end supply the command name
 * and, for move-window, the session store and target context.
 */
#include "queue/window_link_parsers.hpp"

#include <optional>
#include <string>

#include "queue_commands.hpp"
#include "zenk/proto/request_payload.hpp"
#include "queue/queue_targets.hpp"

namespace zenk::server::queue {
namespace {

using Flag = QueueFlag;

// The converter named in a table entry decides the type of the stored value, so the finish
// function must take it under that same type: as_window_target goes with
// take<proto::WindowTarget>.
constexpr QueueFlag kLinkWindowFlags[] = {
    Flag::on("-a"),
    Flag::on("-b"),
    Flag::on("-d"),
    Flag::on("-k"),
    Flag::value("-s", "-s target", as_window_target),
    Flag::value("-t", "-t target", as_window_target),
};
constexpr QueueExclusion kLinkWindowExclusions[] = {{"-a -b", "link-window accepts only one of -a or -b", true}};

proto::Result<proto::Request> finish_link_window(QueueWords& words, const QueueScope& scope) {
    auto source = words.take<proto::WindowTarget>("-s");
    // Both windows must be given, with no fallback to a current one. The source is checked first,
    // so when both are absent the error names -s.
    if (!source) return std::unexpected(scope.missing("-s target"));
    auto target = words.take<proto::WindowTarget>("-t");
    if (!target) return std::unexpected(scope.missing("-t target"));
    // The fields are filled by position, with -k before -d although the table lists them the other
    // way round. They are all booleans, so a swap would compile without complaint.
    return proto::Request::from(proto::LinkWindowRequest{std::move(*source), std::move(*target), words.has("-a"),
                                                         words.has("-b"), words.has("-k"), words.has("-d")});
}

// move-window has its own converter because its -t may name a window or, with -r, a session. The
// converter sees one word and not the other flags, so it accepts either kind and
// finish_move_window checks the kind once it knows about -r.
proto::Result<QueueValue> as_move_window_target(std::string word, std::string_view, const QueueScope&) {
    auto target = parse_move_window_target(word);
    if (!target) return std::unexpected(std::move(target).error());
    return queue_value(std::move(*target));
}

constexpr QueueFlag kMoveWindowFlags[] = {
    Flag::on("-r"),
    Flag::on("-k"),
    Flag::on("-d"),
    Flag::value("-s", "-s target", as_window_target),
    Flag::value("-t", "-t target", as_move_window_target),
};

// Without -r: a window (the current one when -s is absent) to a window.
// With -r: the windows of one session renumbered, the current one when -t
// is absent.
proto::Result<proto::Request> finish_move_window(QueueWords& words, const QueueScope& scope) {
    auto source = words.take<proto::WindowTarget>("-s");
    auto target = words.take<proto::MoveWindowTarget>("-t");
    const bool kill_destination = words.has("-k");
    const bool detached = words.has("-d");
    if (!words.has("-r")) {
        // The window not named is the current one, as C-b . moves it
        // (move-window -t '%%'); without a context -s stays required.
        if (!source) source = scope.default_window();
        // The source may come from the context, but the destination has to be written out, and a
        // -t that names only a session is refused here as well.
        if (!source || !target || target->kind() != proto::MoveWindowTarget::Kind::Window) {
            return std::unexpected(
                scope.refuse("move-window requires -s source-window and -t destination-window targets"));
        }
        // The three booleans are renumber, kill and detached, in that order; the false marks a
        // plain move.
        return proto::Request::from(
            proto::MoveWindowRequest{std::move(source), std::move(*target), false, kill_destination, detached});
    }
    // Flags that make no sense for renumbering are refused rather than ignored; -d is let through
    // and passed on.
    if (source) return std::unexpected(scope.refuse("move-window -r does not accept -s"));
    if (kill_destination) return std::unexpected(scope.refuse("move-window -r does not accept -k"));
    // An absent -t passes this check and is filled in below; only a target that names a window is
    // turned away.
    if (target && target->kind() == proto::MoveWindowTarget::Kind::Window) {
        return std::unexpected(scope.refuse("move-window -r requires a session target"));
    }
    if (!target) {
        auto session = scope.current_session();
        if (!session) return std::unexpected(std::move(session).error());
        target = proto::MoveWindowTarget{std::move(*session)};
    }
    // A bare "move-window -r" ends here with no source, the current session as target, renumber
    // true and kill false.
    return proto::Request::from(proto::MoveWindowRequest{std::nullopt, std::move(*target), true, false, detached});
}

constexpr QueueFlag kSwapWindowFlags[] = {
    Flag::on("-d"),
    Flag::value("-s", "-s target", as_window_target),
    Flag::value("-t", "-t target", as_window_target),
};

// A window not named is the current one of the queue's context, as the
// default bindings and menus write it (swap-window -t:-1); without a
// context (a request from elsewhere) both remain required.
proto::Result<proto::Request> finish_swap_window(QueueWords& words, const QueueScope& scope) {
    auto source = words.take<proto::WindowTarget>("-s");
    // Without -s, the window of the marked pane when there is one: the
    // window menu's "Swap Marked" is a plain swap-window.
    if (!source && scope.context != nullptr && scope.context->marked) {
        if (const auto* marked = std::get_if<proto::PaneTarget>(&scope.context->marked->value)) {
            source = proto::WindowTarget{marked->session_name, marked->window_index};
        }
    }
    if (!source) source = scope.default_window();
    // The source is settled before the target, so when neither can be determined the error names
    // -s.
    if (!source) return std::unexpected(scope.missing("-s target"));
    auto target = words.take<proto::WindowTarget>("-t");
    if (!target) target = scope.default_window();
    if (!target) return std::unexpected(scope.missing("-t target"));
    return proto::Request::from(proto::SwapWindowRequest{std::move(*source), std::move(*target), words.has("-d")});
}

constexpr QueueFlag kUnlinkWindowFlags[] = {
    Flag::on("-k"),
    Flag::value("-t", "-t target", as_window_target),
};

proto::Result<proto::Request> finish_unlink_window(QueueWords& words, const QueueScope& scope) {
    auto target = words.take<proto::WindowTarget>("-t");
    // The window to unlink has no default: without -t the command is refused, whatever window is
    // current.
    if (!target) return std::unexpected(scope.missing("-t target"));
    return proto::Request::from(proto::UnlinkWindowRequest{std::move(*target), words.has("-k")});
}

}  // namespace

constexpr QueueCommand<proto::Request> kLinkWindowCommand{
    strict(kLinkWindowFlags).with_exclusions(kLinkWindowExclusions), finish_link_window};
constexpr QueueCommand<proto::Request> kMoveWindowCommand{strict(kMoveWindowFlags), finish_move_window};
constexpr QueueCommand<proto::Request> kSwapWindowCommand{strict(kSwapWindowFlags), finish_swap_window};
constexpr QueueCommand<proto::Request> kUnlinkWindowCommand{scanning(kUnlinkWindowFlags), finish_unlink_window};

proto::Result<proto::Request> parse_link_window(CommandTokens tokens) {
    return parse_queued(kLinkWindowCommand, std::move(tokens), {"link-window"});
}

// The store and context go into the scope as pointers. finish_move_window draws its defaults from
// them: the current window as source without -r, the current session as target with it.
proto::Result<proto::Request> parse_move_window(CommandTokens tokens, const core::SessionStore& sessions,
                                                const core::target_find::TargetFindContext& context) {
    return parse_queued(kMoveWindowCommand, std::move(tokens), {"move-window", &sessions, &context});
}

proto::Result<proto::Request> parse_swap_window(CommandTokens tokens) {
    return parse_queued(kSwapWindowCommand, std::move(tokens), {"swap-window"});
}

proto::Result<proto::Request> parse_unlink_window(CommandTokens tokens) {
    return parse_queued(kUnlinkWindowCommand, std::move(tokens), {"unlink-window"});
}

}  // namespace zenk::server::queue
