/*
 * Checks the box drawing of the runner table, where a column is as wide as its widest cell plus a
 * blank on each side and "@é" counts as two columns, not three bytes.
 */
#include "corvane/inbox/local_screens.hpp"

#include <gtest/gtest.h>

namespace corvane::inbox {
namespace {

TEST(RunnerTable, DoubleLineUnderTheHeaderAndNoneBetweenRows) {
    EXPECT_EQ(render_runner_table({"Handle", "Kind"}, {{"@codex_00001", "codex"}, {"@é", "claude"}}),
              "┌──────────────┬────────┐\n"
              "│ Handle       ┆ Kind   │\n"
              "╞══════════════╪════════╡\n"
              "│ @codex_00001 ┆ codex  │\n"
              "│ @é           ┆ claude │\n"
              "└──────────────┴────────┘\n");
}

}  // namespace
}  // namespace corvane::inbox
