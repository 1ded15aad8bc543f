// The command listing shown after the top-level help.
#include <gtest/gtest.h>

#include <algorithm>

#include "zenk/core/command_parser/command_table.hpp"

#include "zenk/cli_args/command_table.hpp"

namespace zenk::cli_args {
namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find('\n', start);
        out.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return out;
        start = end + 1;
    }
}

// Every command of the table is listed once, in the table's order, with its
// alias; then the built-in aliases.
TEST(CommandListing, ListsEveryCommandOfTheTable) {
    const auto& help = implemented_command_help();
    const auto rows = lines(help);
    const auto commands = implemented_command_surface();
    ASSERT_EQ(commands.size(), core::command_parser::command_table().size());
    ASSERT_EQ(rows.size(), commands.size() + 5);
    EXPECT_EQ(rows[0], "Commands:");
    for (std::size_t i = 0; i < commands.size(); ++i) {
        std::string want = "  " + std::string(commands[i].name);
        if (!commands[i].alias.empty()) want += " (" + std::string(commands[i].alias) + ")";
        EXPECT_EQ(rows[i + 1], want);
    }
    EXPECT_EQ(rows[commands.size() + 1], "");
    EXPECT_EQ(rows[commands.size() + 2], "Built-in command aliases:");
    EXPECT_EQ(rows[commands.size() + 3], "  choose-session => choose-tree -s");
    EXPECT_EQ(rows[commands.size() + 4], "  choose-window => choose-tree -w");
    EXPECT_FALSE(help.ends_with("\n"));
}

}  // namespace
}  // namespace zenk::cli_args
