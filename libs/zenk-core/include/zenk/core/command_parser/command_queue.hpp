// CommandQueue: the commands of parsed lists waiting to run, each tagged with
// its group. A failing command cancels the rest of its group. By default each
// source line is a group of its own; a list parsed as one group forms a single
// group. Commands that a running command produces go in right after it.
//
// Holds no locks and runs nothing; external synchronization required.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "zenk/core/command_parser/parsed_commands.hpp"

namespace zenk::core::command_parser {

struct QueuedCommand {
    ParsedCommand command;
    std::uint64_t group = 0;

    friend bool operator==(const QueuedCommand&, const QueuedCommand&) = default;
};

class CommandQueue {
public:
    CommandQueue() = default;
    // A queue holding the list's commands (its assignments are dropped).
    static CommandQueue from_parsed(ParsedCommands commands);

    // Numbers the list's commands with fresh groups; advances the counter.
    std::vector<QueuedCommand> assign_groups(ParsedCommands commands);
    // Queues the list's commands, in order, ahead of everything queued.
    void insert_after_current(ParsedCommands commands);
    std::optional<QueuedCommand> pop_front();
    // Removes every queued command of the group; returns how many.
    std::size_t remove_group(std::uint64_t group);

    const std::deque<QueuedCommand>& pending() const { return pending_; }
    bool empty() const { return pending_.empty(); }

private:
    std::deque<QueuedCommand> pending_;
    std::uint64_t next_group_ = 1;
};

}  // namespace zenk::core::command_parser
