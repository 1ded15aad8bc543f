#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zenk/core/input/terminal_screen.hpp"
#include "zenk/core/utf8/text_cell.hpp"

namespace zenk::core {
namespace {

std::string row(const Screen& s, std::uint32_t y) { return s.grid().render_text(s.grid().history_size() + y); }

Screen fed(std::string_view bytes, std::uint16_t cols = 80, std::uint16_t rows = 24, std::uint64_t history = 100) {
    TerminalScreen t(cols, rows, history);
    t.feed(bytes);
    return std::move(t.screen());
}

TEST(ScreenWrite, AutoWrap) {
    Screen s = fed(std::string(80, 'a'));
    EXPECT_EQ(s.cursor_x(), 79u);
    EXPECT_TRUE(s.pending_wrap());
    s = fed(std::string(81, 'a'));
    EXPECT_EQ(s.cursor_y(), 1u);
    EXPECT_EQ(s.cursor_x(), 1u);
    EXPECT_TRUE(s.grid().line(0).wrapped());
    s = fed("\x1b[?7l" + std::string(80, 'a') + "b");
    EXPECT_EQ(row(s, 0), std::string(79, 'a') + "b") << "without wrap the last column is overwritten";
    EXPECT_EQ(s.cursor_x(), 79u);
    EXPECT_EQ(s.cursor_y(), 0u);
}

TEST(ScreenWrite, TextFromTheStartOfARowEndsTheLineAboveIt) {
    // 81 characters wrap onto row 1; what is then written from its first
    // column makes row 0 a line of its own, whichever path writes it.
    const std::string wrapped = std::string(81, 'a') + "\r";
    struct Case {
        std::string text;
        bool stays_wrapped;
        const char* why;
    };
    const Case cases[] = {
        {"b", false, "one character"},
        {"bcd", false, "a run of ASCII"},
        {"\xC3\xA9", false, "a character outside ASCII"},
        {"\x1b[2Gb", true, "text from the second column leaves it continued"},
        {"", true, "nothing written"},
    };
    for (const Case& c : cases) {
        Screen s = fed(wrapped + c.text);
        EXPECT_EQ(s.grid().line(0).wrapped(), c.stays_wrapped) << c.why;
    }
    Screen s = fed("x\r\nbc");
    EXPECT_FALSE(s.grid().line(0).wrapped()) << "a line that did not continue stays as it was";
}

TEST(ScreenWrite, RunsOfTextAsCharacterByCharacter) {
    // Text arriving in one piece is stored many characters at a time; the
    // screen must be what the same text gives when it arrives a byte at a
    // time, at every length around those blocks, over text, wide characters
    // and past the line's end.
    struct Case {
        std::string before;
        const char* why;
    };
    const Case cases[] = {
        {"", "a fresh line"},
        {"\x1b[31m", "in a colour"},
        {"\x1b[5G", "after a gap"},
        {std::string(60, 'z') + "\r", "over text"},
        {"\xE4\xB8\xAD\xE4\xB8\xAD\xE4\xB8\xAD\r\x1b[2G", "over wide characters"},
        {"\x1b[70G", "wrapping at the edge"},
        {"\x1b[?7l\x1b[70G", "at the edge without wrap"},
        {"\x1b[4h", "in insert mode"},
    };
    auto text = [](std::size_t n) {
        std::string t;
        for (std::size_t i = 0; i < n; ++i) t += static_cast<char>('!' + i % 90);
        return t;
    };
    for (const Case& c : cases) {
        for (const std::size_t n : {1, 15, 16, 17, 33, 79, 80, 81, 170}) {
            const std::string bytes = c.before + text(n);
            TerminalScreen whole(80, 5, 100);
            whole.feed(bytes);
            TerminalScreen single(80, 5, 100);
            for (const char b : bytes) single.feed(std::string_view(&b, 1));
            const Grid& a = whole.screen().grid();
            const Grid& b = single.screen().grid();
            ASSERT_EQ(a.line_count(), b.line_count()) << c.why << ", " << n;
            for (std::size_t y = 0; y < a.line_count(); ++y) {
                std::vector<GridCell> got;
                std::vector<GridCell> want;
                a.read_line(y, got);
                b.read_line(y, want);
                EXPECT_EQ(got, want) << c.why << ", " << n << " characters, line " << y;
                EXPECT_EQ(a.line_info(y)->flags, b.line_info(y)->flags) << c.why << ", " << n << ", line " << y;
            }
            EXPECT_EQ(whole.screen().cursor_x(), single.screen().cursor_x()) << c.why << ", " << n;
            EXPECT_EQ(whole.screen().cursor_y(), single.screen().cursor_y()) << c.why << ", " << n;
            EXPECT_EQ(whole.screen().pending_wrap(), single.screen().pending_wrap()) << c.why << ", " << n;
        }
    }
}

TEST(ScreenWrite, WideCharacterAtTheEdge) {
    Screen s = fed(std::string(79, 'a') + "\xE4\xB8\xAD");
    EXPECT_TRUE(s.grid().line(0).wrapped());
    EXPECT_EQ(row(s, 1), "\xE4\xB8\xAD");
    EXPECT_EQ(s.grid().line(1).is_padding(1), true);
    s = fed("\x1b[?7l" + std::string(79, 'a') + "\xE4\xB8\xAD");
    EXPECT_EQ(row(s, 0), std::string(79, 'a')) << "not written without wrap";
    EXPECT_EQ(row(s, 1), "");
}

TEST(ScreenWrite, OverwritingHalfAWideCharacter) {
    Screen s = fed("\xE4\xB8\xAD\rx");
    EXPECT_EQ(row(s, 0), "x");
    EXPECT_FALSE(s.grid().line(0).is_padding(1)) << "the right half becomes a blank";
    s = fed("\xE4\xB8\xAD\x1b[2Gx");
    EXPECT_EQ(row(s, 0), " x") << "the left half becomes a blank";
}

TEST(ScreenWrite, Combining) {
    Screen s = fed("e\xCC\x81");
    EXPECT_EQ(row(s, 0), "e\xCC\x81");
    EXPECT_EQ(s.cursor_x(), 1u);
    s = fed("\xCC\x81");
    EXPECT_EQ(row(s, 0), "") << "a lone combining mark is dropped";
    EXPECT_EQ(s.cursor_x(), 0u);
    s = fed("\xE2\x9D\xA4\xEF\xB8\x8F" "a");  // U+2764 U+FE0F widens to two cells
    EXPECT_EQ(s.grid().cell(0, 0).width, 2);
    EXPECT_TRUE(s.grid().line(0).is_padding(1));
    EXPECT_EQ(row(s, 0), "\xE2\x9D\xA4\xEF\xB8\x8F" "a");
}

TEST(ScreenWrite, LineDrawing) {
    Screen s = fed("\x1b(0qa\x1b(Bq");
    EXPECT_EQ(row(s, 0), "\xE2\x94\x80\xE2\x96\x92" "q");
    // The whole DEC special graphics set, from the backquote to the tilde.
    s = fed("\x1b(0`abcdefghijklmnopqrstuvwxyz{|}~_A\x1b(B");
    EXPECT_EQ(row(s, 0),
              "\u25C6\u2592\u2409\u240C\u240D\u240A\u00B0\u00B1\u2424\u240B\u2518\u2510\u250C\u2514\u253C"
              "\u23BA\u23BB\u2500\u23BC\u23BD\u251C\u2524\u2534\u252C\u2502\u2264\u2265\u03C0\u2260\u00A3\u00B7"
              "_A");
}

TEST(ScreenWrite, InsertModeShiftsTheRestOfTheLine) {
    EXPECT_EQ(row(fed("abcdef\x1b[1;3H\x1b[4hXY\x1b[4l"), 0), "abXYcdef");
    EXPECT_EQ(row(fed("abcdef\x1b[1;3H\x1b[4hXY\x1b[4lZ"), 0), "abXYZdef") << "replace mode again";
    EXPECT_EQ(row(fed("abcdef\x1b[1;3H\x1b[4h\xE6\xBC\xA2\x1b[4l", 7, 1), 0), "ab\xE6\xBC\xA2" "cde")
        << "a wide character makes room for two columns; f falls off the end";
    EXPECT_EQ(row(fed("abcd\xE6\xBC\xA2\x1b[1;1H\x1b[4hX", 6, 1), 0), "Xabcd")
        << "a wide character pushed half past the edge is blanked";
}

TEST(ScreenWrite, ErasingHalfAWideCharacterErasesAllOfIt) {
    const char* const kKanji = "\xE6\xBC\xA2\xE5\xAD\x97";  // two wide characters, columns 0 to 3
    const struct {
        std::string input;
        std::string row0;
        const char* why;
    } cases[] = {
        {std::string(kKanji) + "ab\x1b[1;3H\x1b[1K", "    ab", "EL 1 ending on a left half"},
        {std::string(kKanji) + "\x1b[1;2H\x1b[XQ", " Q\xE5\xAD\x97", "ECH on a right half, then overwriting"},
        {std::string(kKanji) + "\x1b[1;3H\x1b[X", "\xE6\xBC\xA2", "ECH on a left half"},
        {std::string(kKanji) + "ab\x1b[1;2H\x1b[K", "", "EL 0 starting on a right half"},
        {std::string(kKanji) + "\x1b[1;2H\x1b[2K", "", "EL 2"},
        {std::string(kKanji) + "\x1b[1;2HQ", " Q\xE5\xAD\x97", "overwriting a right half"},
        {std::string(kKanji) + "\x1b[1;3HQ", "\xE6\xBC\xA2Q", "overwriting a left half"},
        {std::string(kKanji) + "ab\x1b[1;2H\x1b[P", " \xE5\xAD\x97" "ab", "DCH on a right half"},
        {std::string(kKanji) + "ab\x1b[1;1H\x1b[P", " \xE5\xAD\x97" "ab", "DCH on a left half"},
        {std::string(kKanji) + "ab\x1b[1;2H\x1b[@", "   \xE5\xAD\x97" "ab", "ICH on a right half"},
        {std::string(kKanji) + "ab\x1b[1;2H\x1b[4hX", " X \xE5\xAD\x97" "ab", "inserting on a right half"},
        {"abcdefgh\xE6\xBC\xA2\x1b[1;1H\x1b[@", " abcdefgh", "ICH pushing a wide character half past the edge"},
    };
    for (const auto& c : cases) {
        TerminalScreen t(10, 2, 0);
        t.feed(c.input);
        EXPECT_EQ(row(t.screen(), 0), c.row0) << c.why;
        // Every column holds a whole character: the texts of the non-padding
        // cells, at their widths, fill the row exactly.
        std::uint32_t columns = 0;
        for (std::uint32_t x = 0; x < 10; ++x) {
            const GridCell cell = t.screen().grid().cell(0, x);
            if (cell.is_padding()) {
                EXPECT_TRUE(x > 0 && t.screen().grid().line(0).owning_cell_x(x)) << c.why << ": orphan at " << x;
                continue;
            }
            columns += cell.width;
        }
        EXPECT_EQ(columns, 10u) << c.why;
    }
}

TEST(ScreenWrite, RepeatAtTheEndOfTheRow) {
    Screen s = fed(std::string(77, ' ') + "x\x1b[10b", 80, 2);
    EXPECT_EQ(row(s, 0), std::string(77, ' ') + "xxx");
    EXPECT_EQ(row(s, 1), "") << "REP never wraps by itself";
}

TEST(ScreenWrite, AlternateScreen) {
    Screen s = fed("normal\x1b[?1049h\x1b[Halt\r\n1\r\n2\r\n3\r\n4", 10, 3, 100);
    EXPECT_TRUE(s.alternate_active());
    EXPECT_EQ(s.grid().history_size(), 0u) << "nothing scrolls into the history";
    EXPECT_EQ(row(s, 2), "4");
    ASSERT_NE(s.saved_grid(), nullptr);
    EXPECT_EQ(s.saved_grid()->render_text(0), "normal");
    TerminalScreen t(10, 3, 100);
    t.feed("normal\x1b[?1049h\x1b[Halt\r\n1\r\n2\r\n3\r\n4\x1b[?1049l");
    EXPECT_EQ(row(t.screen(), 0), "normal");
    EXPECT_EQ(t.screen().cursor_x(), 6u);
    EXPECT_EQ(t.screen().cursor_y(), 0u);
    EXPECT_EQ(t.screen().grid().history_size(), 0u);
}

TEST(ScreenWrite, AlternateScreenAcrossAResize) {
    TerminalScreen t(80, 5, 100);
    t.feed(std::string(60, 'n') + "\x1b[?1049h");
    t.resize(40, 5);
    t.feed("\x1b[?1049l");
    // The normal screen comes back reflowed to 40 columns; its first row no
    // longer fits above the blank rows and goes to the history.
    ASSERT_EQ(t.screen().grid().history_size(), 1u);
    EXPECT_EQ(t.screen().grid().render_text(0), std::string(40, 'n'));
    EXPECT_EQ(row(t.screen(), 0), std::string(20, 'n'));
    EXPECT_EQ(t.screen().screen_size_x(), 40u);
}

// A program on the alternate screen of a pane that grew (an editor after the
// pane beside it closed) leaves behind only the normal screen: none of its
// rows go to the history or join the normal screen's rows on the way back.
TEST(ScreenWrite, AlternateScreenRowsStayBehindAfterAWidening) {
    TerminalScreen t(40, 5, 100);
    t.feed("before\r\n\x1b[?1049h");
    t.resize(80, 5);
    t.feed("\x1b[H~\r\n" + std::string(80, 'a') + "~" + std::string(50, 'b'));
    t.feed("\x1b[?1049l");
    EXPECT_EQ(row(t.screen(), 0), "before");
    EXPECT_EQ(row(t.screen(), 1), "");
    EXPECT_EQ(t.screen().grid().history_size(), 0u);
}

// Narrowing a pane while a program is on its alternate screen (splitting
// the pane an editor runs in) keeps the editor's rows out of the history.
TEST(ScreenWrite, AlternateScreenRowsStayOutOfTheHistoryWhenNarrowed) {
    TerminalScreen t(80, 5, 100);
    t.feed("before\r\n\x1b[?1049h\x1b[H" + std::string(60, 'a') + "\r\n" + std::string(60, 'b'));
    t.resize(40, 5);
    EXPECT_EQ(t.screen().grid().history_size(), 0u);
    EXPECT_EQ(row(t.screen(), 1), std::string(20, 'b')) << "the rows are reflowed";
    t.feed("\x1b[?1049l");
    EXPECT_EQ(t.screen().grid().history_size(), 0u);
    EXPECT_EQ(row(t.screen(), 0), "before");
}

TEST(ScreenWrite, LeavingWithoutEnteringChangesNothing) {
    Screen s = fed("abc\x1b[?47l");
    EXPECT_EQ(row(s, 0), "abc");
    EXPECT_EQ(s.cursor_x(), 3u);
}

}  // namespace
}  // namespace zenk::core

namespace zenk::core {
namespace {

// The screen skips the combining rules for characters that cannot join the
// cell before them; check that filter against the rules for every character.
TEST(ScreenWrite, JoinFilterAgreesWithTheCombiningRules) {
    const Utf8Config config;
    const char* previous[] = {"a", "\xE4\xB8\xAD", "\xE1\x84\x80", "\xF0\x9F\x87\xA6", "\xF0\x9F\x91\x8D"};
    for (char32_t cp = 0x80; cp <= 0x10FFFF; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        const std::uint8_t width = config.width(cp);
        if (Screen::may_join_previous_for_test(cp, width)) continue;
        for (const char* text : previous) {
            const std::uint8_t prev_width = config.width(*single_codepoint(text));
            const Combined c = combine_char(TextCellView{text, prev_width}, cp, config);
            ASSERT_EQ(c.kind, Combined::Kind::Alone) << std::hex << static_cast<unsigned>(cp) << " after " << text;
            ASSERT_EQ(c.width, width) << std::hex << static_cast<unsigned>(cp);
        }
    }
}

}  // namespace
}  // namespace zenk::core
