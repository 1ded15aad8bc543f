/*
 * Checks the header that the chat runner shows, from its settings down to the finished text. The
 * row tests fill a DaemonHeaderSettings, pass it to daemon_header_rows and look values up by
 * label, because the settings decide which rows exist. The table and banner tests call their
 * renderers directly with small inputs. The last test reads the assembled text after its styles
 * are stripped.
 */
#include "corvane/inbox/daemon_header.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "corvane/output/console.hpp"

namespace corvane::inbox {
namespace {

// Gives the first value under the label, or a marker text, so a missing row can be asserted with
// the same comparison as a present one.
std::string value_of(const std::vector<std::pair<std::string, std::string>>& rows, std::string_view label) {
    for (const auto& [l, v] : rows) {
        if (l == label) return v;
    }
    return "<absent>";
}

TEST(DaemonHeader, RowsFollowTheRunsSettings) {
    DaemonHeaderSettings dry;
    dry.workspace_label = "repo";
    dry.execute = false;
    dry.memory_items = 1;
    dry.codex_items = 0;
    dry.vectorized_items = 1;
    auto rows = daemon_header_rows(dry);
    EXPECT_EQ(value_of(rows, "Mode"), "dry run, list only");
    EXPECT_EQ(value_of(rows, "Realtime"), "off");
    EXPECT_EQ(value_of(rows, "Transport"), "disabled");
    // With realtime off the timeout row is left out, not shown with an empty value.
    EXPECT_EQ(value_of(rows, "WS timeout"), "<absent>");
    EXPECT_EQ(value_of(rows, "Memory"), "on, local SQLite + FTS/vector retrieval (1 item, 1 vectorized, 0 Codex)");
    EXPECT_EQ(value_of(rows, "Codex MCP"), "disabled by default; use --allow-codex-mcp to load Codex user config/MCP");

    DaemonHeaderSettings custom;
    custom.kind = RunnerKind::Claude;
    custom.runner_command = std::vector<std::string>{"my-agent", "--flag"};
    custom.effective_persistent = true;
    custom.memory_off = true;
    custom.write_authority = WriteAuthority::ReviewOnly;
    rows = daemon_header_rows(custom);
    // Only the program of the custom command is shown; its `--flag` is dropped.
    EXPECT_EQ(value_of(rows, "Runner"), "my-agent");
    EXPECT_EQ(value_of(rows, "Mode"), "persistent session, experimental");
    EXPECT_EQ(value_of(rows, "Write authority"), "review-only");
    EXPECT_EQ(value_of(rows, "WS timeout"), "10 seconds");
    EXPECT_EQ(value_of(rows, "Memory"), "off, still journals new local turns");
    // The row is missing here although kind is Claude, as the command that runs is my-agent.
    EXPECT_EQ(value_of(rows, "Claude auth"), "<absent>");
    EXPECT_EQ(rows.front().first, "Workspace");
}

TEST(DaemonHeader, TableDrawsTwoPaddedColumns) {
    // Each column is as wide as its longest cell plus a space on both sides: "Write authority" has
    // 15 characters, so 17 dashes; "direct" has 6, so 8.
    EXPECT_EQ(render_settings_table({{"Runner", "codex"}, {"Write authority", "direct"}}),
              "┌─────────────────┬────────┐\n"
              "│ Runner          ┆ codex  │\n"
              "│ Write authority ┆ direct │\n"
              "└─────────────────┴────────┘\n");
}

TEST(DaemonHeader, BannerFromAFontFileOrNothing) {
    auto path = std::filesystem::temp_directory_path() / "corvane-test-font.flf";
    {
        // The stream lives in its own block so that it is flushed and closed before render_banner
        // reads the file.
        std::ofstream font(path);
        // A FIGlet header: `$` is the hard blank, each glyph has 2 rows, and one comment line
        // follows.
        font << "flf2a$ 2 1 4 0 1\ncomment\n";
        for (int c = 32; c <= 126; ++c) {
            std::string glyph = c == 'A' ? "/\\" : (c == 'B' ? "|$" : " ");
            font << glyph << "@\n" << glyph << "@@\n";
        }
    }
    // B is drawn as a bar and a hard blank, yet the rows end at the bar: no `$` and no trailing
    // space is left.
    EXPECT_EQ(render_banner("AB", path.string()), std::optional<std::string>("/\\|\n/\\|\n"));
    std::filesystem::remove(path);
    EXPECT_EQ(render_banner("AB", path.string()), std::nullopt);
}

TEST(DaemonHeader, ClaudeNoteAndShortcutsWithoutStylesWhenStripped) {
    DaemonHeaderSettings claude;
    claude.kind = RunnerKind::Claude;
    auto text = output::strip_styles(daemon_header_text(claude));
    EXPECT_NE(text.find("Corvane chat runner\n┌"), std::string::npos);
    EXPECT_NE(text.find("Claude runner note\n  Claude Code print mode"), std::string::npos);
    EXPECT_NE(text.find("Runner shortcuts\n  p                  generate a fresh browser approval PIN\n"
                        "  q or Ctrl+C        quit the runner\nExamples:\n"),
              std::string::npos);
    EXPECT_TRUE(text.ends_with("  corvane chat daemon --runner claude --persistent\n\n"));
    EXPECT_EQ(text.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace corvane::inbox
