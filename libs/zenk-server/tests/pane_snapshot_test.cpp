#include <functional>
#include <string_view>
#include <utility>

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

// The cells come from the grid as a line view of each row shows them,
// whatever the row holds: wide characters, colours and attributes, a link,
// cells erased with a colour, combined characters, blank rows, rows in the
// history and rows past the last line.
TEST(PaneSnapshot, CellsAreThoseOfTheLineViews) {
    core::TerminalScreen screen(12, 6, 100);
    screen.feed("\x1b[31;4mred\x1b[0m \xe4\xb8\xad\xe6\x96\x87" "e\xcc\x81\r\n"
                "\x1b]8;;http://x\x1b\\link\x1b]8;;\x1b\\\r\n"
                "\x1b[44m\x1b[K\x1b[0mbg\r\n\r\n\x1b[38;2;1;2;3mrgb\x1b[0m\r\n1\r\n2\r\n3");
    const auto& s = screen.screen();
    for (std::uint64_t first : {std::uint64_t{0}, std::uint64_t{3}}) {
        auto cells = collect_cells(s, 12, 6, first);
        ASSERT_EQ(cells.size(), 72u);
        for (std::uint16_t r = 0; r < 6; ++r) {
            auto view = s.absolute_line_view(first + r);
            for (std::uint16_t c = 0; c < 12; ++c) {
                proto::PaneSnapshotCell expected{" ", 1, false, 0, 8, 8, 8, 0};
                if (view && c < view->cells.size()) {
                    const auto& v = view->cells[c];
                    expected = {v.text, v.width, v.padding, v.attributes, v.fg, v.bg, v.us, v.link};
                }
                EXPECT_EQ(cells[std::size_t{r} * 12 + c], expected) << "from " << first << " at " << r << "," << c;
            }
        }
    }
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
    // Equal cells hashed as runs: where one run ends and the next begins shows.
    std::vector<proto::PaneSnapshotCell> c(3), d(3);
    c[0].text = d[0].text = d[1].text = "x";
    EXPECT_NE(compute_snapshot_fingerprint(3, 1, c, cursor, 0, 0, 0, 1),
              compute_snapshot_fingerprint(3, 1, d, cursor, 0, 0, 0, 1));
}

// Two screens fed the same bytes give one fingerprint; any one field of a
// cell, the cursor or the pane's history moved gives another. Wide and
// multi-byte texts take more than one byte of the hashed input.
TEST(PaneSnapshot, FingerprintSeesEveryField) {
    auto fingerprint_of = [](std::string_view output) {
        core::TerminalScreen screen(8, 3, 100);
        screen.feed(output);
        auto cells = collect_cells(screen.screen(), 8, 3, 0);
        return compute_snapshot_fingerprint(8, 3, cells, {}, 1, 0, 0, 1);
    };
    const std::string_view output = "caf\xc3\xa9 \xe4\xb8\xad\r\n\x1b[1;31mred";
    EXPECT_EQ(fingerprint_of(output), fingerprint_of(output));
    EXPECT_NE(fingerprint_of(output), fingerprint_of("caf\xc3\xa9 \xe4\xb8\xad\r\n\x1b[1;32mred"));

    using Cells = std::vector<proto::PaneSnapshotCell>;
    struct Snapshot {
        std::uint16_t cols = 2, rows = 1;
        Cells cells = Cells(2);
        proto::PaneSnapshotCursor cursor;
        std::uint64_t history_length = 0, history_bytes = 0;
    };
    auto fingerprint = [](const Snapshot& s) {
        return compute_snapshot_fingerprint(s.cols, s.rows, s.cells, s.cursor, 5, s.history_length, s.history_bytes,
                                            1);
    };
    const Snapshot base;
    const std::pair<const char*, std::function<void(Snapshot&)>> changes[] = {
        {"shape", [](Snapshot& s) { std::swap(s.cols, s.rows); }},
        {"cursor row", [](Snapshot& s) { s.cursor.row = 1; }},
        {"cursor shown", [](Snapshot& s) { s.cursor.visible = true; }},
        {"cursor style", [](Snapshot& s) { s.cursor.style = 2; }},
        {"text", [](Snapshot& s) { s.cells[1].text = "\xe4\xb8\xad"; }},
        {"width", [](Snapshot& s) { s.cells[1].width = 2; }},
        {"padding", [](Snapshot& s) { s.cells[1].padding = true; }},
        {"attributes", [](Snapshot& s) { s.cells[1].attributes = 0x100; }},
        {"fg", [](Snapshot& s) { s.cells[1].fg = 0x02000001; }},
        {"bg", [](Snapshot& s) { s.cells[1].bg = 1; }},
        {"us", [](Snapshot& s) { s.cells[1].us = -1; }},
        {"link", [](Snapshot& s) { s.cells[1].link = 1 << 24; }},
        {"history length", [](Snapshot& s) { s.history_length = 1; }},
        {"history bytes", [](Snapshot& s) { s.history_bytes = std::uint64_t{1} << 40; }},
    };
    for (const auto& [name, change] : changes) {
        Snapshot changed = base;
        change(changed);
        EXPECT_NE(fingerprint(base), fingerprint(changed)) << name;
    }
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
