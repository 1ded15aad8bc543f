#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "vterm_client.hpp"
#include "zenk/render/renderer/client_viewport.hpp"

namespace zenk::render {
namespace {

using testing::VtermClient;

std::string cup(int row, int column) { return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H"; }

// Rows "r<row>:" followed by letters, the status line on the last row, the
// cursor left at (row, column).
std::string numbered_frame(int columns, int rows, int cursor_row, int cursor_column) {
    std::string out;
    for (int row = 0; row + 1 < rows; ++row) {
        std::string text = "r" + std::to_string(row) + ":";
        while (static_cast<int>(text.size()) < columns) text += static_cast<char>('a' + text.size() % 26);
        out += cup(row, 0) + text;
    }
    std::string status = "[s] status line";
    status.resize(columns, ' ');
    out += cup(rows - 1, 0) + "\x1b[7m" + status + "\x1b[0m";
    return out + cup(cursor_row, cursor_column);
}

// The cells of one row of a picture (a line of "[...]" cells).
std::vector<std::string> cells_of(const std::string& picture_row) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while ((at = picture_row.find('[', at)) != std::string::npos) {
        const std::size_t end = picture_row.find(']', at + 2);
        out.push_back(picture_row.substr(at, end + 1 - at));
        at = end + 1;
    }
    return out;
}

std::vector<std::string> lines_of(const std::string& picture) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < picture.size()) {
        const std::size_t end = std::min(picture.find('\n', at), picture.size());
        out.push_back(picture.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

// A blank is compared by its background and width: emulators keep the rest
// of an erased cell's pen apart (libvterm keeps underline and reverse video).
std::string shown_cell(const std::string& cell) {
    if (cell.size() < 4 || cell.compare(0, 3, "[  ") != 0) return cell;
    const std::size_t slash = cell.find('/');
    const std::size_t space = cell.find(' ', slash);
    const std::string attributes = cell.substr(space + 1, 7);
    return "[  " + cell.substr(slash + 1, space - slash - 1) + " " + attributes.substr(6) + "]";
}

// A client's screen next to the part of the frame it should show: row by
// row, cell by cell, except a wide character cut by the view's edge (the
// client shows a blank for it).
void expect_view_of(const VtermClient& frame, int frame_columns, const VtermClient& client, int columns,
                    const std::vector<std::pair<int, int>>& sources, const std::string& what) {
    for (int row = 0; row < static_cast<int>(sources.size()); ++row) {
        const auto [frame_row, first] = sources[row];
        const std::vector<std::string> want = cells_of(frame.picture(first, frame_row, columns, 1));
        const std::vector<std::string> got = cells_of(client.picture(0, row, columns, 1));
        ASSERT_EQ(want.size(), got.size());
        for (int column = 0; column < columns; ++column) {
            const bool cut_left = column == 0 && want[0] == "[+]";
            const bool cut_right = column == columns - 1 && first + columns < frame_columns &&
                                   want[column].size() > 2 && want[column][want[column].size() - 2] == '2';
            // libvterm keeps a wide character whose right half was written
            // over, one column wide; a terminal shows a blank there.
            const bool orphan = want[column].size() > 3 && static_cast<unsigned char>(want[column][1]) >= 0xe0 &&
                                want[column][want[column].size() - 2] == '1';
            if (cut_left || cut_right || orphan) continue;
            EXPECT_EQ(shown_cell(want[column]), shown_cell(got[column])) << what << ": client row " << row << " column " << column;
        }
    }
}

TEST(ClientViewport, AClientAsLargeAsTheFrameGetsTheBytesAsTheyAre) {
    ClientViewport view;
    view.set_geometry(FrameGeometry{80, 24, 0, 1}, TerminalSize{80, 24});
    EXPECT_FALSE(view.active());
    EXPECT_EQ(view.pass("\x1b[1;1Hhello"), "\x1b[1;1Hhello");
    view.set_geometry(FrameGeometry{80, 24, 0, 1}, TerminalSize{100, 30});
    EXPECT_FALSE(view.active());
    view.set_geometry(std::nullopt, TerminalSize{40, 12});
    EXPECT_FALSE(view.active());
    std::string input = "\x1b[<0;5;5M";
    view.translate_mouse_input(input);
    EXPECT_EQ(input, "\x1b[<0;5;5M");
}

TEST(ClientViewport, ASmallerClientSeesTheRowsAroundTheCursorAndTheStatusLineOnItsLastRow) {
    ClientViewport view;
    view.set_geometry(FrameGeometry{80, 24, 0, 1}, TerminalSize{40, 12});
    ASSERT_TRUE(view.active());
    VtermClient frame(80, 24);
    VtermClient client(40, 12);
    const std::string bytes = numbered_frame(80, 24, 22, 5);
    frame.feed(bytes);
    client.feed(view.pass(bytes));
    // Eleven rows of panes end at the cursor's row; the status line stays.
    EXPECT_EQ(view.offset(), (ViewPosition{0, 12}));
    std::vector<std::pair<int, int>> sources;
    for (int row = 0; row < 11; ++row) sources.push_back({12 + row, 0});
    sources.push_back({23, 0});
    expect_view_of(frame, 80, client, 40, sources, "bottom");
    EXPECT_TRUE(lines_of(client.picture(0, 0, 40, 12)).back().ends_with("cursor 10,5"));

    // A cursor the view at the top-left corner shows takes it back there;
    // past its right edge the view moves just as far as the cursor.
    const std::string up = cup(3, 60) + "XY" + cup(3, 70);
    frame.feed(up);
    client.feed(view.pass(up));
    EXPECT_EQ(view.offset(), (ViewPosition{31, 0}));
    sources.clear();
    for (int row = 0; row < 11; ++row) sources.push_back({row, 31});
    sources.push_back({23, 0});
    expect_view_of(frame, 80, client, 40, sources, "moved");
    EXPECT_TRUE(lines_of(client.picture(0, 0, 40, 12)).back().ends_with("cursor 3,39"));
    // Moving within the view leaves it; moving left of it takes it along.
    client.feed(view.pass(cup(8, 50)));
    EXPECT_EQ(view.offset(), (ViewPosition{31, 0}));
    client.feed(view.pass(cup(20, 45)));
    EXPECT_EQ(view.offset(), (ViewPosition{31, 10}));
    client.feed(view.pass(cup(15, 42)));
    EXPECT_EQ(view.offset(), (ViewPosition{31, 10}));
}

TEST(ClientViewport, AStatusLineAtTheTopStaysOnTheFirstRow) {
    ClientViewport view;
    view.set_geometry(FrameGeometry{30, 20, 1, 0}, TerminalSize{30, 6});
    VtermClient frame(30, 20);
    VtermClient client(30, 6);
    std::string bytes = cup(0, 0) + "top status";
    for (int row = 1; row < 20; ++row) bytes += cup(row, 0) + "row " + std::to_string(row);
    bytes += cup(19, 6);
    frame.feed(bytes);
    client.feed(view.pass(bytes));
    std::vector<std::pair<int, int>> sources{{0, 0}};
    for (int row = 15; row < 20; ++row) sources.push_back({row, 0});
    expect_view_of(frame, 30, client, 30, sources, "top status");
}

TEST(ClientViewport, SettingsReachTheClientAndTheSynchronizedUpdatePairDoesNot) {
    ClientViewport view;
    view.set_geometry(FrameGeometry{80, 24, 0, 1}, TerminalSize{40, 12});
    const std::string out = view.pass("\x1b[?2026h\x1b[?1000h\x1b]2;title\x07\x1b[>4;1m\a" + cup(0, 0) + "x\x1b[?2026l");
    EXPECT_NE(out.find("\x1b[?1000h"), std::string::npos);
    EXPECT_NE(out.find("\x1b]2;title\x07"), std::string::npos);
    EXPECT_NE(out.find("\x1b[>4;1m"), std::string::npos);
    EXPECT_NE(out.find('\a'), std::string::npos);
    EXPECT_EQ(out.find("2026"), std::string::npos);
    // Nothing changed: nothing is drawn again.
    EXPECT_EQ(view.pass(cup(0, 0)), "\x1b[1;1H");
}

TEST(ClientViewport, TheCursorIsHiddenOutOfTheViewAndWhenTheFrameHidesIt) {
    ClientViewport view;
    view.set_geometry(FrameGeometry{80, 24, 0, 1}, TerminalSize{40, 12});
    EXPECT_NE(view.pass(cup(2, 2)).find("\x1b[?25h"), std::string::npos);
    EXPECT_NE(view.pass("\x1b[?25l").find("\x1b[?25l"), std::string::npos);
    EXPECT_NE(view.pass("\x1b[?25h").find("\x1b[?25h"), std::string::npos);
    // On the status line, past the client's width, the line follows it.
    const std::string out = view.pass(cup(23, 60));
    EXPECT_NE(out.find("\x1b[12;40H"), std::string::npos);
    // A view held at the corner (a popup is open) does not follow it.
    view.hold_at_origin(true);
    EXPECT_NE(view.pass(cup(20, 60)).find("\x1b[?25l"), std::string::npos);
    EXPECT_EQ(view.offset(), (ViewPosition{0, 0}));
    view.hold_at_origin(false);
    EXPECT_NE(view.pass(cup(20, 60)).find("\x1b[?25h"), std::string::npos);
    EXPECT_EQ(view.offset(), (ViewPosition{21, 10}));
}

TEST(ClientViewport, APannedViewStaysWhereItWasPannedWithinTheFrame) {
    ClientViewport view;
    view.set_geometry(FrameGeometry{80, 24, 0, 1}, TerminalSize{40, 12});
    struct Case {
        std::optional<ViewPosition> pan;
        ViewPosition offset;
    };
    const std::vector<Case> cases{
        {ViewPosition{5, 3}, {5, 3}},
        // As far as the frame reaches: 80 - 40 across, 23 - 11 down.
        {ViewPosition{100, 100}, {40, 12}},
        {ViewPosition{0, 0}, {0, 0}},
        // No pan: the cursor is followed again.
        {std::nullopt, {21, 10}},
    };
    for (const Case& c : cases) {
        view.set_pan(c.pan);
        (void)view.pass(cup(20, 60));
        EXPECT_EQ(view.offset(), c.offset);
    }
}

TEST(ClientViewport, RandomStyledWideAndCombiningTextShowsAsInTheFrame) {
    struct Piece {
        std::string bytes;
        int width;
    };
    const std::vector<Piece> pieces{{"a", 1},         {"Z", 1},         {" ", 1},
                                    {"\xc3\xa9", 1}, {"e\xcc\x81", 1}, {"\xe4\xb8\xad", 2},
                                    {"\xf0\x9f\x98\x80", 2}, {"\x1b[1m", 0}, {"\x1b[0m", 0},
                                    {"\x1b[31m", 0}, {"\x1b[44m", 0},    {"\x1b[4m", 0},
                                    {"\x1b[38;5;200m", 0}, {"\x1b[K", 0}};
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        ClientViewport view;
        view.set_geometry(FrameGeometry{60, 20, 0, 1}, TerminalSize{25, 9});
        VtermClient frame(60, 20);
        VtermClient client(25, 9);
        for (int pass = 0; pass < 6; ++pass) {
            // Runs of text placed as frames and deltas place them: each
            // within its row.
            std::string bytes;
            for (int run = 0; run < 8; ++run) {
                int column = static_cast<int>(random() % 60);
                bytes += cup(static_cast<int>(random() % 20), column);
                for (int i = 0; i < 30; ++i) {
                    const Piece& piece = pieces[random() % pieces.size()];
                    if (column + piece.width >= 60) break;
                    bytes += piece.bytes;
                    column += piece.width;
                }
            }
            bytes += "\x1b[0m" + cup(static_cast<int>(random() % 19), static_cast<int>(random() % 60));
            frame.feed(bytes);
            client.feed(view.pass(bytes));
            const ViewPosition offset = view.offset();
            std::vector<std::pair<int, int>> sources;
            for (int row = 0; row < 8; ++row) {
                sources.push_back({static_cast<int>(offset.row) + row, static_cast<int>(offset.column)});
            }
            sources.push_back({19, 0});
            expect_view_of(frame, 60, client, 25, sources,
                           "round " + std::to_string(round) + " pass " + std::to_string(pass));
            if (HasFailure()) return;
        }
    }
}

TEST(ClientViewport, MouseReportsAreMovedToWhereTheClientSeesTheFrame) {
    ClientViewport view;
    view.set_geometry(FrameGeometry{80, 24, 0, 1}, TerminalSize{40, 12});
    (void)view.pass(cup(22, 60));
    ASSERT_EQ(view.offset(), (ViewPosition{21, 12}));
    struct Case {
        std::string input;
        std::string expected;
    };
    const std::vector<Case> cases{
        {"\x1b[<0;1;1M", "\x1b[<0;22;13M"},
        {"\x1b[<0;5;11m", "\x1b[<0;26;23m"},
        // The client's last row is the status line's.
        {"\x1b[<0;3;12M", "\x1b[<0;3;24M"},
        {std::string("\x1b[M ") + char(33) + char(33), std::string("\x1b[M ") + char(33 + 21) + char(33 + 12)},
        {"ab\x1b[<64;2;2Mcd", "ab\x1b[<64;23;14Mcd"},
        {"\x1b[A", "\x1b[A"},
    };
    for (const Case& c : cases) {
        std::string input = c.input;
        view.translate_mouse_input(input);
        EXPECT_EQ(input, c.expected);
    }
}

}  // namespace
}  // namespace zenk::render
