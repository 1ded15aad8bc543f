// The snapshot cell list writes runs as copies: the bytes and the errors
// must be those of a list written and read one cell at a time.
#include <gtest/gtest.h>

#include "zenk/proto/codec.hpp"
#include "zenk/proto/response_records_sdk.hpp"

namespace zenk::proto {
namespace {

using Cells = std::vector<PaneSnapshotCell>;

PaneSnapshotCell glyph(std::string text, std::int32_t fg = 8) {
    PaneSnapshotCell cell;
    cell.text = std::move(text);
    cell.fg = fg;
    return cell;
}

// The list as the generic codec writes it: the count, then every cell.
Bytes cell_by_cell(const Cells& cells) {
    Encoder e;
    e.put_u64(cells.size());
    for (const auto& cell : cells) encode(e, cell);
    return std::move(e).take();
}

DecodeResult<Cells> read_cell_by_cell(ByteView bytes) {
    Decoder d(bytes);
    auto count = d.get_u64();
    if (!count) return std::unexpected(count.error());
    Cells cells;
    for (std::uint64_t i = 0; i < *count; ++i) {
        PaneSnapshotCell cell;
        ZENK_DECODE_TRY(decode(d, cell));
        cells.push_back(std::move(cell));
    }
    return cells;
}

DecodeResult<Cells> read_runs(ByteView bytes) {
    Decoder d(bytes);
    Cells cells;
    ZENK_DECODE_TRY(decode(d, cells));
    return cells;
}

TEST(SnapshotCells, RunsCrossTheWireAsEveryCellWould) {
    PaneSnapshotCell wide = glyph("\xe4\xb8\xad");
    wide.width = 2;
    PaneSnapshotCell padding = wide;
    padding.text = "";
    padding.padding = true;
    PaneSnapshotCell styled = glyph("x", 0x02010203);
    styled.attributes = 0x101;
    styled.bg = -1;
    styled.link = 7;
    const std::pair<const char*, Cells> cases[] = {
        {"empty", {}},
        {"one blank", Cells(1)},
        {"a blank row", Cells(160)},
        {"text then blanks", {glyph("a"), glyph("b"), glyph(" "), glyph(" "), glyph(" ")}},
        {"runs differing only in colour", {glyph("a"), glyph("a"), glyph("a", 1), glyph("a", 1), glyph("a")}},
        {"wide characters repeated", {wide, padding, wide, padding, wide, padding}},
        {"empty texts in a run", {padding, padding, padding}},
        {"a styled run", {styled, styled, PaneSnapshotCell{}, styled}},
    };
    for (const auto& [name, cells] : cases) {
        Encoder e;
        encode(e, cells);
        const Bytes bytes = std::move(e).take();
        EXPECT_EQ(bytes, cell_by_cell(cells)) << name;
        std::size_t sizes = 8;
        for (const auto& cell : cells) sizes += encoded_size(cell);
        EXPECT_EQ(sizes, bytes.size()) << name;
        auto read = read_runs(bytes);
        ASSERT_TRUE(read) << name;
        EXPECT_EQ(*read, cells) << name;
    }
}

// Every cut of a payload, and payloads broken inside a repeated cell, fail
// with the error of the one-cell-at-a-time reader.
TEST(SnapshotCells, BadInputFailsAsACellByCellRead) {
    const Cells cells{glyph("a"), glyph("a"), PaneSnapshotCell{}, PaneSnapshotCell{}, PaneSnapshotCell{}};
    const Bytes whole = cell_by_cell(cells);
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
        const ByteView part(whole.data(), cut);
        auto expected = read_cell_by_cell(part);
        auto got = read_runs(part);
        ASSERT_FALSE(expected) << cut;
        ASSERT_FALSE(got) << cut;
        EXPECT_EQ(got.error(), expected.error()) << cut;
    }

    const std::size_t cell = (whole.size() - 8) / cells.size();  // every cell here takes the same room
    const std::size_t third = 8 + 2 * cell;
    struct Break {
        const char* name;
        std::size_t at;
        std::uint8_t value;
    };
    const Break breaks[] = {
        {"text of a repeat not UTF-8", 8 + cell + 8, 0xff},
        {"padding of a repeat not a bool", 8 + cell + 8 + 1 + 1, 2},
        {"text length past the end", third, 0xf0},
        {"text of a blank run not UTF-8", third + 8, 0xc3},
    };
    for (const auto& [name, at, value] : breaks) {
        Bytes bad = whole;
        bad[at] = value;
        auto expected = read_cell_by_cell(bad);
        auto got = read_runs(bad);
        ASSERT_FALSE(expected) << name;
        ASSERT_FALSE(got) << name;
        EXPECT_EQ(got.error(), expected.error()) << name;
    }
}

// A count far above the cells present is refused without reserving for it.
TEST(SnapshotCells, ACountBeyondThePayloadIsAnEndOfInput) {
    Bytes bytes = cell_by_cell(Cells(2));
    bytes[7] = 0x7f;
    auto got = read_runs(bytes);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), DecodeError::unexpected_eof());
}

}  // namespace
}  // namespace zenk::proto
