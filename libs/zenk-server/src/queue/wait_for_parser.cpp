// The queued wait-for: at most one of -S, -L or -U, given before the
// channel; any other word (one beginning with "-" too, or the empty word) is
// the channel, and "--" makes the next word the channel whatever it is.
#include "queue/wait_for_parser.hpp"

#include <utility>

#include "zenk/proto/request_payload.hpp"
#include "queue/queue_commands.hpp"
#include "queue/queue_grammar.hpp"

namespace zenk::server::queue {
namespace {

using Flag = QueueFlag;
using Operand = QueueOperand;

constexpr QueueFlag kWaitForFlags[] = {Flag::on("-S"), Flag::on("-L"), Flag::on("-U")};
constexpr QueueExclusion kWaitForModes[] = {{"-S -L -U", "wait-for accepts only one of -S, -L, or -U"}};
constexpr QueueOperand kWaitForOperands[] = {Operand::required("channel", "wait-for channel")};

proto::Result<proto::Request> finish_wait_for(QueueWords& words, const QueueScope&) {
    proto::WaitForRequest request;
    request.channel = words.text("channel").value_or(std::string());
    if (words.has("-S")) request.mode = proto::WaitForMode::Signal;
    if (words.has("-L")) request.mode = proto::WaitForMode::Lock;
    if (words.has("-U")) request.mode = proto::WaitForMode::Unlock;
    return proto::Request::from(std::move(request));
}

}  // namespace

constexpr QueueCommand<proto::Request> kWaitForCommand{
    leading(kWaitForFlags, kWaitForOperands).with_exclusions(kWaitForModes), finish_wait_for};

proto::Result<proto::Request> parse_wait_for(CommandTokens tokens) {
    return parse_queued(kWaitForCommand, std::move(tokens), {"wait-for"});
}

}  // namespace zenk::server::queue
