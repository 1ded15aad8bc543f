/*
 * Turns the words of the queued client commands into protocol requests, leaving the lookup of
 * clients and sessions to whoever handles them. For each command a flag table and an optional
 * operand table form a grammar, and a finish function moves the recognised values into the
 * request. The parse functions at the end run both through parse_queued with a scope that holds
 * just the command name, so nothing here depends on a current pane or directory. A value stored by
 * a converter must be taken out again with the type that converter produced.
 */
#include "queue/client_parsers.hpp"

#include <optional>
#include <string>

#include "queue_commands.hpp"
#include "zenk/proto/request_payload.hpp"

namespace zenk::server::queue {
namespace {

using Flag = QueueFlag;
using Operand = QueueOperand;

constexpr QueueFlag kLockClientFlags[] = {Flag::value("-t", "-t target-client")};

// Without -t the target becomes "=", so this request always carries a string.
// finish_suspend_client differs: it passes the missing target on as an empty optional.
proto::Result<proto::Request> finish_lock_client(QueueWords& words, const QueueScope&) {
    return proto::Request::make<proto::RequestKind::LockClient>(words.text("-t").value_or("="));
}

constexpr QueueFlag kListClientsFlags[] = {
    Flag::value("-F", "-F format"),
    Flag::value("-f", "-f filter"),
    Flag::value("-O", "-O sort-order"),
    Flag::on("-r"),
    Flag::value("-t", "-t target-session", as_session_name),
};

// The -t value was already converted by as_session_name, so it is taken as a SessionName and not
// read as text. Without -t the session stays empty.
proto::Result<proto::Request> finish_list_clients(QueueWords& words, const QueueScope&) {
    return proto::Request::from(proto::ListClientsRequest{words.text("-F"), words.text("-f"), words.text("-O"),
                                                          words.has("-r"), words.take<proto::SessionName>("-t")});
}

constexpr QueueFlag kDetachClientFlags[] = {
    Flag::on("-a"),
    Flag::value("-E", "-E shell-command"),
    Flag::on("-P"),
    Flag::value("-s", "-s target-session", as_session_name),
    Flag::value("-t", "-t target-client"),
};

// The request is filled by position in another order than the flag table: client, -a, session, -P,
// shell command. Keep -a and -P in their places, as both are booleans and a swap would compile.
proto::Result<proto::Request> finish_detach_client(QueueWords& words, const QueueScope&) {
    return proto::Request::from(proto::DetachClientExtRequest{
        words.text("-t"), words.has("-a"), words.take<proto::SessionName>("-s"), words.has("-P"), words.text("-E")});
}

// The first word that is no flag, whatever it looks like, is the user.
constexpr QueueFlag kServerAccessFlags[] = {
    Flag::on("-a"), Flag::on("-d"), Flag::on("-l"), Flag::on("-r"), Flag::on("-w"),
};
constexpr QueueOperand kServerAccessOperands[] = {Operand::optional("user")};

// The five switches are passed on as given, in the order a, d, l, r, w. Combinations such as -a
// with -d are not judged in this function, and a missing user stays empty.
proto::Result<proto::Request> finish_server_access(QueueWords& words, const QueueScope&) {
    return proto::Request::from(proto::ServerAccessRequest{words.has("-a"), words.has("-d"), words.has("-l"),
                                                           words.has("-r"), words.has("-w"), words.text("user")});
}

constexpr QueueFlag kSwitchClientFlags[] = {
    Flag::value("-c", "-c target-client"),
    Flag::on("-E"),
    Flag::on("-l"),
    Flag::on("-n"),
    Flag::value("-O", "-O sort-order"),
    Flag::on("-p"),
    Flag::on("-r"),
    Flag::value("-T", "-T key-table"),
    Flag::value("-t", "-t target"),
    Flag::on("-Z"),
};

// Fields are set by name, so their order is free, except that the exclusivity check must come
// after the four fields it counts and before the request is moved away.
proto::Result<proto::Request> finish_switch_client(QueueWords& words, const QueueScope& scope) {
    proto::SwitchClientExt3Request request;
    request.target_client = words.text("-c");
    request.skip_environment_update = words.has("-E");
    request.last_session = words.has("-l");
    request.next_session = words.has("-n");
    request.sort_order = words.text("-O");
    request.previous_session = words.has("-p");
    request.toggle_read_only = words.has("-r");
    request.key_table = words.text("-T");
    request.target = words.text("-t");
    request.zoom = words.has("-Z");
    // Counts how many ways of choosing the destination were given. "-t main -n" counts 1 + 0 + 1 +
    // 0 = 2 and is refused; "-l" alone counts 1. A count of 0 passes, so the command can be used
    // just for -r, -T or the like.
    const int choices = int(request.target.has_value()) + int(request.last_session) + int(request.next_session) +
                        int(request.previous_session);
    if (choices > 1) return std::unexpected(scope.refuse("switch-client accepts only one of -t, -l, -n, or -p"));
    return proto::Request::from(std::move(request));
}

// The adjustment: an unsigned 32-bit number with an optional "+".
proto::Result<QueueValue> as_refresh_adjustment(std::string word, std::string_view, const QueueScope&) {
    // The word is kept rather than moved, because the error message quotes it. Both "5" and "+5"
    // give 5, while "-- -5" gets past the flag scan and fails here as an invalid adjustment.
    auto cells = proto::parse_index(word);
    if (!cells) return std::unexpected(proto::ZenkError::server("invalid refresh-client adjustment '" + word + "'"));
    // Stored as the parsed number, which finish_refresh_client takes as std::uint32_t; the two
    // types must agree.
    return queue_value(*cells);
}

// -A and -B are declared with values, not value, so they may be repeated and are collected as
// lists.
constexpr QueueFlag kRefreshClientFlags[] = {
    Flag::values("-A", "-A pane:state"),
    Flag::values("-B", "-B name:pane:format"),
    Flag::on("-c"),
    Flag::value("-C", "-C widthxheight"),
    Flag::on("-D"),
    Flag::value("-f", "-f flags"),
    Flag::value("-F", "-F flags"),
    Flag::on("-l"),
    Flag::on("-L"),
    Flag::value("-r", "-r pane"),
    Flag::on("-R"),
    Flag::on("-S"),
    Flag::value("-t", "-t target-client"),
    Flag::on("-U"),
};
constexpr QueueOperand kRefreshClientOperands[] = {Operand::optional("adjustment", as_refresh_adjustment)};

// Copies the switches without weighing them against each other, so -L together with -R sets both
// pan fields. -f and -F also stay apart, in flags and flags_alias.
proto::Result<proto::Request> finish_refresh_client(QueueWords& words, const QueueScope&) {
    proto::RefreshClientRequest request;
    request.target_client = words.text("-t");
    request.adjustment = words.take<std::uint32_t>("adjustment");
    request.clear_pan = words.has("-c");
    request.pan_left = words.has("-L");
    request.pan_right = words.has("-R");
    request.pan_up = words.has("-U");
    request.pan_down = words.has("-D");
    request.status_only = words.has("-S");
    request.clipboard_query = words.has("-l");
    request.flags = words.text("-f");
    request.flags_alias = words.text("-F");
    // The request holds plain lists here, so an absent -A or -B becomes an empty list and can't be
    // told from one that was never given.
    request.subscriptions = words.texts("-A").value_or(proto::TextList{});
    request.subscriptions_format = words.texts("-B").value_or(proto::TextList{});
    request.control_size = words.text("-C");
    request.colour_report = words.text("-r");
    return proto::Request::from(std::move(request));
}

constexpr QueueFlag kSuspendClientFlags[] = {Flag::value("-t", "-t target-client")};

proto::Result<proto::Request> finish_suspend_client(QueueWords& words, const QueueScope&) {
    return proto::Request::make<proto::RequestKind::SuspendClient>(words.text("-t"));
}

}  // namespace

constexpr QueueCommand<proto::Request> kLockClientCommand{strict(kLockClientFlags), finish_lock_client};
// Scanning, but nothing may follow "--".
constexpr QueueCommand<proto::Request> kListClientsCommand{
    scanning(kListClientsFlags).with_double_dash(DoubleDash::last_word), finish_list_clients};
constexpr QueueCommand<proto::Request> kDetachClientCommand{
    scanning(kDetachClientFlags).with_double_dash(DoubleDash::last_word), finish_detach_client};
// Flags stop at the first word that is no flag, so the user operand can't be followed by more
// switches.
constexpr QueueCommand<proto::Request> kServerAccessCommand{leading(kServerAccessFlags, kServerAccessOperands),
                                                            finish_server_access};
constexpr QueueCommand<proto::Request> kSwitchClientCommand{
    scanning(kSwitchClientFlags).with_double_dash(DoubleDash::last_word), finish_switch_client};
// "--" makes the next word the adjustment whatever it looks like.
constexpr QueueCommand<proto::Request> kRefreshClientCommand{
    scanning(kRefreshClientFlags).with_operands(kRefreshClientOperands).with_double_dash(DoubleDash::ends_flags),
    finish_refresh_client};
constexpr QueueCommand<proto::Request> kSuspendClientCommand{
    scanning(kSuspendClientFlags).with_double_dash(DoubleDash::last_word), finish_suspend_client};

proto::Result<proto::Request> parse_lock_client(CommandTokens tokens) {
    return parse_queued(kLockClientCommand, std::move(tokens), {"lock-client"});
}

proto::Result<proto::Request> parse_list_clients(CommandTokens tokens) {
    return parse_queued(kListClientsCommand, std::move(tokens), {"list-clients"});
}

proto::Result<proto::Request> parse_detach_client(CommandTokens tokens) {
    return parse_queued(kDetachClientCommand, std::move(tokens), {"detach-client"});
}

proto::Result<proto::Request> parse_server_access(CommandTokens tokens) {
    return parse_queued(kServerAccessCommand, std::move(tokens), {"server-access"});
}

proto::Result<proto::Request> parse_switch_client(CommandTokens tokens) {
    return parse_queued(kSwitchClientCommand, std::move(tokens), {"switch-client"});
}

proto::Result<proto::Request> parse_refresh_client(CommandTokens tokens) {
    return parse_queued(kRefreshClientCommand, std::move(tokens), {"refresh-client"});
}

proto::Result<proto::Request> parse_suspend_client(CommandTokens tokens) {
    return parse_queued(kSuspendClientCommand, std::move(tokens), {"suspend-client"});
}

}  // namespace zenk::server::queue
