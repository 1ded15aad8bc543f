#include "zenk/core/input/terminal_screen.hpp"

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <string>

namespace zenk::core {
namespace {

// Everything a program can change, as one comparable text (line times aside).
std::string state_of(TerminalScreen& t) {
    const Screen& s = t.screen();
    std::string out;
    auto dump_grid = [&](const Grid& g) {
        std::vector<GridCell> cells;
        for (std::size_t i = 0; i < g.line_count(); ++i) {
            g.read_line(i, cells);
            out += std::to_string(g.line_info(i)->flags) + "|";
            for (const GridCell& c : cells) {
                out += std::string(c.text()) + "/" + std::to_string(c.fg) + "/" + std::to_string(c.bg) + "/" +
                       std::to_string(c.us) + "/" + std::to_string(c.link) + "/" + std::to_string(c.attributes) +
                       "/" + std::to_string(c.width) + "/" + std::to_string(c.flags) + " ";
            }
            out += "\n";
        }
    };
    dump_grid(s.grid());
    if (s.saved_grid()) dump_grid(*s.saved_grid());
    out += "cursor " + std::to_string(s.cursor_x()) + "," + std::to_string(s.cursor_y()) + " wrap " +
           std::to_string(s.pending_wrap()) + " mode " + std::to_string(s.mode()) + " region " +
           std::to_string(s.scroll_region_top()) + "-" + std::to_string(s.scroll_region_bottom()) + " style " +
           std::to_string(s.cursor_style()) + " bells " + std::to_string(s.bell_count()) + "\n";
    out += "title " + s.title() + " name " + s.window_name() + " path " + s.path() + " stack " +
           std::to_string(s.title_stack().size()) + "\n";
    out += "replies " + t.take_replies() + "\npending " + t.pending_bytes() + "\n";
    return out;
}

const char* const kCorpus[] = {
    "hello, world\r\nsecond line\r\n",
    "\x1b[2J\x1b[H\x1b[1;31mred\x1b[0m plain \x1b[38;5;200;48;2;1;2;3mcolours\x1b[m",
    "\x1b[5;10Hx\x1b[2;4r\x1b[4H\n\n\n\x1b[r\x1b[3S\x1b[2T\x1b[L\x1b[M",
    "abcdefghij\x1b[5G\x1b[3@\x1b[2P\x1b[4X\x1b[K\x1b[1K\x1b[J",
    "\xE2\x82\xAC\xE4\xB8\xAD\xE6\x96\x87" "e\xCC\x81\xF0\x9F\x98\x80\xE2\x9D\xA4\xEF\xB8\x8F\xC0\x80\xE2\x82Z",
    "0123456789012345678901234567890123456789wrap\xE4\xB8\xAD\xE4\xB8\xAD",
    "\x1b(0lqqk\r\nx  x\r\nmqqj\x1b(B\x0e\x1b)0q\x0fq",
    "\x1b[?1049hfull\x1b[?1049l\x1b[?47halt\x1b[?47l\x1b[?1047h\x1b[?1047l",
    "\x1b]0;title\a\x1b]2;second\x1b\\\x1b]7;file:///tmp\x07\x1bkname\x1b\\\x1b_apc\x1b\\",
    "\x1b]8;id=1;http://example.com\x1b\\link\x1b]8;;\x1b\\ after",
    "\x1b[c\x1b[>c\x1b[>q\x1b[5n\x1b[6n\x1b[18t\x1b[19t\x1b[?2031h\x1b[?2031$p\x1bP$qm\x1b\\",
    "x\x1b[5b\x1b" "7\x1b[10;10H\x1b" "8y\x1b[s\x1b[3;3H\x1b[u\a\a",
    "\x1b[22;0t\x1b]0;pushed\a\x1b[23;0t\x1b[3 q\x1b[?25l\x1b[?2004h\x1b[?1000h\x1b[4h",
    "tabs\tone\ttwo\x1bH\x1b[g\x1b[3g\x1b[2Z\b\b\x1b" "D\x1b" "M\x1b" "E",
    "\x1b#8\x1b" "c\x1bPzenk;\x1b\x1b[1m\x1b\\\x1bXsos\x1b\\\x1b^pm\x1b\\",
    "\x1b[2147483648m\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13;14;15;16;17;18;19;20;21;22;23;24;25m\x1b[4:3m\x1b[58:2::1:2:3m_",
    // The same SGR sequences again and again from different pens (whole
    // sequences are replayed from a cache).
    "\x1b[1;31ma\x1b[4;44mb\x1b[1;31mc\x1b[0md\x1b[4;44me\x1b[38;5;9;48;2;1;2;3mf\x1b[22mg\x1b[38;5;9;48;2;1;2;3mh"
    "\x1b[4:3mi\x1b[7mj\x1b[4:3mk\x1b[mL\x1b[58;5;300mm\x1b[2147483648mn\x1b[1;2147483648mo\x1b[;1;;4mp",
    // Cursor positioning in all its forms (whole sequences take a shortcut).
    "\x1b[3;5Ha\x1b[;4Hb\x1b[2;Hc\x1b[0;0Hd\x1b[Hf\x1b[4fg\x1b[2;3;4Hh\x1b[2:3Hi\x1b[2147483648;1Hj"
    "\x1b[1;2147483647Hk\x1b[99999999999Hl\x1b[6;7;Hm\x1b[?6h\x1b[2;4r\x1b[9;2Hn\x1b[?6l\x1b[r",
    // Cursor positions and text alternating (done in one go while they do):
    // repeats after either, the last column, either half of a wide character,
    // origin mode, line drawing, and numbers of nine and ten digits.
    "\x1b[2;3Hab\x1b[4;1fc\x1b[3bw\x1b[3;30H\x1b[2b\x1b[1;40Hde\x1b[5;5H\x1b[2b\x1b[6;40Hx\x1b[6;39Hyz\x1b[1;1H"
    "\x1b[2;10H\xE4\xB8\xAD\x1b[2;20H\xE4\xB8\xAD\x1b[2;11Hw\x1b[2;20Hw\x1b[2;22H\xE4\xB8\xAD\x1b[2;22Hw\x1b[2;23Hw"
    "\x1b[?6h\x1b[3;5r\x1b[2;2Hq\x1b[9;9Hr\x1b(0\x1b[1;1Hlqk\x1b[2;1Hx\x1b(B\x1b[000000003;000000004Hs"
    "\x1b[0000000003;1Ht\x1b[?6l\x1b[r\x1b[3;3H\x1b[4;4H\x1b[5;5Hu\x1b[2b\x1b[6;1Hv\r\n\x1b[1;1H",
};

// The same bytes fed whole, cut in two at every position, and byte by byte
// give the same screen, replies and pending bytes.
TEST(TerminalScreen, SplitFeedingGivesTheSameScreen) {
    for (std::string_view seq : kCorpus) {
        TerminalScreen whole(40, 6, 20);
        whole.feed(seq);
        const std::string expected = state_of(whole);
        for (std::size_t cut = 1; cut < seq.size(); ++cut) {
            TerminalScreen t(40, 6, 20);
            t.feed(seq.substr(0, cut));
            t.feed(seq.substr(cut));
            ASSERT_EQ(state_of(t), expected) << "cut at " << cut << " of " << ::testing::PrintToString(std::string(seq));
        }
        TerminalScreen bytewise(40, 6, 20);
        for (char c : seq) bytewise.feed(std::string_view(&c, 1));
        ASSERT_EQ(state_of(bytewise), expected) << "byte by byte";
    }
}

// All of the corpus in one stream, cut into chunks of every size from 1 to 64.
TEST(TerminalScreen, ChunkedFeedingGivesTheSameScreen) {
    std::string all;
    for (std::string_view seq : kCorpus) all += seq;
    TerminalScreen whole(40, 6, 20);
    whole.feed(all);
    const std::string expected = state_of(whole);
    for (std::size_t chunk = 1; chunk <= 64; ++chunk) {
        TerminalScreen t(40, 6, 20);
        for (std::size_t at = 0; at < all.size(); at += chunk) t.feed(std::string_view(all).substr(at, chunk));
        ASSERT_EQ(state_of(t), expected) << "chunks of " << chunk;
    }
}

// A run of plain characters ends at the first byte that is not one, wherever
// it falls in the run (whole chunks look at many bytes at once): every byte
// next to the printable range, a UTF-8 character, an escape sequence, a line
// end. Fed whole or byte by byte, the screen is the same.
TEST(TerminalScreen, PlainRunEndsAtTheFirstOtherByte) {
    const std::string enders[] = {
        std::string(1, '\0'), "\x1f", "\x7f", "\x80", "\xff", "\xC3\xA9", "\x1b[1mz", "\r\n", "\t", " ~",
    };
    for (const std::string& ender : enders) {
        for (std::size_t length = 0; length <= 40; ++length) {
            std::string feed;
            for (std::size_t i = 0; i < length; ++i) feed += static_cast<char>('!' + i % 94);
            feed += ender + "tail";
            TerminalScreen whole(80, 4, 10);
            whole.feed(feed);
            TerminalScreen bytewise(80, 4, 10);
            for (char c : feed) bytewise.feed(std::string_view(&c, 1));
            ASSERT_EQ(state_of(whole), state_of(bytewise)) << ::testing::PrintToString(feed);
        }
    }
}

// Text outside ASCII written over itself: narrow and wide characters over
// either half of wide ones, combining marks, joiners before and after, emoji,
// up to the last column and past it, in insert mode, with the cursor placed
// anywhere. Whole chunks store stretches of plain characters at once; byte by
// byte every character goes its own way. Both give the same screen.
TEST(TerminalScreen, TextOutsideAsciiWrittenOverItselfGivesTheSameScreen) {
    const char* const pieces[] = {
        "\xC3\xA9",                  // narrow
        "\xE4\xB8\xAD",              // wide
        "\xEA\xB0\x80",              // wide (Hangul syllable)
        "\xCC\x81",                  // combining acute
        "\xE2\x80\x8D",              // zero-width joiner
        "\xEF\xB8\x8F",              // emoji presentation selector
        "\xF0\x9F\x91\xA8",          // wide emoji
        "\xE1\x84\x80\xE1\x85\xA1",  // Hangul leading consonant and vowel
        "a",
        "\r",
        "\n",
        "\x1b[4h",
        "\x1b[4l",
        "\x1b[?7l",
        "\x1b[?7h",
    };
    std::mt19937 rng(61);
    for (int round = 0; round < 300; ++round) {
        std::string feed;
        const int steps = 10 + static_cast<int>(rng() % 50);
        for (int step = 0; step < steps; ++step) {
            if (rng() % 8 == 0) {
                feed += "\x1b[" + std::to_string(1 + rng() % 4) + ";" + std::to_string(1 + rng() % 13) + "H";
                continue;
            }
            // Mostly runs of plain characters, some of them long.
            const std::size_t piece = rng() % 3 == 0 ? rng() % std::size(pieces) : rng() % 3;
            for (std::size_t k = 1 + rng() % 6; k > 0; --k) feed += pieces[piece];
        }
        TerminalScreen whole(12, 4, 10);
        whole.feed(feed);
        TerminalScreen bytewise(12, 4, 10);
        for (char c : feed) bytewise.feed(std::string_view(&c, 1));
        ASSERT_EQ(state_of(whole), state_of(bytewise)) << ::testing::PrintToString(feed);
    }
}

TEST(TerminalScreen, ResetParserKeepsTheScreen) {
    TerminalScreen t(20, 3, 0);
    t.feed("abc\x1b[1m\x1b[c\x1b[3");
    t.reset_parser();
    EXPECT_EQ(t.pending_bytes(), "");
    EXPECT_EQ(t.take_replies(), "");
    t.feed("d");
    EXPECT_EQ(t.screen().grid().render_text(0), "abcd");
    EXPECT_EQ(t.screen().grid().cell(0, 3).attributes, 0) << "the pen was reset";
}

TEST(TerminalScreen, CursorPositionReportIsAbsolute) {
    TerminalScreen t(20, 10, 0);
    t.feed("\x1b[3;8r\x1b[?6h\x1b[2;5H\x1b[6n");
    EXPECT_EQ(t.take_replies(), "\x1b[4;5R");
}

}  // namespace
}  // namespace zenk::core
