/*
 * Turns the words of queued session commands into protocol requests, without carrying anything
 * out. A constexpr table of flags and operands is paired with a finish function: parse_queued
 * applies the table to the tokens, and the finish function takes the values out of QueueWords by
 * flag or operand name. A name therefore has to be spelled alike in both places, and the type
 * passed to take has to be the one the table's converter stores. Commands that need the current
 * session get the session store and target context in their scope; the others get only the command
 * name.
 */
#include "queue/session_parsers.hpp"

#include <utility>

#include "queue_commands.hpp"
#include "zenk/proto/request_payload.hpp"
#include "queue/queue_targets.hpp"

namespace zenk::server::queue {

namespace {

using Flag = QueueFlag;
using Operand = QueueOperand;
using proto::RequestKind;

// Flags declared with values are read back as lists through texts, those declared with value as a
// single text or converted value. -x and -y are 16-bit, so neither can exceed 65535.
constexpr QueueFlag kNewSessionFlags[] = {
    Flag::on("-A"),
    Flag::value("-c", "-c start-directory"),
    Flag::on("-D"),
    Flag::on("-d"),
    Flag::values("-e", "-e name=value"),
    Flag::value("-F", "-F format"),
    Flag::values("-f", "-f flags"),
    Flag::value("-n", "-n window-name"),
    Flag::on("-P"),
    Flag::value("-s", "-s session", as_session_name),
    Flag::value("-t", "-t group", as_session_name),
    Flag::on("-X"),
    Flag::value("-x", "-x value", as_u16),
    Flag::value("-y", "-y value", as_u16),
};
constexpr QueueOperand kNewSessionOperands[] = {Operand::rest("command")};

proto::Result<proto::Request> finish_new_session(QueueWords& words, const QueueScope& scope) {
    proto::NewSessionExtRequest request;
    request.attach_if_exists = words.has("-A");
    request.working_directory = words.text("-c");
    request.detached = words.has("-d");
    request.environment = words.texts("-e");
    request.print_format = words.text("-F");
    request.flags = words.texts("-f");
    request.window_name = words.text("-n");
    request.print_session_info = words.has("-P");
    request.session_name = words.take<proto::SessionName>("-s");
    request.group_target = words.take<proto::SessionName>("-t");
    request.kill_other_clients = words.has("-X");
    // -X implies -D, so kill_other_clients has to be set first: -D alone gives detach without
    // kill, -X alone gives both.
    request.detach_other_clients = words.has("-D") || request.kill_other_clients;
    const auto width = words.take<std::uint16_t>("-x");
    const auto height = words.take<std::uint16_t>("-y");
    // One dimension is enough and the other takes its default: -x 200 gives 200 by 24, -y 50 gives
    // 80 by 50. With neither, size stays empty instead of becoming 80 by 24.
    if (width || height) request.size = TerminalSize{width.value_or(80), height.value_or(24)};
    request.command = words.texts("command");
    // Checked once the fields are filled, since an absent -n or command shows as an empty
    // optional. So -t work -n logs is refused, while -t work -s other passes.
    if (request.group_target && (request.window_name || request.command)) {
        return std::unexpected(scope.refuse("command or window name given with target"));
    }
    return proto::Request::make<RequestKind::NewSessionExt>(std::move(request));
}

constexpr QueueFlag kKillSessionFlags[] = {
    Flag::on("-a"),
    Flag::on("-C"),
    Flag::value("-t", "-t target", as_session_name),
};

// No implicit target: killing the current session must be asked for.
proto::Result<proto::Request> finish_kill_session(QueueWords& words, const QueueScope& scope) {
    auto target = words.take<proto::SessionName>("-t");
    if (!target) return std::unexpected(scope.missing("-t target"));
    // The fields are filled by position; -a and -C are both plain booleans, so swapping them would
    // still compile.
    return proto::Request::make<RequestKind::KillSession>(
        proto::KillSessionRequest{std::move(*target), words.has("-a"), words.has("-C")});
}

// attach-session keeps its -t as written besides the session name made of it.
struct AttachTarget {
    proto::SessionName name;
    std::string spec;
};

proto::Result<QueueValue> as_attach_target(std::string word, std::string_view, const QueueScope&) {
    // The name is made from the word alone, with no lookup in the session store, and before the
    // word is moved into spec below.
    auto name = parse_session_name(word);
    if (!name) return std::unexpected(std::move(name).error());
    return queue_value(AttachTarget{std::move(*name), std::move(word)});
}

constexpr QueueFlag kAttachSessionFlags[] = {
    Flag::value("-c", "-c working-directory"),
    Flag::on("-d"),
    Flag::on("-E"),
    Flag::values("-f", "-f flags"),
    Flag::on("-r"),
    Flag::value("-t", "-t target", as_attach_target),
    Flag::on("-x"),
};

proto::Result<proto::Request> finish_attach_session(QueueWords& words, const QueueScope&) {
    proto::AttachSessionExt2Request request;
    request.working_directory = words.text("-c");
    request.kill_other_clients = words.has("-x");
    // -x implies -d, as -X implies -D in new-session; the lower-case -x there is a width instead.
    request.detach_other_clients = words.has("-d") || request.kill_other_clients;
    request.skip_environment_update = words.has("-E");
    request.flags = words.texts("-f");
    request.read_only = words.has("-r");
    // Without -t both fields stay empty and the request still goes out, unlike kill-session, which
    // fails.
    if (auto target = words.take<AttachTarget>("-t")) {
        request.target = std::move(target->name);
        request.target_spec = std::move(target->spec);
    }
    return proto::Request::make<RequestKind::AttachSessionExt2>(std::move(request));
}

constexpr QueueFlag kRenameSessionFlags[] = {Flag::value("-t", "-t target", as_session_name)};
constexpr QueueOperand kRenameSessionOperands[] = {
    Operand::required("new-name", "rename-session new-name", as_session_name),
};

// The current session is looked up even when -t names another.
proto::Result<proto::Request> finish_rename_session(QueueWords& words, const QueueScope& scope) {
    // This comes before -t is read, so renaming a named session also fails when there is no
    // current one.
    auto current = scope.current_session();
    if (!current) return std::unexpected(std::move(current).error());
    auto target = words.take<proto::SessionName>("-t");
    // The new name is dereferenced without a test because its operand is declared required. The
    // current session's name is used up only when -t is absent.
    return proto::Request::make<RequestKind::RenameSession>(proto::RenameSessionRequest{
        target ? std::move(*target) : std::move(*current), *words.take<proto::SessionName>("new-name")});
}

constexpr QueueFlag kListSessionsFlags[] = {
    Flag::value("-F", "-F format"),
    Flag::value("-f", "-f filter"),
    Flag::value("-O", "-O sort-order"),
    Flag::on("-r"),
};

proto::Result<proto::Request> finish_list_sessions(QueueWords& words, const QueueScope&) {
    // Filled by position: -F, -f and -O are all optional texts, so a wrong order would compile and
    // send the filter as the format. Their contents are not checked in this function.
    return proto::Request::make<RequestKind::ListSessions>(
        proto::ListSessionsRequest{words.text("-F"), words.text("-f"), words.text("-O"), words.has("-r")});
}

// has-session, last-window and lock-session; next-window and
// previous-window also take -a.
constexpr QueueFlag kSessionRequestFlags[] = {Flag::value("-t", "-t target", as_session_name)};
constexpr QueueFlag kWindowStepFlags[] = {Flag::on("-a"), Flag::value("-t", "-t target", as_session_name)};

proto::Result<proto::Request> finish_session_request(QueueWords& words, const QueueScope& scope) {
    // The current session is looked up even when -t names another: a
    // command fails without one.
    std::optional<proto::SessionName> target = words.take<proto::SessionName>("-t");
    // With -t the current session is only checked and its name is not needed; without -t the
    // lookup also supplies the target.
    if (target) {
        if (auto current = scope.check_current_session(); !current) return std::unexpected(std::move(current).error());
    } else {
        auto current = scope.current_session();
        if (!current) return std::unexpected(std::move(current).error());
        target.emplace(std::move(*current));
    }
    // Both branches above leave target filled. The chain below moves from it at most once, since
    // each matching branch returns.
    proto::SessionName& session = *target;
    const std::string_view command = scope.command;
    if (command == "has-session") return proto::Request::make<RequestKind::HasSession>(std::move(session));
    if (command == "last-window") return proto::Request::make<RequestKind::LastWindow>(std::move(session));
    if (command == "lock-session") return proto::Request::make<RequestKind::LockSession>(std::move(session));
    if (command == "next-window") {
        return proto::Request::make<RequestKind::NextWindow>(
            proto::NextWindowRequest{std::move(session), words.has("-a")});
    }
    if (command == "previous-window") {
        return proto::Request::make<RequestKind::PreviousWindow>(
            proto::PreviousWindowRequest{std::move(session), words.has("-a")});
    }
    // Reached when the name matches no branch above. parse_session_request passes its command on
    // unchecked, so a further command needs a branch here.
    return std::unexpected(proto::ZenkError::server("unsupported command in queue: " + std::string(command)));
}

}  // namespace

// The double dash ends the flags, so in new-session -d -- prog -x the -x belongs to the command
// and is not read as a width.
constexpr QueueCommand<proto::Request> kNewSessionCommand{
    scanning(kNewSessionFlags).with_operands(kNewSessionOperands).with_double_dash(DoubleDash::ends_flags),
    finish_new_session};
constexpr QueueCommand<proto::Request> kKillSessionCommand{scanning(kKillSessionFlags), finish_kill_session};
constexpr QueueCommand<proto::Request> kAttachSessionCommand{scanning(kAttachSessionFlags), finish_attach_session};
// The first word that is no flag word is the new name, so -t has to come before it, as in
// rename-session -t old new.
constexpr QueueCommand<proto::Request> kRenameSessionCommand{leading(kRenameSessionFlags, kRenameSessionOperands),
                                                             finish_rename_session};
constexpr QueueCommand<proto::Request> kListSessionsCommand{scanning(kListSessionsFlags), finish_list_sessions};
constexpr QueueCommand<proto::Request> kSessionRequestCommand{scanning(kSessionRequestFlags), finish_session_request};
// Shares its finish function with the table above; only the accepted flags differ.
constexpr QueueCommand<proto::Request> kWindowStepCommand{scanning(kWindowStepFlags), finish_session_request};

proto::Result<proto::Request> parse_new_session(CommandTokens tokens) {
    return parse_queued(kNewSessionCommand, std::move(tokens), {"new-session"});
}

proto::Result<proto::Request> parse_kill_session(CommandTokens tokens) {
    return parse_queued(kKillSessionCommand, std::move(tokens), {"kill-session"});
}

proto::Result<proto::Request> parse_attach_session(CommandTokens tokens) {
    return parse_queued(kAttachSessionCommand, std::move(tokens), {"attach-session"});
}

// The store and context are needed even when -t is given, because finish_rename_session looks up
// the current session first.
proto::Result<proto::Request> parse_rename_session(CommandTokens tokens, const core::SessionStore& sessions,
                                                   const core::target_find::TargetFindContext& context) {
    return parse_queued(kRenameSessionCommand, std::move(tokens), {"rename-session", &sessions, &context});
}

proto::Result<proto::Request> parse_list_sessions(CommandTokens tokens) {
    return parse_queued(kListSessionsCommand, std::move(tokens), {"list-sessions"});
}

proto::Result<proto::Request> parse_session_request(CommandTokens tokens, std::string_view command,
                                                    const core::SessionStore& sessions,
                                                    const core::target_find::TargetFindContext& context) {
    // Only these two commands have -a in their table: next-window -a sets the request's flag,
    // while for last-window -a is not a listed flag. The choice has to agree with the branches of
    // finish_session_request that read -a.
    const bool steps_windows = command == "next-window" || command == "previous-window";
    return parse_queued(steps_windows ? kWindowStepCommand : kSessionRequestCommand, std::move(tokens),
                        {command, &sessions, &context});
}

}  // namespace zenk::server::queue
