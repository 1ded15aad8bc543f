/*
 * Checks how a pane's screen becomes a snapshot answer: cells are cut from the grid into an
 * encoded response, a fingerprint is taken over the cells and the pane's facts, and a revision
 * moves on when the fingerprint does. The helpers produce an answer's payload and decode it again
 * with the protocol codec, so the cell tests compare what a client would read. Screens are filled
 * by feeding them terminal output with escape sequences; no pane program is started. Each payload
 * is drawn from an answer of its own.
 */
#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "zenk/core/input/terminal_screen.hpp"
#include "context/side_registries.hpp"
#include "sdk/pane_snapshot.hpp"
#include "zenk/proto/frame.hpp"
#include "zenk/proto/response.hpp"
#include "zenk/proto/response_payload.hpp"

namespace zenk::server {
namespace {

using namespace pane_snapshot;

// Cells are stored row after row: with 4 columns, row 1 begins at index 4 and its third cell is at
// 1 * 4 + 2 = 6.
std::string row_text(const std::vector<proto::PaneSnapshotCell>& cells, std::size_t row, std::size_t cols) {
    std::string text;
    for (std::size_t c = 0; c < cols; ++c) text += cells[row * cols + c].text;
    return text;
}

// The payload an answer makes, asked for `stretch` bytes at a time.
proto::Bytes payload_of(SnapshotAnswer& answer, std::size_t stretch) {
    proto::Bytes payload;
    while (payload.size() < answer.payload_length()) {
        // Each call must add at least `stretch` bytes or reach the end, and may add more. For a
        // payload of 10 bytes and a stretch of 4, the length must be at least 4 after the first
        // call and 8 after the second, if each adds no more than asked.
        const std::size_t before = payload.size();
        answer.produce(payload, stretch);
        EXPECT_GE(payload.size(), std::min(before + stretch, answer.payload_length()));
    }
    // The loop also ends when the length is overshot, so this is what catches an answer longer
    // than the length it announced.
    EXPECT_EQ(payload.size(), answer.payload_length());
    return payload;
}

// The answer as the client library reads it.
proto::PaneSnapshotResponse read_answer(const proto::Bytes& payload) {
    auto response = proto::codec::decode_payload<proto::Response>(payload);
    EXPECT_TRUE(response) << response.error().message();
    // EXPECT_TRUE doesn't leave the function, so a failed decode or another kind of response is
    // turned into an empty one here, and the callers' size checks fail instead of a wrong variant
    // being read.
    if (!response || response->kind() != proto::ResponseKind::PaneSnapshot) return {};
    return response->get<proto::ResponseKind::PaneSnapshot>();
}

// Uses a default cursor and default facts and asks for the whole payload in one stretch, as only
// the cells matter to the callers.
std::vector<proto::PaneSnapshotCell> cells_of(const core::Screen& screen, std::uint16_t cols, std::uint16_t rows,
                                              std::uint64_t first_line) {
    SnapshotAnswer answer(screen, cols, rows, first_line, {}, {});
    return read_answer(payload_of(answer, answer.payload_length())).cells;
}

TEST(PaneSnapshot, CellsAreCutAndPaddedToTheRequestedSize) {
    // The screen is 6 by 3 and the request 4 wide, so "abcdef" loses its last two characters,
    // while "xy" is filled up with two blanks.
    core::TerminalScreen screen(6, 3, 100);
    screen.feed("abcdef\r\n\x1b[1mxy");
    auto cells = cells_of(screen.screen(), 4, 3, 0);
    ASSERT_EQ(cells.size(), 12u);
    EXPECT_EQ(row_text(cells, 0, 4), "abcd");
    EXPECT_EQ(row_text(cells, 1, 4), "xy  ");
    // Index 4 is the "x" printed after the bold sequence. Index 6 was never written, so it must be
    // a plain blank without the bold attribute.
    EXPECT_NE(cells[4].attributes, 0);
    EXPECT_EQ(cells[6], (proto::PaneSnapshotCell{" ", 1, false, 0, 8, 8, 8, 0}));
    EXPECT_EQ(row_text(cells_of(screen.screen(), 4, 2, 5), 0, 4), "    ");  // past the end
    EXPECT_TRUE(cells_of(screen.screen(), 0, 3, 0).empty());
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
        auto cells = cells_of(s, 12, 6, first);
        ASSERT_EQ(cells.size(), 72u);
        for (std::uint16_t r = 0; r < 6; ++r) {
            auto view = s.absolute_line_view(first + r);
            for (std::uint16_t c = 0; c < 12; ++c) {
                // The blank cell stays the expectation where the row has no view, or where its
                // view is shorter than the 12 columns.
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

// However the connection asks for it, a stretch at a time or in frames, the
// answer is the bytes of the whole response encoded, with its size, cursor
// and revision; taken once, it no longer follows the pane.
TEST(PaneSnapshot, AnswerIsTheWholeResponseInAnyStretches) {
    core::TerminalScreen screen(30, 40, 100);
    for (int i = 0; i < 60; ++i) screen.feed("\x1b[3" + std::to_string(i % 8) + "mline " + std::to_string(i) + "\r\n");
    const proto::PaneSnapshotCursor cursor{39, 0, true, 2};
    SnapshotAnswer answer(screen.screen(), 30, 40, screen.screen().grid().history_size(), cursor, {});
    // The revision is part of the encoded bytes, so it is set before any of the payload is
    // produced.
    answer.set_revision(7);
    screen.feed("\x1b[2J");
    const proto::Bytes whole = payload_of(answer, answer.payload_length());
    const proto::PaneSnapshotResponse read = read_answer(whole);
    EXPECT_EQ(read.cols, 30u);
    EXPECT_EQ(read.rows, 40u);
    EXPECT_EQ(read.cursor, cursor);
    EXPECT_EQ(read.revision, 7u);
    ASSERT_EQ(read.cells.size(), 1200u);
    EXPECT_EQ(row_text(read.cells, 0, 30).substr(0, 7), "line 21");
    EXPECT_EQ(answer.head().revision, 7u);
    // The head keeps the size, cursor and revision but no cells, even though the payload carried
    // 1200 of them.
    EXPECT_TRUE(answer.head().cells.empty());
    for (std::size_t stretch : {std::size_t{1}, std::size_t{1000}}) {
        // The screen isn't fed between the two constructions, so any difference in bytes comes
        // from the stretch alone. One byte at a time is the smallest step.
        SnapshotAnswer again(screen.screen(), 30, 40, 0, cursor, {});
        SnapshotAnswer same(screen.screen(), 30, 40, 0, cursor, {});
        EXPECT_EQ(payload_of(again, stretch), payload_of(same, same.payload_length())) << stretch;
    }
    SnapshotAnswer framed(screen.screen(), 30, 40, 0, cursor, {});
    const proto::Bytes payload = payload_of(framed, framed.payload_length());
    SnapshotAnswer source(screen.screen(), 30, 40, 0, cursor, {});
    auto frames = proto::codec::AnswerFrames::make(source, true);
    ASSERT_TRUE(frames);
    proto::Bytes sent;
    while (!frames->done()) {
        const proto::ByteView frame = frames->next();
        sent.insert(sent.end(), frame.begin(), frame.end());
    }
    // The frames put together must equal the encoding of the same response made in one go, so
    // framing a streamed answer changes no byte.
    EXPECT_EQ(sent, *proto::codec::encode_answer(proto::Response::from(read_answer(payload)), true));
}

TEST(PaneSnapshot, FingerprintCoversContentCursorAndOutput) {
    std::vector<proto::PaneSnapshotCell> cells(2);
    proto::PaneSnapshotCursor cursor;
    // The four numbers after the cursor follow the order of PaneFacts; the middle two are the
    // history's length and bytes, as the next test passes them. Here the first and the last are
    // changed, one at a time.
    const auto base = compute_snapshot_fingerprint(2, 1, cells, cursor, 7, 0, 0, 1);
    EXPECT_NE(base, 0u);
    // The same input must give the same value again, or the differences below would prove nothing.
    EXPECT_EQ(base, compute_snapshot_fingerprint(2, 1, cells, cursor, 7, 0, 0, 1));
    EXPECT_NE(base, compute_snapshot_fingerprint(2, 1, cells, cursor, 8, 0, 0, 1));
    EXPECT_NE(base, compute_snapshot_fingerprint(2, 1, cells, cursor, 7, 0, 0, 2));
    cursor.col = 1;
    EXPECT_NE(base, compute_snapshot_fingerprint(2, 1, cells, cursor, 7, 0, 0, 1));
    // The cursor is put back first, so that the next difference comes from the text alone.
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
    // Both rows hold the same two distinct cells in the same order. Only the run lengths differ: 1
    // and 2 in `c`, 2 and 1 in `d`.
    c[0].text = d[0].text = d[1].text = "x";
    EXPECT_NE(compute_snapshot_fingerprint(3, 1, c, cursor, 0, 0, 0, 1),
              compute_snapshot_fingerprint(3, 1, d, cursor, 0, 0, 0, 1));
}

// Two screens fed the same bytes give one fingerprint; any one field of a
// cell, the cursor or the pane's history moved gives another. Wide and
// multi-byte texts take more than one byte of the hashed input.
TEST(PaneSnapshot, FingerprintSeesEveryField) {
    // The fingerprint an answer takes, a row at a time, is that of its cells.
    auto fingerprint_of = [](std::string_view output) {
        core::TerminalScreen screen(8, 3, 100);
        screen.feed(output);
        // The facts and the default cursor match the arguments given to
        // compute_snapshot_fingerprint below, so only the way of hashing differs.
        SnapshotAnswer answer(screen.screen(), 8, 3, 0, {}, PaneFacts{1, 0, 0, 1});
        const auto cells = read_answer(payload_of(answer, answer.payload_length())).cells;
        // Recomputed from the decoded cells, which ties the fingerprint to what the client
        // receives and not just to what the grid held.
        EXPECT_EQ(answer.fingerprint(), compute_snapshot_fingerprint(8, 3, cells, {}, 1, 0, 0, 1));
        return answer.fingerprint();
    };
    const std::string_view output = "caf\xc3\xa9 \xe4\xb8\xad\r\n\x1b[1;31mred";
    EXPECT_EQ(fingerprint_of(output), fingerprint_of(output));
    // The texts are the same; only the colour of the second line differs, red against green.
    EXPECT_NE(fingerprint_of(output), fingerprint_of("caf\xc3\xa9 \xe4\xb8\xad\r\n\x1b[1;32mred"));

    using Cells = std::vector<proto::PaneSnapshotCell>;
    // Starts as 2 columns by 1 row. Swapping them for the "shape" change gives 1 by 2, which still
    // fits the two cells.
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
    // Some values set only a high bit: 1 << 40 has the same low 32 bits as the 0 it replaces, so a
    // hash that took too few bytes of the field would miss the change.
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
        // A fresh copy for each change, so that changes don't add up and a failure points at the
        // one field named.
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
    // Only the latest fingerprint counts: going back from 200 to the earlier 100 is a change too
    // and gives 3, not the old revision 1.
    EXPECT_EQ(revision_for(registry, 3, 100), 3u);
    // Another key has a count of its own, which begins at 1.
    EXPECT_EQ(revision_for(registry, 4, 100), 1u);
    // The entry holds the fingerprint first, then the revision. Fingerprint 2 differs from the
    // stored 1, but a revision at its maximum stays there and doesn't wrap round to 0.
    registry.revisions[5] = {1, UINT64_MAX};
    EXPECT_EQ(revision_for(registry, 5, 2), UINT64_MAX);
}

}  // namespace
}  // namespace zenk::server
