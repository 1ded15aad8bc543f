/*
 * Checks how parsed command lists become a queue of numbered groups, and how that queue is
 * drained, cut and extended. Lists come from the parser or are built by hand where exact line
 * numbers matter. They go through from_parsed, and the tests then read back group numbers or
 * command names by popping. Numbers belong to the queue and not to the source lines, so a list
 * inserted later continues the count.
 */
#include "zenk/core/command_parser/command_queue.hpp"

#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

#include "zenk/core/command_parser/command_parser.hpp"

namespace zenk::core::command_parser {
namespace {

// The groups of the queued commands, in the order they would run.
std::vector<std::uint64_t> groups(CommandQueue queue) {
    // The queue is a by-value copy, so draining it here leaves the caller's queue intact; tests go
    // on to check size() and pop from the original.
    std::vector<std::uint64_t> out;
    while (auto next = queue.pop_front()) out.push_back(next->group);
    return out;
}

using Groups = std::vector<std::uint64_t>;

TEST(CommandParserQueue, GroupsFollowLines) {
    EXPECT_EQ(groups(CommandQueue::from_parsed(*parse_command_string("lsw\nlsp\nls"))), (Groups{1, 2, 3}));
    EXPECT_EQ(groups(CommandQueue::from_parsed(*parse_command_string("lsw ; lsp\nls"))), (Groups{1, 1, 2}));
    EXPECT_EQ(groups(CommandQueue::from_parsed(*CommandParser().parse_one_group("lsw\nlsp\nls"))), (Groups{1, 1, 1}));
    // Only adjacency counts.
    ParsedCommands list;
    list.push_command({"a", {}, 1});
    list.push_command({"b", {}, 2});
    list.push_command({"c", {}, 1});
    EXPECT_EQ(groups(CommandQueue::from_parsed(list)), (Groups{1, 2, 3}));
}

TEST(CommandParserQueue, RemoveGroup) {
    auto queue = CommandQueue::from_parsed(*parse_command_string("lsw ; lsp\nls"));
    EXPECT_EQ(queue.remove_group(9), 0u);
    EXPECT_EQ(queue.remove_group(1), 2u);
    EXPECT_EQ(groups(queue), (Groups{2}));
    EXPECT_EQ(queue.size(), 1u);

    // A group further on, with commands queued before and after it, in a
    // list below a produced one.
    ParsedCommands three_lines;
    for (const auto& [name, line] : {std::pair{"a", 1}, {"b", 1}, {"c", 2}, {"d", 2}, {"e", 3}})
        three_lines.push_command({name, {}, static_cast<std::size_t>(line)});
    ParsedCommands produced;
    produced.push_command({"x", {}, 1});
    produced.push_command({"y", {}, 2});
    auto deep = CommandQueue::from_parsed(three_lines);
    // Only "a" leaves group 1 here; "b" stays queued and must run after whatever is inserted next.
    ASSERT_EQ(deep.pop_front()->command.name, "a");
    deep.insert_after_current(produced);
    EXPECT_EQ(deep.remove_group(2), 2u);
    EXPECT_EQ(deep.remove_group(2), 0u);
    std::vector<std::string> ran;
    while (auto next = deep.pop_front()) ran.push_back(next->command.name);
    EXPECT_EQ(ran, (std::vector<std::string>{"x", "y", "b", "e"}));
    EXPECT_TRUE(deep.empty());
}

TEST(CommandParserQueue, InsertAfterCurrentRunsNext) {
    auto queue = CommandQueue::from_parsed(*parse_command_string("lsw\nlsp"));
    auto first = queue.pop_front();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->command.name, "list-windows");
    queue.insert_after_current(*CommandParser().parse_one_group("kill-pane\nkill-window"));
    // Groups 1 and 2 were given out by from_parsed, so the inserted pair becomes 3 and runs ahead
    // of the waiting group 2.
    EXPECT_EQ(groups(queue), (Groups{3, 3, 2}));
    EXPECT_EQ(queue.size(), 3u);
    EXPECT_EQ(queue.pop_front()->command.name, "kill-pane");
    EXPECT_EQ(queue.pop_front()->command.name, "kill-window");
    EXPECT_EQ(queue.pop_front()->command.name, "list-panes");
    EXPECT_FALSE(queue.pop_front());
}

TEST(CommandParserQueue, EmptyListsLeaveCounterAlone) {
    auto queue = CommandQueue::from_parsed(ParsedCommands{});
    EXPECT_TRUE(queue.empty());
    EXPECT_FALSE(queue.pop_front());
    queue.insert_after_current(ParsedCommands{});
    queue.insert_after_current(*parse_command_string("lsw"));
    // Neither empty list used up a number, so the first real command still gets group 1.
    EXPECT_EQ(groups(queue), (Groups{1}));
}

}  // namespace
}  // namespace zenk::core::command_parser
