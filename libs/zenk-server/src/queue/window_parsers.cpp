/*
 * Turns the queued window commands into typed requests. As a common path, parse_queued reads the
 * tokens by a command's flag and operand tables, then calls its finish function with the words and
 * a scope holding the command name and, where supplied, the session store and target context. Most
 * finish functions get their window from window_given_or_current and just build the request.
 * resize-window insists on an explicit target, and new-window works out a session and an index and
 * returns a QueuedNewWindow. The store is only read here; the changes are left to whoever carries
 * out the request.
 */
#include "queue/window_parsers.hpp"

#include <optional>
#include <string>
#include <vector>

#include "queue_commands.hpp"
#include "zenk/core/session/session_store.hpp"
#include "zenk/proto/request_payload.hpp"
#include "queue/queue_targets.hpp"
#include "queue/queued_new_window.hpp"
#include "zenk/text/number.hpp"

namespace zenk::server::queue {
namespace {

using Flag = QueueFlag;
using Operand = QueueOperand;
using Failure = std::unexpected<proto::ZenkError>;

// The -t window, or the current one of the queue's context.
proto::Result<proto::WindowTarget> window_given_or_current(QueueWords& words, const QueueScope& scope) {
    // The current window is looked up only when -t is absent, so a command with an explicit target
    // does not fail for want of a current one. When the lookup does fail, its error goes to the
    // caller unchanged.
    if (auto given = words.take<proto::WindowTarget>("-t")) return std::move(*given);
    return scope.current_window();
}

constexpr QueueFlag kKillWindowFlags[] = {
    Flag::on("-a"),
    Flag::value("-t", "-t target", as_window_target),
};

proto::Result<proto::Request> finish_kill_window(QueueWords& words, const QueueScope& scope) {
    auto window = window_given_or_current(words, scope);
    if (!window) return Failure(std::move(window).error());
    return proto::Request::from(proto::KillWindowRequest{std::move(*window), words.has("-a")});
}

constexpr QueueFlag kRenameWindowFlags[] = {Flag::value("-t", "-t target", as_window_target)};
// The name must stay a required operand: finish_rename_window dereferences it without a check,
// relying on parse_queued to refuse a command that lacks it.
constexpr QueueOperand kRenameWindowOperands[] = {Operand::required("name", "rename-window new-name")};

proto::Result<proto::Request> finish_rename_window(QueueWords& words, const QueueScope& scope) {
    auto window = window_given_or_current(words, scope);
    if (!window) return Failure(std::move(window).error());
    return proto::Request::from(proto::RenameWindowRequest{std::move(*window), *words.text("name")});
}

// An unsigned 16-bit number with an optional "+"; the error names what the
// number is for.
proto::Result<std::uint16_t> resize_window_cells(std::string_view word, std::string_view what) {
    // The 16-bit type sets the range: "+80" gives 80 and "65535" still fits, while "70000" given
    // to -x fails with "resize-window: invalid width: 70000".
    auto value = text::parse_int<std::uint16_t>(word);
    if (!value) {
        return Failure(
            proto::ZenkError::server("resize-window: invalid " + std::string(what) + ": " + std::string(word)));
    }
    return *value;
}

// Serves both -x and -y; the flag is looked at only to choose the word in the error message. The
// value is stored as std::uint16_t, the type finish_resize_window takes it under.
proto::Result<QueueValue> as_resize_window_size(std::string word, std::string_view flag, const QueueScope&) {
    auto cells = resize_window_cells(word, flag == "-x" ? "width" : "height");
    if (!cells) return Failure(std::move(cells).error());
    return queue_value(*cells);
}

// Runs during parsing, before a direction is considered, which is why a bad amount is refused even
// when no direction uses it.
proto::Result<QueueValue> as_resize_window_amount(std::string word, std::string_view, const QueueScope&) {
    auto cells = resize_window_cells(word, "adjustment");
    if (!cells) return Failure(std::move(cells).error());
    return queue_value(*cells);
}

// The four direction flags share the slot "direction", which finish_resize_window reads with
// which() instead of asking for each flag.
constexpr QueueFlag kResizeWindowFlags[] = {
    Flag::on("-U").into("direction"),
    Flag::on("-D").into("direction"),
    Flag::on("-L").into("direction"),
    Flag::on("-R").into("direction"),
    Flag::value("-t", "-t target", as_window_target),
    Flag::value("-x", "-x width", as_resize_window_size),
    Flag::value("-y", "-y height", as_resize_window_size),
};
constexpr QueueOperand kResizeWindowOperands[] = {Operand::optional("amount", as_resize_window_amount)};

// No implicit target. An amount without a direction is checked and dropped.
proto::Result<proto::Request> finish_resize_window(QueueWords& words, const QueueScope& scope) {
    using Adjustment = proto::ResizeWindowAdjustment;
    proto::ResizeWindowRequest request;
    auto target = words.take<proto::WindowTarget>("-t");
    if (!target) return Failure(scope.missing("-t target"));
    request.target = std::move(*target);
    // Width and height are independent of each other and of the adjustment; one not given stays
    // empty in the request.
    request.width = words.take<std::uint16_t>("-x");
    request.height = words.take<std::uint16_t>("-y");
    // A direction without an amount moves by one cell: "-L" alone becomes Left{1}, and "-L 5"
    // becomes Left{5}.
    const std::uint16_t cells = words.take<std::uint16_t>("amount").value_or(1);
    const std::string_view direction = words.which("direction");
    // At most one of these four tests matches, as `direction` holds a single value. Without a
    // direction none does, and the request carries no adjustment.
    if (direction == "-U") request.adjustment = Adjustment{Adjustment::Up{cells}};
    if (direction == "-D") request.adjustment = Adjustment{Adjustment::Down{cells}};
    if (direction == "-L") request.adjustment = Adjustment{Adjustment::Left{cells}};
    if (direction == "-R") request.adjustment = Adjustment{Adjustment::Right{cells}};
    return proto::Request::from(std::move(request));
}

constexpr QueueFlag kRotateWindowFlags[] = {
    Flag::on("-D").into("direction"),
    Flag::on("-U").into("direction"),
    Flag::on("-Z"),
    Flag::value("-t", "-t target", as_window_target),
};
constexpr QueueExclusion kRotateWindowExclusions[] = {{"-D -U", "rotate-window accepts only one of -D or -U"}};

proto::Result<proto::Request> finish_rotate_window(QueueWords& words, const QueueScope& scope) {
    auto window = window_given_or_current(words, scope);
    if (!window) return Failure(std::move(window).error());
    // Only an explicit -D rotates down. Up covers -U and also the case where neither flag is
    // given.
    const auto direction =
        words.which("direction") == "-D" ? proto::RotateWindowDirection::Down : proto::RotateWindowDirection::Up;
    return proto::Request::from(proto::RotateWindowRequest{std::move(*window), direction, words.has("-Z")});
}

// An entry made with Flag::values may be repeated and is read back as a list with texts(), so "-e
// A=1 -e B=2" yields two entries. One made with Flag::value is read with text() and is empty when
// absent.
constexpr QueueFlag kRespawnWindowFlags[] = {
    Flag::on("-k"),
    Flag::value("-c", "-c start-directory"),
    Flag::values("-e", "-e environment"),
    Flag::value("-t", "-t target", as_window_target),
};
constexpr QueueOperand kRespawnWindowOperands[] = {Operand::rest("command")};

proto::Result<proto::Request> finish_respawn_window(QueueWords& words, const QueueScope& scope) {
    auto window = window_given_or_current(words, scope);
    if (!window) return Failure(std::move(window).error());
    // The fields are filled by position, and the start directory comes last, after the command
    // words.
    return proto::Request::from(proto::RespawnWindowRequest{std::move(*window), words.has("-k"), words.texts("-e"),
                                                            words.texts("command"), words.text("-c")});
}

// select-window, last-pane, next-layout and previous-layout.
constexpr QueueFlag kWindowRequestFlags[] = {Flag::value("-t", "-t target", as_window_target)};

// Shared by four commands with the same grammar; the name in the scope decides which request is
// built, and all of them act on the given or current window.
proto::Result<proto::Request> finish_window_request(QueueWords& words, const QueueScope& scope) {
    auto window = window_given_or_current(words, scope);
    if (!window) return Failure(std::move(window).error());
    const std::string_view command = scope.command;
    if (command == "select-window") return proto::Request::from(proto::SelectWindowRequest{std::move(*window)});
    if (command == "last-pane") return proto::Request::make<proto::RequestKind::LastPane>(std::move(*window));
    if (command == "next-layout") return proto::Request::from(proto::NextLayoutRequest{std::move(*window)});
    // previous-layout is not tested for: parse_window_request lets just four names through, and
    // the other three have returned above. A name added there needs its own branch here, or it
    // would silently become a previous-layout request.
    return proto::Request::from(proto::PreviousLayoutRequest{std::move(*window)});
}

// new-window reads braced blocks too (and refuses them as command words).
proto::Result<QueueValue> as_new_window_target(std::string word, std::string_view, const QueueScope& scope) {
    // The word is resolved against the session store while the flags are being read, so
    // finish_new_window receives a session with an optional window index and not raw text.
    auto target = parse_new_window_target_argument(word, scope.store(), scope.target_context());
    if (!target) return Failure(std::move(target).error());
    return queue_value(std::move(*target));
}

constexpr QueueFlag kNewWindowFlags[] = {
    Flag::on("-a"),
    Flag::on("-b"),
    Flag::value("-c", "-c start-directory"),
    Flag::on("-d"),
    Flag::values("-e", "-e name=value"),
    Flag::value("-n", "-n name"),
    Flag::value("-t", "-t target", as_new_window_target),
};
constexpr QueueOperand kNewWindowOperands[] = {Operand::rest("command", "new-window command")};

// With -a or -b, the index to insert at: the -t window's, the current window
// of a -t session, or the implicit window (whose session then becomes the
// target).
proto::Result<std::uint32_t> new_window_base(const std::optional<NewWindowTarget>& target, proto::SessionName& session,
                                             const QueueScope& scope) {
    if (target && target->window_index) return *target->window_index;
    if (target) {
        // The target names a session without a window, so its active window serves as the base.
        // The lookup may find nothing, and that is reported as an error and not dereferenced.
        const core::Session* found = scope.store().session(target->session);
        if (found == nullptr) return Failure(proto::ZenkError::session_not_found(target->session.str()));
        return found->active_window;
    }
    auto window = scope.current_window();
    if (!window) return Failure(std::move(window).error());
    // Session and index are taken from the same window, so the index cannot end up applied to a
    // different session.
    session = window->session_name;
    return window->window_index;
}

// The current session is looked up in every case, so a server without one
// refuses new-window without -t.
proto::Result<QueuedNewWindow> finish_new_window(QueueWords& words, const QueueScope& scope) {
    proto::NewWindowRequest request;
    request.detached = words.has("-d");
    request.start_directory = words.text("-c");
    request.environment = words.texts("-e");
    request.name = words.text("-n");
    request.command = words.texts("command");
    auto current = scope.current_session();
    if (!current) return Failure(std::move(current).error());
    // The default, replaced by the session of -t when there is one.
    proto::SessionName session = std::move(*current);
    auto target = words.take<NewWindowTarget>("-t");
    std::optional<std::uint32_t> index;
    if (target) {
        session = target->session;
        // Stays empty when -t names only a session. Without -a or -b the request then has no
        // index, and the choice is left to whoever carries it out.
        index = target->window_index;
    }
    // With base index 2, -a asks for index 3 and -b for index 2. If both are given, -a decides,
    // since -b only keeps the base as it is.
    if (words.has("-a") || words.has("-b")) {
        auto base = new_window_base(target, session, scope);
        if (!base) return Failure(std::move(base).error());
        if (words.has("-a")) {
            // Checked before the increment because the unsigned index would wrap from its maximum
            // to 0 and put the window at the wrong end.
            if (*base == UINT32_MAX) return Failure(scope.refuse("window index space exhausted for new-window"));
            ++*base;
        }
        index = *base;
        // Set only for -a and -b, where the wanted index may already be taken; a plain -t with an
        // index leaves it untouched.
        request.shift_windows = true;
    }
    // Must come after new_window_base, which may still replace the session.
    request.target = std::move(session);
    request.window_index = index;
    return QueuedNewWindow{std::move(request)};
}

// Unlike the commands below, this one yields a QueuedNewWindow, so it needs its own result type
// and cannot share their QueueCommand<proto::Request>.
constexpr QueueCommand<QueuedNewWindow> kNewWindowCommand{
    {.flags = kNewWindowFlags, .operands = kNewWindowOperands, .strays = Strays::unexpected_if_flag_like},
    finish_new_window};

}  // namespace

constexpr QueueCommand<proto::Request> kKillWindowCommand{scanning(kKillWindowFlags), finish_kill_window};
constexpr QueueCommand<proto::Request> kRenameWindowCommand{leading(kRenameWindowFlags, kRenameWindowOperands),
                                                            finish_rename_window};
constexpr QueueCommand<proto::Request> kResizeWindowCommand{
    leading(kResizeWindowFlags, kResizeWindowOperands).with_double_dash(DoubleDash::last_word), finish_resize_window};
constexpr QueueCommand<proto::Request> kRotateWindowCommand{
    strict(kRotateWindowFlags).with_exclusions(kRotateWindowExclusions), finish_rotate_window};
// A word beginning with "-" must be a flag until the command words begin.
constexpr QueueCommand<proto::Request> kRespawnWindowCommand{
    {.flags = kRespawnWindowFlags, .operands = kRespawnWindowOperands, .strays = Strays::unexpected_if_dash},
    finish_respawn_window};
constexpr QueueCommand<proto::Request> kWindowRequestCommand{strict(kWindowRequestFlags), finish_window_request};

proto::Result<proto::Request> parse_kill_window(CommandTokens tokens, const core::SessionStore& sessions,
                                                const core::target_find::TargetFindContext& context) {
    return parse_queued(kKillWindowCommand, std::move(tokens), {"kill-window", &sessions, &context});
}

proto::Result<proto::Request> parse_rename_window(CommandTokens tokens, const core::SessionStore& sessions,
                                                  const core::target_find::TargetFindContext& context) {
    return parse_queued(kRenameWindowCommand, std::move(tokens), {"rename-window", &sessions, &context});
}

// Passes no store or context, which matches finish_resize_window: it has no current window to fall
// back on and demands -t.
proto::Result<proto::Request> parse_resize_window(CommandTokens tokens) {
    return parse_queued(kResizeWindowCommand, std::move(tokens), {"resize-window"});
}

proto::Result<proto::Request> parse_rotate_window(CommandTokens tokens, const core::SessionStore& sessions,
                                                  const core::target_find::TargetFindContext& context) {
    return parse_queued(kRotateWindowCommand, std::move(tokens), {"rotate-window", &sessions, &context});
}

proto::Result<proto::Request> parse_respawn_window(CommandTokens tokens, const core::SessionStore& sessions,
                                                   const core::target_find::TargetFindContext& context) {
    return parse_queued(kRespawnWindowCommand, std::move(tokens), {"respawn-window", &sessions, &context});
}

proto::Result<proto::Request> parse_window_request(std::string_view command, CommandTokens tokens,
                                                   const core::SessionStore& sessions,
                                                   const core::target_find::TargetFindContext& context) {
    // This list and the branches of finish_window_request have to agree. Any other name is refused
    // before the tokens are read.
    if (command != "select-window" && command != "last-pane" && command != "next-layout" &&
        command != "previous-layout") {
        return Failure(proto::ZenkError::server("unsupported window request parser command: " + std::string(command)));
    }
    // The name goes into the scope, from which finish_window_request picks the request type; the
    // other parse functions pass a fixed name.
    return parse_queued(kWindowRequestCommand, std::move(tokens), {command, &sessions, &context});
}

// Takes the whole parsed command but uses only its arguments, which queue_arguments turns into
// tokens. The command's own name is not checked, so the caller must already know that it is
// new-window.
proto::Result<QueuedNewWindow> parse_queued_new_window(core::command_parser::ParsedCommand command,
                                                       const core::SessionStore& sessions,
                                                       const core::target_find::TargetFindContext& context) {
    return parse_queued(kNewWindowCommand, queue_arguments(std::move(command.args)),
                        {"new-window", &sessions, &context});
}

}  // namespace zenk::server::queue
