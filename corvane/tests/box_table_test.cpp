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

}  // namespace
}  // namespace corvane::inbox
