#include "zenk/core/command_parser/command_queue.hpp"

#include <algorithm>

namespace zenk::core::command_parser {

CommandQueue CommandQueue::from_parsed(ParsedCommands commands) {
    CommandQueue queue;
    for (auto& queued : queue.assign_groups(std::move(commands))) {
        queue.pending_.push_back(std::move(queued));
    }
    return queue;
}

std::vector<QueuedCommand> CommandQueue::assign_groups(ParsedCommands commands) {
    const bool one_group = commands.one_group;
    std::vector<ParsedCommand> list = std::move(commands).into_commands();
    std::vector<QueuedCommand> out;
    out.reserve(list.size());
    std::uint64_t group = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Only adjacent commands of one source line share a group.
        if (i == 0 || (!one_group && list[i].line != list[i - 1].line)) group = next_group_++;
        out.push_back(QueuedCommand{std::move(list[i]), group});
    }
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
