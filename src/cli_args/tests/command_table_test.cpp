// The command listing shown after the top-level help.
#include <gtest/gtest.h>

#include <algorithm>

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

TEST(CommandListing, ShapeAndOrder) {
    const auto& help = implemented_command_help();
    const auto rows = lines(help);
    ASSERT_EQ(rows.size(), 95u);
    EXPECT_EQ(rows[0], "Commands:");
    EXPECT_EQ(rows[1], "  attach-session (attach)");
    EXPECT_EQ(rows[2], "  bind-key (bind)");
    EXPECT_EQ(rows[90], "  wait-for (wait)");
    EXPECT_EQ(rows[91], "");
    EXPECT_EQ(rows[92], "Built-in command aliases:");
    EXPECT_EQ(rows[93], "  choose-session => choose-tree -s");
    EXPECT_EQ(rows[94], "  choose-window => choose-tree -w");
    EXPECT_FALSE(help.ends_with("\n"));

    const auto popup = std::find(rows.begin(), rows.end(), "  display-popup (popup)");
    const auto panes = std::find(rows.begin(), rows.end(), "  display-panes (displayp)");
    EXPECT_LT(popup, panes);

    std::vector<std::string> without_alias;
    for (std::size_t i = 1; i <= 90; ++i)
        if (rows[i].find('(') == std::string::npos) without_alias.push_back(rows[i].substr(2));
    EXPECT_EQ(without_alias,
              (std::vector<std::string>{"choose-buffer", "choose-client", "choose-tree", "clock-mode", "command-prompt",
                                        "copy-mode", "customize-mode", "kill-server", "kill-session", "send-prefix",
                                        "server-access", "set-hook", "show-hooks"}));
    EXPECT_EQ(implemented_command_surface().size(), 90u);
}

}  // namespace
}  // namespace zenk::cli_args
