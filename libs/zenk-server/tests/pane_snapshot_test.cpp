#include <gtest/gtest.h>

#include "zenk/core/input/terminal_screen.hpp"
#include "context/side_registries.hpp"
#include "sdk/pane_snapshot.hpp"

namespace zenk::server {
namespace {

using namespace pane_snapshot;

std::string row_text(const std::vector<proto::PaneSnapshotCell>& cells, std::size_t row, std::size_t cols) {
    std::string text;
    for (std::size_t c = 0; c < cols; ++c) text += cells[row * cols + c].text;
    return text;
}

TEST(PaneSnapshot, CellsAreCutAndPaddedToTheRequestedSize) {
    core::TerminalScreen screen(6, 3, 100);
    screen.feed("abcdef\r\n\x1b[1mxy");
    auto cells = collect_cells(screen.screen(), 4, 3, 0);
    ASSERT_EQ(cells.size(), 12u);
    EXPECT_EQ(row_text(cells, 0, 4), "abcd");
    EXPECT_EQ(row_text(cells, 1, 4), "xy  ");
    EXPECT_NE(cells[4].attributes, 0);
    EXPECT_EQ(cells[6], (proto::PaneSnapshotCell{" ", 1, false, 0, 8, 8, 8, 0}));
    EXPECT_EQ(row_text(collect_cells(screen.screen(), 4, 2, 5), 0, 4), "    ");  // past the end
    EXPECT_TRUE(collect_cells(screen.screen(), 0, 3, 0).empty());
}

TEST(PaneSnapshot, FingerprintCoversContentCursorAndOutput) {
    std::vector<proto::PaneSnapshotCell> cells(2);
    proto::PaneSnapshotCursor cursor;
    const auto base = compute_snapshot_fingerprint(2, 1, cells, cursor, 7, 0, 0, 1);
    EXPECT_NE(base, 0u);
    EXPECT_EQ(base, compute_snapshot_fingerprint(2, 1, cells, cursor, 7, 0, 0, 1));
    EXPECT_NE(base, compute_snapshot_fingerprint(2, 1, cells, cursor, 8, 0, 0, 1));
    EXPECT_NE(base, compute_snapshot_fingerprint(2, 1, cells, cursor, 7, 0, 0, 2));
    cursor.col = 1;
    EXPECT_NE(base, compute_snapshot_fingerprint(2, 1, cells, cursor, 7, 0, 0, 1));
    cursor.col = 0;
    cells[1].text = "x";
    EXPECT_NE(base, compute_snapshot_fingerprint(2, 1, cells, cursor, 7, 0, 0, 1));
    // Cell texts are delimited, so moving a character between cells shows.
    std::vector<proto::PaneSnapshotCell> a(2), b(2);
    a[0].text = "ab";
    a[1].text = "";
    b[0].text = "a";
    b[1].text = "b";
    EXPECT_NE(compute_snapshot_fingerprint(2, 1, a, cursor, 0, 0, 0, 1),
              compute_snapshot_fingerprint(2, 1, b, cursor, 0, 0, 0, 1));
}

TEST(PaneSnapshot, RevisionAdvancesOnlyOnANewFingerprint) {
    PaneSnapshotRevisionRegistry registry;
    EXPECT_EQ(revision_for(registry, 3, 100), 1u);
    EXPECT_EQ(revision_for(registry, 3, 100), 1u);
    EXPECT_EQ(revision_for(registry, 3, 200), 2u);
    EXPECT_EQ(revision_for(registry, 3, 100), 3u);
    EXPECT_EQ(revision_for(registry, 4, 100), 1u);
    registry.revisions[5] = {1, UINT64_MAX};
    EXPECT_EQ(revision_for(registry, 5, 2), UINT64_MAX);
}

}  // namespace
}  // namespace zenk::server
