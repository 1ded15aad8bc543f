// CommandQueue: the commands of parsed lists waiting to run, each tagged with
// its group. A failing command cancels the rest of its group. By default each
// source line is a group of its own; a list parsed as one group forms a single
// group. Commands that a running command produces go in right after it.
//
// The lists are kept as they were parsed, each with the index of its next
// command: a command is run in place, never moved out of its list. Each list
// carries a payload of the caller's (the executor's context for its commands).
//
// Holds no locks and runs nothing; external synchronization required.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "zenk/core/command_parser/parsed_commands.hpp"

namespace zenk::core::command_parser {

struct QueuedCommand {
    ParsedCommand command;
    std::uint64_t group = 0;

    friend bool operator==(const QueuedCommand&, const QueuedCommand&) = default;
};

template <typename Payload>
class BasicCommandQueue {
public:
    // The next command, where it is queued, with its group and its list's
    // payload. Valid until the queue is next changed.
    struct Front {
        const ParsedCommand& command;
        std::uint64_t group;
        const Payload& payload;
    };

    BasicCommandQueue() = default;
    // A queue holding the list's commands (its assignments are dropped).
    static BasicCommandQueue from_parsed(ParsedCommands commands, Payload payload = {}) {
        BasicCommandQueue queue;
        queue.insert_after_current(std::move(commands), std::move(payload));
        return queue;
    }

    // Numbers the list's commands with fresh groups; advances the counter.
    std::vector<QueuedCommand> assign_groups(ParsedCommands commands) {
        std::vector<std::uint64_t> groups = number(commands);
        std::vector<ParsedCommand> list = std::move(commands).into_commands();
        std::vector<QueuedCommand> out;
        out.reserve(list.size());
        for (std::size_t i = 0; i < list.size(); ++i) out.push_back(QueuedCommand{std::move(list[i]), groups[i]});
        return out;
    }

    // Queues the list's commands, in order, ahead of everything queued.
    void insert_after_current(ParsedCommands commands, Payload payload = {}) {
        if (commands.commands.empty()) return;
        std::vector<std::uint64_t> groups = number(commands);
        lists_.push_back(List{std::move(commands).into_commands(), std::move(groups), 0, std::move(payload)});
    }

    // The next command, taken off the queue. It stays where it is (and the
    // reference valid) until the queue is next changed.
    std::optional<Front> pop_front() {
        // A list whose commands all ran stays until here, so the last command
        // taken outlives its run.
        while (!lists_.empty() && lists_.back().next == lists_.back().commands.size()) lists_.pop_back();
        if (lists_.empty()) return std::nullopt;
        List& front = lists_.back();
        const std::size_t at = front.next++;
        return Front{front.commands[at], front.groups[at], front.payload};
    }

    // Removes every queued command of the group; returns how many.
    std::size_t remove_group(std::uint64_t group) {
        for (List& list : lists_) {
            // A group never spans lists, and a list's groups only grow.
            const auto first = list.groups.begin() + static_cast<std::ptrdiff_t>(list.next);
            const auto [from, to] = std::equal_range(first, list.groups.end(), group);
            if (from == to) continue;
            const auto count = static_cast<std::size_t>(to - from);
            if (from == first) {
                // The commands right after the one run last: skipped over.
                list.next += count;
            } else {
                const auto offset = from - list.groups.begin();
                list.commands.erase(list.commands.begin() + offset,
                                    list.commands.begin() + offset + static_cast<std::ptrdiff_t>(count));
                list.groups.erase(from, to);
            }
            return count;
        }
        return 0;
    }

    std::size_t size() const {
        std::size_t total = 0;
        for (const List& list : lists_) total += list.commands.size() - list.next;
        return total;
    }
    bool empty() const {
        return std::all_of(lists_.begin(), lists_.end(),
                           [](const List& list) { return list.next == list.commands.size(); });
    }

private:
    struct List {
        std::vector<ParsedCommand> commands;
        std::vector<std::uint64_t> groups;  // of each command, in order
        std::size_t next = 0;
        Payload payload;
    };

    // The groups of the list's commands, from the counter on: one for the
    // whole list when it is one group, else a new one wherever the source
    // line changes (only adjacent commands of one line share a group).
    std::vector<std::uint64_t> number(const ParsedCommands& commands) {
        const std::vector<ParsedCommand>& list = commands.commands;
        std::vector<std::uint64_t> groups(list.size());
        std::uint64_t group = 0;
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (i == 0 || (!commands.one_group && list[i].line != list[i - 1].line)) group = next_group_++;
            groups[i] = group;
        }
        return groups;
    }

    // The front of the queue is the last list.
    std::vector<List> lists_;
    std::uint64_t next_group_ = 1;
};

using CommandQueue = BasicCommandQueue<std::monostate>;

}  // namespace zenk::core::command_parser
