/*
 * Builds protocol requests from the words of queued display, capture and list commands. Each parse
 * function passes its tokens to parse_queued with a constant that pairs a flag table with a finish
 * function, and a scope that names the command. Converters named in the tables turn a flag's word
 * into a typed value, which the finish function takes back by flag name and type. A finish
 * function also fills in a missing -t where the command has a default, or fails. The list-panes
 * parser alone puts a session store in its scope, because its target converter looks sessions up.
 */
#include "queue/display_parsers.hpp"

#include <optional>
#include <string>

#include "queue_commands.hpp"
#include "zenk/core/session/session_store.hpp"
#include "zenk/proto/request_payload.hpp"
#include "queue/queue_targets.hpp"

namespace zenk::server::queue {
namespace {

using Flag = QueueFlag;
using Operand = QueueOperand;
using Failure = std::unexpected<proto::ZenkError>;

// A line bound of capture-pane: "-" is the edge of the history or screen
// (no number), anything else a signed line number.
using CaptureBound = std::optional<std::int64_t>;

// "-" is tested before the number parser, which would have to treat it as a bad number. So "-"
// gives an empty bound and "-5" gives line -5. The result is wrapped as a CaptureBound in both
// cases because capture_bound asks for the values by that type.
proto::Result<QueueValue> as_capture_bound(std::string word, std::string_view flag, const QueueScope& scope) {
    if (word == "-") return queue_value(CaptureBound());
    auto line = parse_i64(scope.command, flag, word);
    if (!line) return Failure(std::move(line).error());
    return queue_value(CaptureBound(*line));
}

// -S and -E are declared with `values` and the other flags with `value`, because capture_bound
// walks through all the bounds given for an edge, not just one.
constexpr QueueFlag kCapturePaneFlags[] = {
    Flag::on("-a"),
    Flag::value("-b", "-b buffer name"),
    Flag::on("-C"),
    Flag::on("-e"),
    Flag::values("-E", "-E value", as_capture_bound),
    Flag::on("-J"),
    Flag::on("-M"),
    Flag::on("-N"),
    Flag::on("-p"),
    Flag::on("-P"),
    Flag::on("-q"),
    Flag::values("-S", "-S value", as_capture_bound),
    Flag::on("-T"),
    Flag::value("-t", "-t target", as_pane_target),
};

// A "-" bound stays even when a later number is given for the same edge.
void capture_bound(QueueWords& words, std::string_view flag, std::optional<std::int64_t>& line, bool& absolute) {
    auto bounds = words.take_all<CaptureBound>(flag);
    if (!bounds) return;
    for (const auto& bound : *bounds) {
        if (bound) {
            line = *bound;
        } else {
            absolute = true;
        }
    }
}

// Without -t these commands act on the queue's current pane (its window,
// its session), as typed at the prompt or bound to a key; read without a
// store, or in a queue with no current target, they require -t.
proto::Result<proto::PaneTarget> pane_or_current(QueueWords& words, const QueueScope& scope) {
    auto pane = words.take<proto::PaneTarget>("-t");
    // The default is asked for only when -t was not given, so a named pane takes precedence over
    // the current one.
    if (!pane) pane = scope.default_pane();
    if (!pane) return Failure(scope.missing("-t target"));
    return std::move(*pane);
}

// The target is settled first, so a missing one fails before any other field is filled. The flag
// letters do not always suggest their fields: -C sets escape_sequences while -e sets escape_ansi,
// and -N and -T set two separate fields about spaces.
proto::Result<proto::Request> finish_capture_pane(QueueWords& words, const QueueScope& scope) {
    proto::CapturePaneRequest request;
    auto target = pane_or_current(words, scope);
    if (!target) return Failure(std::move(target).error());
    request.target = std::move(*target);
    request.alternate = words.has("-a");
    request.buffer_name = words.text("-b");
    request.escape_sequences = words.has("-C");
    request.escape_ansi = words.has("-e");
    request.join_wrapped = words.has("-J");
    request.use_mode_screen = words.has("-M");
    request.do_not_trim_spaces = words.has("-N");
    request.print = words.has("-p");
    request.pending_input = words.has("-P");
    request.quiet = words.has("-q");
    request.preserve_trailing_spaces = words.has("-T");
    capture_bound(words, "-S", request.start, request.start_is_absolute);
    capture_bound(words, "-E", request.end, request.end_is_absolute);
    return proto::Request::from(std::move(request));
}

constexpr QueueFlag kClearHistoryFlags[] = {
    Flag::on("-H"),
    Flag::value("-t", "-t target", as_pane_target),
};

proto::Result<proto::Request> finish_clear_history(QueueWords& words, const QueueScope& scope) {
    auto target = pane_or_current(words, scope);
    if (!target) return Failure(std::move(target).error());
    // The fields are filled by position, target first and then -H.
    return proto::Request::from(proto::ClearHistoryRequest{std::move(*target), words.has("-H")});
}

constexpr QueueFlag kShowMessagesFlags[] = {
    Flag::on("-J"),
    Flag::on("-T"),
    Flag::value("-t", "-t target-client"),
};

// The scope is unused: a missing -t is no error here and gets no default, so the request carries
// no target client. The two booleans are filled by position, and swapping -J and -T would still
// compile.
proto::Result<proto::Request> finish_show_messages(QueueWords& words, const QueueScope&) {
    return proto::Request::from(proto::ShowMessagesRequest{words.has("-J"), words.has("-T"), words.text("-t")});
}

// The target converter is as_target, not as_pane_target, so that -t can name a session or a window
// as well as a pane.
constexpr QueueFlag kDisplayMessageFlags[] = {
    Flag::on("-p"),
    Flag::value("-F", "-F format"),
    Flag::value("-t", "-t target", as_target),
};
constexpr QueueOperand kDisplayMessageOperands[] = {Operand::rest("message")};

// The message is -F's format, or else every word after the flags.
proto::Result<proto::Request> finish_display_message(QueueWords& words, const QueueScope& scope) {
    proto::DisplayMessageRequest request;
    request.print = words.has("-p");
    request.target = words.take<proto::Target>("-t");
    // Without -t, the queue's pane: the one a command typed in a pane runs
    // in, a binding's or a hook's.
    if (!request.target) {
        // Unlike pane_or_current, having no default pane is not a failure; the request then goes
        // out without a target.
        if (auto pane = scope.default_pane()) request.target = proto::Target{std::move(*pane)};
    }
    auto message = words.texts("message");
    if (words.has("-F")) {
        // With -F given, the format is the whole message, so a further word is an error that names
        // the first one: "-F x hello" complains about 'hello'.
        if (message) return Failure(scope.unexpected(message->front()));
        request.message = words.text("-F");
    } else if (message) {
        // The words are joined by one space, so spacing between separate words is not kept. With
        // neither -F nor words, the message stays unset.
        request.message = join_words(*message);
    }
    return proto::Request::from(std::move(request));
}

// -t names a target; a session stands for its current window.
proto::Result<QueueValue> as_listed_window(std::string word, std::string_view, const QueueScope& scope) {
    auto target = proto::Target::parse(word);
    if (!target) return Failure(std::move(target).error());
    if (const auto* session = std::get_if<proto::SessionName>(&target->value)) {
        // The lookup happens while parsing, so the request carries the index of the window that is
        // active now. A later switch in that session does not change what is listed.
        const auto* found = scope.store().session(*session);
        if (found == nullptr) return Failure(proto::ZenkError::session_not_found(session->str()));
        return queue_value(proto::WindowTarget{*session, found->active_window});
    }
    // A window or pane target is passed on without being looked up in the store; only a bare
    // session name needs the lookup.
    if (const auto* window = std::get_if<proto::WindowTarget>(&target->value)) return queue_value(*window);
    // Whatever is neither session nor window is taken to be a pane. A further alternative in
    // Target would make this std::get throw, so it needs its own branch above.
    const auto& pane = std::get<proto::PaneTarget>(target->value);
    return queue_value(proto::WindowTarget{pane.session_name, pane.window_index});
}

constexpr QueueFlag kListPanesFlags[] = {
    Flag::value("-F", "-F format"),
    Flag::value("-t", "-t target", as_listed_window),
};

proto::Result<proto::Request> finish_list_panes(QueueWords& words, const QueueScope& scope) {
    auto window = words.take<proto::WindowTarget>("-t");
    // The default is a window too, so both ways of choosing the target end in the same session
    // name and window index.
    if (!window) window = scope.default_window();
    if (!window) return Failure(scope.missing("-t target"));
    return proto::Request::from(
        proto::ListPanesRequest{std::move(window->session_name), window->window_index, words.text("-F")});
}

constexpr QueueFlag kListWindowsFlags[] = {
    Flag::value("-F", "-F format"),
    Flag::value("-t", "-t target", as_session_name),
};

// The target is a session name, not a window, and the default is the scope's session accordingly.
proto::Result<proto::Request> finish_list_windows(QueueWords& words, const QueueScope& scope) {
    auto target = words.take<proto::SessionName>("-t");
    if (!target) target = scope.default_session();
    if (!target) return Failure(scope.missing("-t target"));
    return proto::Request::from(proto::ListWindowsRequest{std::move(*target), words.text("-F")});
}

}  // namespace

constexpr QueueCommand<proto::Request> kCapturePaneCommand{scanning(kCapturePaneFlags), finish_capture_pane};
constexpr QueueCommand<proto::Request> kClearHistoryCommand{scanning(kClearHistoryFlags), finish_clear_history};
constexpr QueueCommand<proto::Request> kShowMessagesCommand{scanning(kShowMessagesFlags), finish_show_messages};
// Uses `leading` with an operand, where the other commands here use `scanning` with flags alone,
// because the words after its flags are the message and must not be refused as stray.
constexpr QueueCommand<proto::Request> kDisplayMessageCommand{leading(kDisplayMessageFlags, kDisplayMessageOperands),
                                                              finish_display_message};
constexpr QueueCommand<proto::Request> kListPanesCommand{scanning(kListPanesFlags), finish_list_panes};
constexpr QueueCommand<proto::Request> kListWindowsCommand{scanning(kListWindowsFlags), finish_list_windows};

// The scope holds just the command name, which the error texts quote. With no store in it there is
// no default pane, so -t is required when parsing through this function.
proto::Result<proto::Request> parse_capture_pane(CommandTokens tokens) {
    return parse_queued(kCapturePaneCommand, std::move(tokens), {"capture-pane"});
}

proto::Result<proto::Request> parse_clear_history(CommandTokens tokens) {
    return parse_queued(kClearHistoryCommand, std::move(tokens), {"clear-history"});
}

proto::Result<proto::Request> parse_show_messages(CommandTokens tokens) {
    return parse_queued(kShowMessagesCommand, std::move(tokens), {"show-messages"});
}

// Without a store there is no default pane here either, but the request is still built, with its
// target left unset.
proto::Result<proto::Request> parse_display_message(CommandTokens tokens) {
    return parse_queued(kDisplayMessageCommand, std::move(tokens), {"display-message"});
}

// The store must be in the scope because as_listed_window calls scope.store() for a session
// target. The finished request holds a session name and an index, not a reference into the store.
proto::Result<proto::Request> parse_list_panes(CommandTokens tokens, const core::SessionStore& sessions) {
    return parse_queued(kListPanesCommand, std::move(tokens), {"list-panes", &sessions});
}

proto::Result<proto::Request> parse_list_windows(CommandTokens tokens) {
    return parse_queued(kListWindowsCommand, std::move(tokens), {"list-windows"});
}

}  // namespace zenk::server::queue
