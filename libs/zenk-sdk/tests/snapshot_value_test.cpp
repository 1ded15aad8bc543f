/*
 * Checks how a pane snapshot from the wire becomes the SDK's own value. The tests go from single
 * colour codes through single cells to whole responses, whose shape must match their cell count,
 * and then to the text read back from the rows. Two builders make the input: one for a wire cell,
 * and one that passes a full response through the conversion under test, so that the text tests
 * cover it too.
 */
#include <gtest/gtest.h>

#include "zenk/sdk/snapshot.hpp"

namespace zenk::sdk::snapshot {
namespace {

// Padding cells get width 0 and others width 1, even the wide character in RowTexts, whose row
// text comes out right all the same.
proto::PaneSnapshotCell wire_cell(std::string text, bool padding = false) {
    proto::PaneSnapshotCell cell;
    cell.text = std::move(text);
    cell.width = padding ? 0 : 1;
    cell.padding = padding;
    return cell;
}

// A snapshot of `rows` rows of `cols` cells, from texts row after row.
PaneSnapshot screen_of(std::uint16_t cols, std::uint16_t rows, const std::vector<proto::PaneSnapshotCell>& cells) {
    proto::PaneSnapshotResponse response;
    response.cols = cols;
    response.rows = rows;
    response.cells = cells;
    auto snapshot = snapshot_from_response(std::move(response));
    EXPECT_TRUE(snapshot) << snapshot.error().message();
    // On failure an empty snapshot is returned, so the caller's checks still run after the
    // recorded failure.
    return snapshot ? *snapshot : PaneSnapshot{};
}

// Small codes are single values or ranges: 0 and 7 are plain colours, 90 to 97 are bright ones
// counted from 90, so 93 is bright 3. Larger codes carry a tag in the top byte: 0x010000FE is tag
// 1 with index 0xFE, that is 254, and 0x02FF8000 is tag 2 with the bytes 255, 128 and 0. A code
// that fits nowhere is kept as it came: 98 is past the bright range, and 0x01000100 would be index
// 256, which no byte holds.
TEST(SdkSnapshotValue, ColourTable) {
    using K = PaneColor::Kind;
    const std::pair<std::uint32_t, PaneColor> cases[] = {
        {0xFFFFFFFFu, PaneColor::of(K::None)},
        {8, PaneColor::of(K::Default)},
        {9, PaneColor::of(K::Terminal)},
        {0, PaneColor::ansi(0)},
        {7, PaneColor::ansi(7)},
        {90, PaneColor::bright_ansi(0)},
        {93, PaneColor::bright_ansi(3)},
        {97, PaneColor::bright_ansi(7)},
        {0x010000FE, PaneColor::indexed(254)},
        {0x02FF8000, PaneColor::rgb(255, 128, 0)},
        {0x03000000, PaneColor::encoded(0x03000000)},
        {10, PaneColor::encoded(10)},
        {98, PaneColor::encoded(98)},
        {0x01000100, PaneColor::encoded(0x01000100)},
    };
    for (const auto& [code, colour] : cases) EXPECT_EQ(color_from_wire(code), colour) << std::hex << code;
}

TEST(SdkSnapshotValue, CellFromWireKeepsGlyphAttributesAndColoursAndDropsTheLink) {
    // The last four numbers are foreground, background, underline colour and link. A foreground of
    // -1 has the bits 0xFFFFFFFF, hence None; 0x02010203 is rgb 1, 2, 3; 93 is bright 3; the link
    // 42 has no counterpart in the result.
    proto::PaneSnapshotCell wire{"\xE7\x95\x8C", 2, false, 0x0105, -1, 0x02010203, 93, 42};
    EXPECT_EQ(cell_from_wire(wire),
              (PaneCell{PaneGlyph{"\xE7\x95\x8C", 2, false}, PaneColor::of(PaneColor::Kind::None),
                        PaneColor::rgb(1, 2, 3), PaneColor::bright_ansi(3), PaneAttributes{0x0105}}));
}

// Runs of equal cells are converted once: every cell still reads as its
// own, also where neighbours differ in one field only.
TEST(SdkSnapshotValue, EveryCellOfARunIsItsOwn) {
    const proto::PaneSnapshotCell blank;
    std::vector<proto::PaneSnapshotCell> wire(3, blank);
    for (auto change : std::vector<void (*)(proto::PaneSnapshotCell&)>{
             [](proto::PaneSnapshotCell& c) { c.text = "x"; }, [](proto::PaneSnapshotCell& c) { c.width = 2; },
             [](proto::PaneSnapshotCell& c) { c.padding = true; }, [](proto::PaneSnapshotCell& c) { c.attributes = 1; },
             [](proto::PaneSnapshotCell& c) { c.fg = 1; }, [](proto::PaneSnapshotCell& c) { c.bg = 93; },
             [](proto::PaneSnapshotCell& c) { c.us = -1; }, [](proto::PaneSnapshotCell& c) { c.link = 4; }}) {
        proto::PaneSnapshotCell changed = blank;
        change(changed);
        // Each change adds a run of two, a return to blank and a lone changed cell, and the next
        // change follows directly. A conversion that reused its last result for too long would
        // show up at one of these borders. With 8 changes after 3 blanks, the single row has 35
        // cells.
        wire.insert(wire.end(), {changed, changed, blank, changed});
    }
    auto screen = screen_of(static_cast<std::uint16_t>(wire.size()), 1, wire);
    ASSERT_EQ(screen.cells.size(), wire.size());
    // Converting each wire cell on its own gives the expected value, whatever the whole-snapshot
    // conversion shares between neighbours.
    for (std::size_t i = 0; i < wire.size(); ++i) EXPECT_EQ(screen.cells[i], cell_from_wire(wire[i])) << i;
}

TEST(SdkSnapshotValue, ShapeMismatchIsRefusedWhole) {
    proto::PaneSnapshotResponse response;
    response.cols = 80;
    response.rows = 24;
    // One cell short of 80 x 24 = 1920. The result is an error with both counts, not a snapshot
    // with a missing cell.
    response.cells.resize(1919);
    auto snapshot = snapshot_from_response(std::move(response));
    ASSERT_FALSE(snapshot);
    EXPECT_EQ(snapshot.error().message(),
              "zenk protocol error: server error: pane-snapshot response had malformed row-major cell shape: pane "
              "snapshot shape mismatch: 80x24 expects 1920 cells, got 1919\nhint: " +
                  std::string(kProtocolHint));
}

TEST(SdkSnapshotValue, FromResponseCopiesShapeCursorAndRevision) {
    proto::PaneSnapshotResponse response;
    response.cols = 1;
    response.rows = 1;
    response.cells = {wire_cell("x")};
    // The last three values differ from those of a default cursor (0, 0, true, 0), so a cursor
    // that was not copied would be noticed.
    response.cursor = proto::PaneSnapshotCursor{0, 1, false, 6};
    response.revision = 12;
    auto snapshot = snapshot_from_response(std::move(response));
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->cursor, (PaneCursor{0, 1, false, 6}));
    EXPECT_EQ(snapshot->revision, 12u);
    EXPECT_EQ(snapshot->visible_text(), "x");
}

TEST(SdkSnapshotValue, RowTexts) {
    // Row 0: a wide character and its padding, then trailing spaces.
    // Row 1: only spaces. Row 2: a trailing tab stays.
    auto screen = screen_of(
        4, 3,
        {wire_cell("\xE7\x95\x8C"), wire_cell("", true), wire_cell("a"), wire_cell(" "), wire_cell(" "), wire_cell(" "),
         wire_cell(" "), wire_cell(" "), wire_cell("b"), wire_cell(" "), wire_cell("\t"), wire_cell(" ")});
    // The literal is split because a hex escape takes every hex digit that follows: written
    // together, the `a` would become part of the last escape.
    EXPECT_EQ(screen.visible_row_text(0),
              "\xE7\x95\x8C"
              "a");
    EXPECT_EQ(screen.visible_row_text(1), "");
    // Only spaces are trimmed, and only at the end: from `b`, space, tab, space the last one goes,
    // and the tab protects the space before it.
    EXPECT_EQ(screen.visible_row_text(2), "b \t");
    // A row past the end gives nothing, while an existing blank row, such as row 1, gives an empty
    // text.
    EXPECT_EQ(screen.visible_row_text(3), std::nullopt);
    // Rows are joined by line breaks with none after the last; the blank row 1 leaves two in a
    // row.
    EXPECT_EQ(screen.visible_text(),
              "\xE7\x95\x8C"
              "a\n\nb \t");
}

TEST(SdkSnapshotValue, EmptySnapshot) {
    PaneSnapshot empty;
    EXPECT_EQ(empty.visible_text(), "");
    EXPECT_EQ(empty.visible_row_text(0), std::nullopt);
    EXPECT_EQ(empty.cursor, (PaneCursor{0, 0, true, 0}));
    // Rows without columns are empty lines.
    PaneSnapshot narrow;
    narrow.rows = 2;
    EXPECT_EQ(narrow.visible_row_text(1), "");
    // Two empty rows have one line break between them, whereas a snapshot without rows gives an
    // empty text.
    EXPECT_EQ(narrow.visible_text(), "\n");
}

}  // namespace
}  // namespace zenk::sdk::snapshot
