#include "zenk/core/command_parser/command_queue.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "zenk/core/command_parser/command_parser.hpp"

namespace zenk::core::command_parser {
namespace {

std::vector<std::uint64_t> groups(const CommandQueue& queue) {
    std::vector<std::uint64_t> out;
    for (const auto& q : queue.pending()) out.push_back(q.group);
    return out;
}

using Groups = std::vector<std::uint64_t>;

TEST(CommandParserQueue, GroupsFollowLines) {
    EXPECT_EQ(groups(CommandQueue::from_parsed(*parse_command_string("lsw\nlsp\nls"))), (Groups{1, 2, 3}));
    EXPECT_EQ(groups(CommandQueue::from_parsed(*parse_command_string("lsw ; lsp\nls"))), (Groups{1, 1, 2}));
    EXPECT_EQ(groups(CommandQueue::from_parsed(*CommandParser().parse_one_group("lsw\nlsp\nls"))),
              (Groups{1, 1, 1}));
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
}

TEST(CommandParserQueue, InsertAfterCurrentRunsNext) {
    auto queue = CommandQueue::from_parsed(*parse_command_string("lsw\nlsp"));
    auto first = queue.pop_front();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->command.name, "list-windows");
    queue.insert_after_current(*CommandParser().parse_one_group("kill-pane\nkill-window"));
    EXPECT_EQ(groups(queue), (Groups{3, 3, 2}));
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
    EXPECT_EQ(groups(queue), (Groups{1}));
}

}  // namespace
}  // namespace zenk::core::command_parser
