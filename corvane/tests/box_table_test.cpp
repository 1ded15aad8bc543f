#include "corvane/inbox/box_table.hpp"

#include <gtest/gtest.h>

namespace corvane::inbox {
namespace {

TEST(BoxTable, DoubleLineUnderTheHeaderAndNoneBetweenRows) {
    EXPECT_EQ(render_box_table({"Handle", "Kind"}, {{"@codex_00001", "codex"}, {"@é", "claude"}}),
              "┌──────────────┬────────┐\n"
              "│ Handle       ┆ Kind   │\n"
              "╞══════════════╪════════╡\n"
              "│ @codex_00001 ┆ codex  │\n"
              "│ @é           ┆ claude │\n"
              "└──────────────┴────────┘\n");
}

// A workspace named after its directory may hold wide characters: each takes
// two columns of the terminal, and the right edge still lines up.
TEST(BoxTable, WideCharactersTakeTwoColumns) {
    EXPECT_EQ(render_box_table(2, {{"Workspace", "项目"}, {"Runner", "codex"}}),
              "┌───────────┬───────┐\n"
              "│ Workspace ┆ 项目  │\n"
              "│ Runner    ┆ codex │\n"
              "└───────────┴───────┘\n");
}

}  // namespace
}  // namespace corvane::inbox
