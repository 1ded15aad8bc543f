/*
 * Turns the words of a queued copy-mode or clock-mode command into a typed request. Each command
 * is a constant that pairs a strict grammar, a flag table without operands, with a finish
 * function; the parse functions hand that constant, the tokens and the command name to
 * parse_queued. A finish function copies the parsed flags into its request and adds no refusal of
 * its own.
 */
#include "queue/mode_parsers.hpp"

#include "queue_commands.hpp"
#include "zenk/proto/request_payload.hpp"

namespace zenk::server::queue {
namespace {

using Flag = QueueFlag;

constexpr QueueFlag kCopyModeFlags[] = {
    Flag::on("-d"),
    Flag::on("-e"),
    Flag::on("-H"),
    Flag::on("-M"),
    Flag::on("-q"),
    Flag::on("-S"),
    Flag::on("-u"),
    Flag::value("-s", "-s src-pane", as_pane_target),
    Flag::value("-t", "-t target", as_pane_target),
};

proto::Result<proto::Request> finish_copy_mode(QueueWords& words, const QueueScope& scope) {
    proto::CopyModeRequest request;
    // Without -t: the queue's current pane, which for a mouse binding is the
    // pane under the pointer.
    request.target = words.take<proto::PaneTarget>("-t");
    // An explicit -t wins. When the queue has no default pane either, the target stays empty and
    // the request is still built.
    if (!request.target) request.target = scope.default_pane();
    request.page_down = words.has("-d");
    request.exit_on_scroll = words.has("-e");
    request.hide_position = words.has("-H");
    request.mouse_drag_start = words.has("-M");
    request.cancel_mode = words.has("-q");
    request.scrollbar_scroll = words.has("-S");
    request.source = words.take<proto::PaneTarget>("-s");
    request.page_up = words.has("-u");
    return proto::Request::from(std::move(request));
}

constexpr QueueFlag kClockModeFlags[] = {Flag::value("-t", "-t target", as_pane_target)};

// Unlike copy-mode, this takes no default pane from the queue: without -t the request carries an
// empty target.
proto::Result<proto::Request> finish_clock_mode(QueueWords& words, const QueueScope&) {
    return proto::Request::from(proto::ClockModeRequest{words.take<proto::PaneTarget>("-t")});
}

}  // namespace

constexpr QueueCommand<proto::Request> kCopyModeCommand{strict(kCopyModeFlags), finish_copy_mode};
constexpr QueueCommand<proto::Request> kClockModeCommand{strict(kClockModeFlags), finish_clock_mode};

proto::Result<proto::Request> parse_copy_mode(CommandTokens tokens) {
    return parse_queued(kCopyModeCommand, std::move(tokens), {"copy-mode"});
}

proto::Result<proto::Request> parse_clock_mode(CommandTokens tokens) {
    return parse_queued(kClockModeCommand, std::move(tokens), {"clock-mode"});
}

}  // namespace zenk::server::queue
