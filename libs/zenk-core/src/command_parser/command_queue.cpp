#include "zenk/core/command_parser/command_queue.hpp"

#include <algorithm>

namespace zenk::core::command_parser {

namespace {

// Hands each command of the list to `sink` with its group, numbering groups
// from `next_group` on.
template <typename Sink>
void command_queue_group(ParsedCommands commands, std::uint64_t& next_group, Sink&& sink) {
    const bool one_group = commands.one_group;
    std::vector<ParsedCommand> list = std::move(commands).into_commands();
    std::uint64_t group = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Only adjacent commands of one source line share a group.
        if (i == 0 || (!one_group && list[i].line != list[i - 1].line)) group = next_group++;
        sink(QueuedCommand{std::move(list[i]), group});
    }
}

}  // namespace

CommandQueue CommandQueue::from_parsed(ParsedCommands commands) {
    CommandQueue queue;
    // Straight into the queue: no list of numbered commands on the way.
    command_queue_group(std::move(commands), queue.next_group_,
                        [&](QueuedCommand queued) { queue.pending_.push_back(std::move(queued)); });
    return queue;
}

std::vector<QueuedCommand> CommandQueue::assign_groups(ParsedCommands commands) {
    std::vector<QueuedCommand> out;
    out.reserve(commands.commands.size());
    command_queue_group(std::move(commands), next_group_,
                        [&](QueuedCommand queued) { out.push_back(std::move(queued)); });
    return out;
}

void CommandQueue::insert_after_current(ParsedCommands commands) {
    auto queued = assign_groups(std::move(commands));
    for (auto it = queued.rbegin(); it != queued.rend(); ++it) pending_.push_front(std::move(*it));
}

std::optional<QueuedCommand> CommandQueue::pop_front() {
    if (pending_.empty()) return std::nullopt;
    QueuedCommand front = std::move(pending_.front());
    pending_.pop_front();
    return front;
}

std::size_t CommandQueue::remove_group(std::uint64_t group) {
    const auto before = pending_.size();
    std::erase_if(pending_, [group](const QueuedCommand& q) { return q.group == group; });
    return before - pending_.size();
}

}  // namespace zenk::core::command_parser
