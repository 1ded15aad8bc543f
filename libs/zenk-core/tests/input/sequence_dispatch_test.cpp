/*
 * Feeds byte strings with escape sequences to an InputParser and checks what comes out in three
 * places: the calls made on a RecordingWriter, the parser's pen and its collected replies. The
 * table tests give every row a new parser and writer, so rows do not affect each other and can be
 * added or moved freely. Tests about saved state, hyperlinks and reset keep one parser over their
 * steps, because the state they check lives in it. The last test needs no parser and compares the
 * strings chosen for an outer terminal by its name.
 */
#include <gtest/gtest.h>

#include <string>

#include "input/recording_writer.hpp"
#include "zenk/core/input/input_parser.hpp"
#include "zenk/core/input/terminal_sequences.hpp"

namespace zenk::core {
namespace {

using testing::RecordingWriter;

// `calls` is compared with RecordingWriter::joined(), so its spacing and number formats must match
// exactly; `why` is only printed when a row fails.
struct Case {
    const char* input;
    const char* calls;
    const char* why;
};

// The writer is taken by value, so a test can prepare one, such as with x = 77, and pass it
// without collecting records in its own copy.
std::string calls_of(std::string_view input, RecordingWriter w = {}) {
    InputParser parser;
    parser.parse(input, w);
    return w.joined();
}

// Positions count from 1 in the sequence and from 0 in the calls, and the column comes first
// there: "3;4H" becomes move(3,2,1). In "5;0r" the top is 5 - 1 = 4 and the bottom, read as 1,
// becomes 0. Erasing calls carry the pen background, which is 8 by default and 1 after "41m".
TEST(InputDispatch, CsiTable) {
    // Where modes exclude each other, the whole group is cleared before one bit is set: 0x1060 for
    // the mouse modes, 0x48000 for extended keys. In the "t" rows several operations share one
    // list, and each must take its own numbers: in "8;1;2;22;0" the 8 takes 1 and 2, so that 22;0
    // is read as a title push.
    const Case cases[] = {
        {"\x1b[A", "cuu(1)", "absent count is 1"},
        {"\x1b[0A", "cuu(1)", "0 counts as 1"},
        {"\x1b[2:3A", "", "sub-parameters ignore the sequence"},
        {"\x1b[3B\x1b[4C\x1b[5D", "cud(3) cuf(4) cub(5)", ""},
        {"\x1b[2E\x1b[F", "cr cud(2) cr cuu(1)", "CNL and CPL return the carriage"},
        {"\x1b[5G\x1b[7`", "move(4,keep,1) move(6,keep,1)", "CHA and HPA"},
        {"\x1b[3;4H\x1b[H\x1b[5;f", "move(3,2,1) move(0,0,1) move(0,4,1)", "CUP and HVP"},
        {"\x1b[1;2:3H", "", "sub-parameters in CUP"},
        {"\x1b[7d", "move(keep,6,1)", "VPA"},
        {"\x1b[J\x1b[1J\x1b[2J\x1b[3J\x1b[4J", "ed0(8) ed1(8) ed2(8) ed3", "ED selectors"},
        {"\x1b[3;1J\x1b[3;0J", "ed3", "ED 3 only with a zero second slot"},
        {"\x1b[K\x1b[1K\x1b[2K\x1b[3K", "el0(8) el1(8) el2(8)", "EL selectors"},
        {"\x1b[41m\x1b[2L\x1b[M\x1b[3P\x1b[S\x1b[2T\x1b[4X\x1b[4@",
         "il(2,1) dl(1,1) dch(3,1) su(1,1) sd(2,1) ech(4,1) ich(4,1)", "erase colour is the pen background"},
        {"\x1b[?5S", "", "matched and ignored"},
        {"\x1b[2Z", "cbt(2)", ""},
        {"\x1b[g\x1b[3g\x1b[1g", "tbc0 tbc3", ""},
        {"\x1b[5;0r", "region(4,0)", "bottom 0 counts as 1"},
        {"\x1b[r", "region(0,23)", "whole screen"},
        {"\x1b[2;3:1r", "", "sub-parameters in DECSTBM"},
        {"\x1b[ q\x1b[3 q\x1b[1:2 q", "style(0) clr(0x20000) style(3)", "DECSCUSR"},
        {"\x1b[>4m\x1b[>4;1m\x1b[>4;2m\x1b[>4;7m\x1b[>4n\x1b[>5m",
         "clr(0x48000) clr(0x48000) set(0x8000) clr(0x48000) set(0x40000) clr(0x48000) clr(0x48000)",
         "extended keys"},
        {"\x1b[>?1h", "", "a marker list that matches no row"},
        {"\x1b[4h\x1b[34h\x1b[4l\x1b[34l\x1b[20h", "set(0x2) clr(0x10000) clr(0x2) set(0x10000)", "ANSI modes"},
        {"\x1b[?1;7;25;2004h", "set(0x4) set(0x10) set(0x1) set(0x400)", "several private modes"},
        {"\x1b[?3h", "move(0,0,1) ed2(8)", ""},
        {"\x1b[?6h\x1b[?6l", "set(0x2000) move(0,0,1) clr(0x2000) move(0,0,1)", "origin mode homes"},
        {"\x1b[?12h\x1b[?12l", "set(0x80) set(0x20000) clr(0x80) set(0x20000)", "blink"},
        {"\x1b[?1049h\x1b[?1049l\x1b[?47h\x1b[?1047l", "alt_on(8,1) alt_off(8,1) alt_on(8,0) alt_off(8,0)", ""},
        {"\x1b[?1000h\x1b[?1003h", "clr(0x1060) set(0x20) clr(0x1060) set(0x1000)", "one mouse mode at a time"},
        {"\x1b[?1001h\x1b[?1001l", "clr(0x1060)", ""},
        {"\x1b[?2026h\x1b[?2026l\x1b[?2031h\x1b[?2031l", "sync_on sync_off set(0x80000) clr(0x80000)", ""},
        {"\x1b[?9001h\x1b[?1:2h", "", "ignored modes"},
        {"\x1b[22t\x1b[22;0t\x1b[22;1t\x1b[23;2t", "push_title pop_title title_changed", "title stack"},
        {"\x1b[8;1;2;22;0t", "push_title", "resize consumes its two numbers"},
        {"\x1b[8;1t", "", "resize without its numbers stops the walk"},
        {"\x1b[9;1;22;2t", "push_title", ""},
        {"\x1b[99;22;0t", "push_title", "unknown operations are skipped"},
    };
    // Printing the input as a string shows its control bytes as escapes, so the failing row can be
    // recognised. EXPECT lets the remaining rows run after a failure.
    for (const Case& c : cases) EXPECT_EQ(calls_of(c.input), c.calls) << c.why << ": " << ::testing::PrintToString(std::string(c.input));
}

// Some literals are split after \x1b because a hex escape takes in all hex digits that follow, and
// D, E, c, 7 and 8 are such digits. In the ESC 7 and ESC 8 row the saved mode, 0x11, lacks the
// origin bit, so the restore clears 0x2000 before it moves to 0,0.
TEST(InputDispatch, EscTable) {
    const Case cases[] = {
        {"\x1b#8", "decaln", ""},
        {"\x1b=\x1b>", "set(0x8) clr(0x8)", "keypad"},
        {"\x1b" "D\x1b" "E\x1bH\x1bM", "lf(0,8) cr lf(0,8) hts ri(8)", ""},
        {"\x1b\\", "", "string terminator alone"},
        {"\x1b" "c", "ris", ""},
        {"\x1b" "7\x1b" "8", "clr(0x2000) move(0,0,0)", "restore never uses the writer's own save"},
    };
    for (const Case& c : cases) EXPECT_EQ(calls_of(c.input), c.calls) << c.why;
}

// The last argument tells how the string ended: 1 for BEL, 0 for ESC and a backslash. The number
// 4294967296 is 2 to the power of 32; kept in 32 bits without a check it would turn into 0, which
// sets the title.
TEST(InputDispatch, OscTable) {
    const Case cases[] = {
        {"\x1b]2;t\x1b\\", "title(t)", ""},
        {"\x1b]0\a", "title()", "no text"},
        {"\x1b]0x;t\a", "", "the number must end at ';'"},
        {"\x1b];t\a", "", "no number"},
        {"\x1b]1;t\a\x1b]3;t\a\x1b]4294967296;t\a", "", "unknown numbers"},
        {"\x1b]7;file://h/p\a", "path(file://h/p)", ""},
        {"\x1b]4;1;?\a\x1b]4;1;?\x1b\\", "osc4(1;?,1) osc4(1;?,0)", "the BEL flag"},
        {"\x1b]9;n\a\x1b]10;?\a\x1b]11;?\a\x1b]12;?\a", "osc9(n,1) osc10(?,1) osc11(?,1) osc12(?,1)", ""},
        {"\x1b]52;c;QQ==\a\x1b]104;1\a\x1b]110\a\x1b]111\a\x1b]112\a\x1b]133;A\a",
         "osc52(c;QQ==,1) osc104(1,1) osc110 osc111 osc112 osc133(A,1)", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(calls_of(c.input), c.calls) << c.why;
}

// The parser does not number links itself: it passes the OSC 8 text to the writer and takes the id
// from current_hyperlink_id. The recorder assigns no ids, so link_id is set by hand before each
// parse.
TEST(InputDispatch, HyperlinkIdGoesIntoThePen) {
    InputParser parser;
    RecordingWriter w;
    w.link_id = 7;
    parser.parse("\x1b]8;id=a;http://x\x1b\\", w);
    EXPECT_EQ(parser.pen().link, 7u);
    // Plays the part of a writer that has closed the link; left at 7, the pen would be given the
    // old id again.
    w.link_id = 0;
    parser.parse("\x1b]8;;\x1b\\", w);
    EXPECT_EQ(parser.pen().link, 0u);
}

TEST(InputDispatch, Sgr) {
    // The pen is listed as foreground, background, underscore colour, link and attributes, with 8
    // as the default of each colour.
    struct SgrCase {
        const char* input;
        Pen pen;
        const char* why;
    };
    // Palette colours carry 0x01000000, so index 200 (0xC8) is 0x010000C8, and RGB colours carry
    // 0x02000000, so 10, 20, 30 is 0x020A141E. A bright background is stored as its foreground
    // number: 102 gives 92. After the bad "38;2;300;1;1" the walk goes on at 300, which changes
    // nothing, and the two 1s then turn on attribute 0x1.
    const SgrCase cases[] = {
        {"\x1b[1;2;3;4;5;7;8;9;53m", {8, 8, 8, 0, 0x217F}, "attributes on"},
        {"\x1b[1;2;3;4;5;7;8;9;53;22;23;24;25;27;28;29;55m", {}, "attributes off"},
        {"\x1b[4m\x1b[21m", {8, 8, 8, 0, 0x200}, "21 replaces the underscore style"},
        {"\x1b[4:3m", {8, 8, 8, 0, 0x400}, "curly"},
        {"\x1b[4m\x1b[4:0m", {}, "4:0 removes every underscore"},
        {"\x1b[31;42m", {1, 2, 8, 0, 0}, ""},
        {"\x1b[91;102m", {91, 92, 8, 0, 0}, "bright colours"},
        {"\x1b[31;42;58;5;3m\x1b[39;49;59m", {}, "defaults"},
        {"\x1b[38;5;200m", {0x010000C8, 8, 8, 0, 0}, "palette"},
        {"\x1b[31m\x1b[38;5;300m", {}, "an invalid index gives default"},
        {"\x1b[58;5;7m\x1b[58;5;300m", {8, 8, 0x01000007, 0, 0}, "but leaves us unchanged"},
        {"\x1b[48;2;1;2;3m", {8, 0x02010203, 8, 0, 0}, "RGB"},
        {"\x1b[38;2;300;1;1m", {8, 8, 8, 0, 1}, "a bad RGB continues with the red slot"},
        {"\x1b[38:2::10:20:30m", {0x020A141E, 8, 8, 0, 0}, "colon RGB with colour space"},
        {"\x1b[38:2:10:20:30m", {0x020A141E, 8, 8, 0, 0}, "colon RGB without colour space"},
        {"\x1b[58:5:9m", {8, 8, 0x01000009, 0, 0}, "colon palette"},
        {"\x1b[38:2:1:2:3:4:5:6:7:8m", {}, "nine fields: ignored"},
        {"\x1b[38;7m\x1b[1m", {8, 8, 8, 0, 1}, "38 followed by something else consumes two slots"},
        {"\x1b[1m\x1b[m", {}, "no parameters: reset"},
        {"\x1b[1m\x1b[;3m", {8, 8, 8, 0, 0x40}, "an empty slot resets"},
        {"\x1b[2147483647m", {}, "dispatches and changes nothing"},
    };
    for (const SgrCase& c : cases) {
        InputParser parser;
        RecordingWriter w;
        parser.parse(c.input, w);
        // Comparing the texts makes a failure readable, for example 8/8/8/0/0x1 against a dash.
        EXPECT_EQ(RecordingWriter::pen_text(parser.pen()), RecordingWriter::pen_text(c.pen)) << c.why;
    }
}

// "0m" takes back the attribute set by "1m" but must leave link 3 in place, since text styling may
// be reset in the middle of a link.
TEST(InputDispatch, SgrResetKeepsTheHyperlink) {
    InputParser parser;
    RecordingWriter w;
    w.link_id = 3;
    parser.parse("\x1b]8;;u\a\x1b[1m\x1b[0m", w);
    EXPECT_EQ(parser.pen().link, 3u);
    EXPECT_EQ(parser.pen().attributes, 0);
}

// Replies gather in the parser and do not pass through the writer, so two requests in one input
// leave two replies back to back. The mode answers follow the writer's mode field: "?2026h" sets
// the sync bit there, and the reply changes from 2 to 1.
TEST(InputDispatch, Replies) {
    struct ReplyCase {
        const char* input;
        const char* reply;
        const char* why;
    };
    const ReplyCase cases[] = {
        {"\x1b[c", "\x1b[?1;2c", "DA"},
        {"\x1b[0c", "\x1b[?1;2c", "DA with zero"},
        {"\x1b[1c", "", "DA with another number"},
        {"\x1b[>c", "\x1b[>84;0;0c", "DA2"},
        {"\x1b[>q", "\x1bP>|zenk 0.2.0\x1b\\", "XTVERSION"},
        {"\x1b[5n", "\x1b[0n", "DSR"},
        {"\x1b[7n", "", "other DSR"},
        {"\x1b[6n", "\x1b[4;11R", "CPR is absolute"},
        {"\x1b[18t\x1b[19t", "\x1b[8;24;80t\x1b[9;24;80t", "window size"},
        {"\x1b[?2026$p", "\x1b[?2026;2$y", "DECRQM unset"},
        {"\x1b[?2026h\x1b[?2026$p", "\x1b[?2026;1$y", "DECRQM set"},
        {"\x1b[?1004h\x1b[?1006h\x1b[?2004h\x1b[?1004$p\x1b[?1006$p\x1b[?2004$p",
         "\x1b[?1004;1$y\x1b[?1006;1$y\x1b[?2004;1$y", ""},
        {"\x1b[?2031$p", "\x1b[?2031;2$y", "2031 reset"},
        // Set or not, 2031 is answered as reset: nothing in the system
        // sends the colour-scheme reports a 1 would promise.
        {"\x1b[?2031h\x1b[?2031$p", "\x1b[?2031;2$y", "2031 answers reset once set"},
        {"\x1b[?25$p", "", "unreported mode"},
    };
    for (const ReplyCase& c : cases) {
        InputParser parser;
        RecordingWriter w;
        // The two coordinates differ so that swapping them would show: the report counts from 1
        // and puts the row first, giving 4;11.
        w.x = 10;
        w.y = 3;
        parser.parse(c.input, w);
        EXPECT_EQ(parser.replies(), c.reply) << c.why;
    }
}

TEST(InputDispatch, RepeatLastCharacter) {
    RecordingWriter w;
    // Column 77 of 80 leaves room for three cells, so of the five repeats asked for three are
    // made; with the printed "a" itself that is four records.
    w.x = 77;
    EXPECT_EQ(calls_of("a\x1b[5b", w), "addc(a,-,0) addc(a,-,0) addc(a,-,0) addc(a,-,0)")
        << "bounded by the room left on the row (the writer does not move here)";
    // The first repeat uses up the remembered character, so the second finds none.
    EXPECT_EQ(calls_of("a\x1b[b\x1b[b"), "addc(a,-,0) addc(a,-,0)") << "a second REP does nothing";
    EXPECT_EQ(calls_of("\x1b[b"), "") << "nothing printed yet";
    // The first "é" arrives through collect_add, but its repeat goes through
    // collect_add_with_charset, hence the two record names.
    EXPECT_EQ(calls_of("\xC3\xA9\x1b[b"), "add(U+00E9,-) addc(U+00E9,-,0)");
    // The line drawing flag must be repeated with the character, or the copy would be drawn as a
    // plain q.
    EXPECT_EQ(calls_of("\x1b(0q\x1b[b"), "addc(q,-,1) addc(q,-,1)");
}

TEST(InputDispatch, SaveAndRestoreCursorState) {
    InputParser parser;
    RecordingWriter w;
    w.x = 4;
    w.y = 5;
    // Set on the field directly, so no set record is made; the save then finds the origin bit
    // through current_mode.
    w.mode |= mode::kOrigin;
    // Saves a red pen with line drawing on, then resets both, so that the next parse can only get
    // them back from the saved state.
    parser.parse("\x1b[31m\x1b(0\x1b[s\x1b[m\x1b(B", w);
    w.calls.clear();
    parser.parse("\x1b[uq", w);
    // The mode comes back before the position, and this move passes 0 as its last flag where CUP
    // passes 1. The "q" then shows the restored pen and charset.
    EXPECT_EQ(w.joined(), "set(0x2000) move(4,5,0) addc(q,1/8/8/0/0x0,1)");
}

TEST(InputDispatch, FullResetResetsPenAndCharsets) {
    InputParser parser;
    RecordingWriter w;
    // The reset has to undo a bright red pen and the line drawing charset; the "q" printed
    // afterwards proves the second, which no getter is used for here.
    parser.parse("\x1b[1;31m\x1b(0\x1b" "c", w);
    EXPECT_EQ(parser.pen(), Pen{});
    w.calls.clear();
    parser.parse("q", w);
    EXPECT_EQ(w.joined(), "addc(q,-,0)");
}

// Both "st-256color" and "stterm" count, while "screen-256color" does not, although it also begins
// with s. Terminals that count get a title push after entering the alternate screen and a matching
// pop after leaving it; "linux" gets the screen switch alone.
TEST(TerminalSequences, OuterTerminal) {
    EXPECT_TRUE(terminal_sequences::uses_xterm_window_ops("xterm-256color"));
    EXPECT_TRUE(terminal_sequences::uses_xterm_window_ops("st-256color"));
    EXPECT_TRUE(terminal_sequences::uses_xterm_window_ops("stterm"));
    EXPECT_FALSE(terminal_sequences::uses_xterm_window_ops("screen-256color"));
    EXPECT_EQ(terminal_sequences::alternate_screen_enter_sequence("foot"), "\x1b[?1049h\x1b[22;0;0t");
    EXPECT_EQ(terminal_sequences::alternate_screen_exit_sequence("foot"), "\x1b[?1049l\x1b[23;0;0t");
    EXPECT_EQ(terminal_sequences::alternate_screen_enter_sequence("linux"), "\x1b[?1049h");
    EXPECT_EQ(terminal_sequences::alternate_screen_exit_sequence("linux"), "\x1b[?1049l");
}

}  // namespace
}  // namespace zenk::core
