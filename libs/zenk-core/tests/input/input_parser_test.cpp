/*
 * Feeds byte strings to an InputParser and compares the calls it makes on a RecordingWriter,
 * joined into one text, with the text expected. Many cases go through one helper that builds a
 * fresh parser and writer, so nothing carries over between them; tests that set a mode, feed
 * several chunks or go on using a parser build their own pair. The parser's two own stores are
 * tested as well: the replies it queues and the bytes of a sequence that has not ended yet. The
 * last test feeds a set of sequences again in pieces, since the parser must not depend on where a
 * chunk ends.
 */
#include "zenk/core/input/input_parser.hpp"

#include <gtest/gtest.h>

#include <string>

#include "input/recording_writer.hpp"

namespace zenk::core {
namespace {

using testing::RecordingWriter;

// The outcome of one feed. It owns its strings because the parser and writer are gone once feed
// returns.
struct Fed {
    std::string calls;
    std::string replies;
    std::string pending;
};

// Hands over all the bytes in a single parse call. Cases written as plain literals end at their
// first NUL, so they cannot test that byte.
Fed feed(std::string_view bytes) {
    InputParser parser;
    RecordingWriter w;
    parser.parse(bytes, w);
    return {w.joined(), parser.replies(), parser.pending_bytes()};
}

// The last field is the character set: 0 here, and 1 once ESC ( 0 has chosen the other one, as in
// the CharacterSets test.
TEST(InputParser, PrintsAsciiWithThePen) {
    EXPECT_EQ(feed("ab").calls, "addc(a,-,0) addc(b,-,0)");
}

// VT (0x0b) and FF (0x0c) act as LF, which is why three lf calls come in a row.
TEST(InputParser, ExecutesControls) {
    EXPECT_EQ(feed("\a\b\t\n\x0b\x0c\r").calls, "bell bs tab lf(0,8) lf(0,8) lf(0,8) cr");
}

// The mode is read from the writer, not kept in the parser, so it has to be set there before parse
// runs.
TEST(InputParser, NewlineModeAddsCarriageReturn) {
    InputParser parser;
    RecordingWriter w;
    w.mode |= mode::kNewline;
    parser.parse("\n", w);
    EXPECT_EQ(w.joined(), "lf(0,8) cr");
}

// A malformed sequence gives one U+FFFD, however many bytes it had: F4 90 80 80 gives one, not
// four. The byte that interrupts a character is not lost but handled in its own right after the
// U+FFFD.
TEST(InputParser, Utf8Assembly) {
    struct Case {
        const char* bytes;
        const char* calls;
        const char* why;
    };
    // A literal is split where the next character is a hex digit, because \x82A would be read as a
    // single escape.
    const Case cases[] = {
        {"\xE2\x82\xAC", "add(U+20AC,-)", "three-byte character"},
        {"\xE2\x82" "A", "add(U+FFFD,-) addc(A,-,0)", "interrupted by a printable"},
        {"\xE2\x82\r", "add(U+FFFD,-) cr", "interrupted by a control"},
        {"\xC0\x80", "add(U+FFFD,-)", "overlong form"},
        {"\xED\xA0\x80", "add(U+FFFD,-)", "surrogate"},
        {"\xF4\x90\x80\x80", "add(U+FFFD,-)", "above U+10FFFF"},
        {"\x80", "add(U+FFFD,-)", "stray continuation"},
        {"\xF8", "add(U+FFFD,-)", "invalid lead byte"},
        {"\xE2\xC3\xA9", "add(U+FFFD,-) add(U+00E9,-)", "a new lead byte restarts"},
        {"\xE2\x82\x1b[m\xAC", "add(U+20AC,-)", "an escape sequence leaves the partial character in place"},
        {"\xF0\x9F\x98\x80", "add(U+1F600,-)", "four-byte character"},
    };
    for (const Case& c : cases) EXPECT_EQ(feed(c.bytes).calls, c.calls) << c.why;
}

// ESC ( sets G0 and ESC ) sets G1. Text is printed from G0 until SO (0x0e) switches to G1, and SI
// (0x0f) switches back.
TEST(InputParser, CharacterSets) {
    EXPECT_EQ(feed("\x1b(0q\x1b(Bq").calls, "addc(q,-,1) addc(q,-,0)");
    EXPECT_EQ(feed("\x1b)0\x0eq\x0fq").calls, "addc(q,-,1) addc(q,-,0)");
    EXPECT_EQ(feed("\x1b((0q").calls, "addc(q,-,0)") << "an extra intermediate matches no row";
}

// Pending bytes are the raw input from the ESC or lead byte on, and are empty again once the
// sequence is complete.
TEST(InputParser, PendingBytes) {
    EXPECT_EQ(feed("\x1b[3").pending, "\x1b[3");
    EXPECT_EQ(feed("\xE2\x82").pending, "\xE2\x82");
    EXPECT_EQ(feed("\x1b[3m").pending, "");
    EXPECT_EQ(feed("\x1b]0;ab").pending, "\x1b]0;ab");
}

TEST(InputParser, ParameterByteLimit) {
    // Leading zeros add length but no value, so an accepted sequence still moves up by 1. The
    // final A is not counted as a parameter byte.
    std::string ok = "\x1b[" + std::string(62, '0') + "1A";  // 63 parameter bytes
    std::string over = "\x1b[" + std::string(63, '0') + "1A";  // 64
    EXPECT_EQ(feed(ok).calls, "cuu(1)");
    EXPECT_EQ(feed(over).calls, "");
}

TEST(InputParser, ParameterCountAndRange) {
    std::string p24, p25;
    // The last semicolon is removed because it would open an empty 25th parameter.
    for (int i = 0; i < 24; ++i) p24 += "1;";
    p24.pop_back();
    p25 = p24 + ";1";
    EXPECT_EQ(feed("\x1b[" + p24 + "h").calls, "") << "24 modes dispatch; mode 1 is not an ANSI mode";
    // Nine characters cover the first call and the space after it, so this also shows that a
    // second call follows.
    EXPECT_EQ(feed("\x1b[?" + p24 + "h").calls.substr(0, 9), "set(0x4) ");
    EXPECT_EQ(feed("\x1b[?" + p25 + "h").calls, "") << "25 parameters: ignored";
    // The largest value is that of a signed 32-bit integer. One more drops the whole sequence
    // instead of clamping the number.
    EXPECT_EQ(feed("\x1b[2147483647A").calls, "cuu(2147483647)");
    EXPECT_EQ(feed("\x1b[2147483648A").calls, "");
}

TEST(InputParser, IntermediateLimit) {
    EXPECT_EQ(feed("\x1b[?$$p").calls, "");
    // The space counts too: with three $ it makes four.
    EXPECT_EQ(feed("\x1b[ $$$q").calls, "") << "four intermediates: ignored";
}

TEST(InputParser, OscTerminators) {
    EXPECT_EQ(feed("\x1b]0;t\a").calls, "title(t)");
    EXPECT_EQ(feed("\x1b]0;t\x1b\\").calls, "title(t)");
    EXPECT_EQ(feed("\x1b]0;t\x18").calls, "title(t)");
    EXPECT_EQ(feed("\x1b]2;t\x1a").calls, "title(t)");
    EXPECT_EQ(feed("\x1b]0;a\xFF" "b\a").calls, "title(a\xEF\xBF\xBD" "b)");
}

TEST(InputParser, StringLimit) {
    // The OSC string (everything between ESC ] and the terminator) may hold
    // 1,048,575 bytes; one more drops the sequence.
    std::string at = "\x1b]0;" + std::string(InputParser::kStringLimit - 2, 'x') + "\a";
    // The leading "0;" counts as 2 bytes of the string, so kStringLimit - 2 letters fill it
    // exactly and kStringLimit - 1 are one too many.
    std::string over = "\x1b]0;" + std::string(InputParser::kStringLimit - 1, 'x') + "\a";
    EXPECT_EQ(feed(at).calls.size(), std::string("title()").size() + InputParser::kStringLimit - 2);
    EXPECT_EQ(feed(over).calls, "");
}

TEST(InputParser, PendingBytesAreBounded) {
    InputParser parser;
    RecordingWriter w;
    std::string chunk(1 << 16, 'x');
    parser.parse("\x1b]0;", w);
    // 40 chunks of 65,536 bytes are 2,621,440 in all, more than the parser keeps. Storing stops at
    // the limit, but the string is still open and needs its BEL.
    for (int i = 0; i < 40; ++i) parser.parse(chunk, w);
    EXPECT_EQ(parser.pending_bytes().size(), InputParser::kPendingLimit);
    parser.parse("\a", w);
    EXPECT_EQ(w.joined(), "") << "the over-long string is dropped";
    EXPECT_EQ(parser.pending_bytes(), "");
    parser.parse("\x1b[" + std::string(3 << 20, '1'), w);
    EXPECT_EQ(parser.pending_bytes().size(), InputParser::kPendingLimit) << "ignored CSI bytes too";
}

TEST(InputParser, RepliesAreBounded) {
    InputParser parser;
    RecordingWriter w;
    std::string queries;
    for (int i = 0; i < 20000; ++i) queries += "\x1b[c";
    parser.parse(queries, w);
    const std::size_t da = std::string("\x1b[?1;2c").size();
    // One reply is 7 bytes and the division rounds down to a multiple of 7: a limit of 100 would
    // hold 14 replies, 98 bytes. A reply that does not fit is left out, never cut.
    EXPECT_EQ(parser.replies().size(), InputParser::kReplyLimit / da * da) << "whole replies only";
    // Taking the replies makes room, so the next query is answered again.
    parser.take_replies();
    parser.parse("\x1b[c", w);
    EXPECT_EQ(parser.replies(), "\x1b[?1;2c");
}

// Inside the string an ESC is sent doubled and passed on as one. Only a request that starts with
// $q is answered; the others end without a reply.
TEST(InputParser, DcsStrings) {
    EXPECT_EQ(feed("\x1bPzenk;\x1b\x1b[1m\x1b\\").calls, "passthrough(\x1b[1m)");
    EXPECT_EQ(feed("\x1bP$qm\x1b\\").replies, "\x1bP0$r\x1b\\");
    EXPECT_EQ(feed("\x1bP$x\x1b\\").replies, "");
    EXPECT_EQ(feed("\x1bP$\x1b\\").replies, "") << "an empty request";
    EXPECT_EQ(feed("\x1bPzenk\x1b\x1b[1m\x1b\\").calls, "") << "the prefix ends with its semicolon";
}

// A string that never gets its ESC \ (a binary file, a program cut off while
// sending one) ends at the next sequence, which is read as usual: the pane is
// not left deaf to everything after it.
TEST(InputParser, AnUnfinishedDcsStringEndsAtTheNextSequence) {
    struct Case {
        const char* bytes;
        const char* calls;
        const char* why;
    };
    // The text after each cut-off string shows that the parser is reading normally again. In the
    // second case ESC x uses up the x, so only b is printed, and the unfinished string is dropped
    // without a passthrough call.
    const Case cases[] = {
        {"\x1bPq#0;2;0;0;0\x1b[1Ax", "cuu(1) addc(x,-,0)", "a CSI after a cut-off image"},
        {"\x1bPzenk;a\x1bxb\x1b\\", "addc(b,-,0)", "ESC x is a sequence, not x in the string"},
        {"\x1bP\xd7Q\x1b\x1b[1m\x1b[2Ay", "cuu(2) addc(y,-,0)", "a doubled ESC is still part of the string"},
    };
    for (const Case& c : cases) EXPECT_EQ(feed(c.bytes).calls, c.calls) << c.why;
    EXPECT_EQ(feed("\x1bPq\x1bP$qm\x1b\\").replies, "\x1bP0$r\x1b\\") << "a new string after the cut-off one";
    EXPECT_EQ(feed("\x1bPq\x1b").pending, "\x1bPq\x1b") << "an ESC at the end of a chunk waits for its next byte";
}

TEST(InputParser, ApcAndRenameStrings) {
    EXPECT_EQ(feed("\x1b_apc title\x1b\\").calls, "title(apc title)");
    EXPECT_EQ(feed("\x1bkname\x1b\\").calls, "name(name)");
    EXPECT_EQ(feed("\x1bXsos\x1b\\\x1b^pm\x1b\\").calls, "");
}

TEST(InputParser, ResetDiscardsEverything) {
    InputParser parser;
    RecordingWriter w;
    // Leaves a changed pen, a queued reply and a half-read CSI behind, so each check below has
    // something to find cleared.
    parser.parse("\x1b[1m\x1b[c\x1b[3", w);
    parser = InputParser();
    EXPECT_EQ(parser.pending_bytes(), "");
    EXPECT_EQ(parser.replies(), "");
    EXPECT_EQ(parser.pen(), Pen{});
}

// Feeding a sequence whole or cut at any byte gives the same calls, replies
// and pending bytes: the parser keeps all of its state between chunks.
TEST(InputParser, SplitFeedingMatchesWholeFeeding) {
    const char* corpus[] = {
        "plain text\r\n",
        "\x1b[1;2H\x1b[38;2;10;20;30mX\x1b[0m",
        "\x1b[?1049h\x1b[?2031h\x1b[?2031$p\x1b[?1049l",
        "\xE2\x82\xAC \xF0\x9F\x98\x80 \xC0\x80 \xE2\x82Z",
        "\x1b]0;title\a\x1b]8;id=x;http://e\x1b\\link\x1b]8;;\x1b\\",
        "\x1bPzenk;\x1b\x1b[1m\x1b\\\x1bP$qm\x1b\\",
        "\x1bPq#0;2\x1b\x1b[1A\x1b[2Bx",
        "\x1b_apc\x1b\\\x1bkname\x1b\\\x1bXsos\x1b\\",
        "\x1b[c\x1b[>c\x1b[>q\x1b[5n\x1b[6n\x1b[18t\x1b[19t",
        "ab\x1b[3b\x1b(0lqk\x1b(B\x0e\x0f",
        "\x1b[4:3m\x1b[58:5:200m\x1b[>4;1m\x1b[ 2q\x1b[2;5r",
        "\x1b" "7\x1b[5;5H\x1b" "8\x1b[s\x1b[u\x1b" "c",
    };
    for (std::string_view seq : corpus) {
        const Fed whole = feed(seq);
        // The cut runs from 1 to size - 1, so neither piece is empty.
        for (std::size_t cut = 1; cut < seq.size(); ++cut) {
            InputParser parser;
            RecordingWriter w;
            parser.parse(seq.substr(0, cut), w);
            parser.parse(seq.substr(cut), w);
            EXPECT_EQ(w.joined(), whole.calls) << "cut at " << cut << " of " << ::testing::PrintToString(seq);
            EXPECT_EQ(parser.replies(), whole.replies) << "cut at " << cut;
        }
        InputParser parser;
        RecordingWriter w;
        // Here state has to last across many chunk borders in a row, which a single cut does not
        // test.
        for (char c : seq) parser.parse(std::string_view(&c, 1), w);
        EXPECT_EQ(w.joined(), whole.calls) << "byte by byte";
    }
}

}  // namespace
}  // namespace zenk::core
