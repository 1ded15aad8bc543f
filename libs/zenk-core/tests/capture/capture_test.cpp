/*
 * Checks how terminal lines are turned back into text, from range selection through styles, links
 * and joined lines to streams read in pieces. Most tests feed bytes to a TerminalScreen, which
 * fills a grid and its history, and compare a capture with the expected bytes. The larger tests
 * share one varied screen and run under all 32 combinations of five options. There the cell
 * renderer gives the expected bytes for history, and the printed capture gives them for streams.
 * The last tests cover views, copies and selection marks on a screen.
 */
#include "zenk/core/capture/capture.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "zenk/core/capture/capture_stream.hpp"
#include "zenk/core/input/terminal_screen.hpp"

namespace zenk::core {
namespace {

constexpr std::uint64_t kSeq = RenderOptions::kEscapeSequences;
constexpr std::uint64_t kOctal = RenderOptions::kOctalEscapes;

// The defaults matter to callers that count rows: 24 rows on screen and up to 100 lines of
// history.
TerminalScreen fed(std::string_view bytes, std::uint16_t cols = 80, std::uint16_t rows = 24,
                   std::uint64_t history = 100) {
    TerminalScreen t(cols, rows, history);
    t.feed(bytes);
    return t;
}

// Renders the top row of a two-row screen. Input must not scroll, or another line would be on top.
std::string first_line(std::string_view bytes, std::uint64_t options, std::uint16_t cols = 80) {
    TerminalScreen t = fed(bytes, cols, 2);
    CaptureRange range;
    // Ending at row 0 leaves out the empty second row, which would add a line break to each
    // result.
    range.end = 0;
    return t.screen().capture_transcript(range, {options});
}

TEST(CaptureRange, Resolve) {
    const struct {
        CaptureRange range;
        std::size_t first, last;
        const char* why;
    } cases[] = {
        {{}, 3, 26, "visible lines only"},
        {{-5, {}, false, false}, 0, 26, "start before the history clamps to the oldest line"},
        {{{}, 100, false, false}, 3, 26, "end past the screen clamps"},
        {{-1, -1, false, false}, 2, 2, "the newest history line"},
        {{5, 1, false, false}, 4, 8, "swapped"},
        {{10, 1, true, false}, 0, 4, "start at top"},
        {{{}, 0, false, true}, 3, 26, "end at bottom"},
    };
    for (const auto& c : cases) {
        auto r = c.range.resolve(3, 24);
        ASSERT_TRUE(r) << c.why;
        EXPECT_EQ(r->first, c.first) << c.why;
        EXPECT_EQ(r->second, c.last) << c.why;
    }
    // No history and no rows leave no line to name, so the result is empty, not a range of 0 to 0.
    EXPECT_FALSE(CaptureRange{}.resolve(0, 0));
}

TEST(Capture, PlainScreenWithHistory) {
    // After h3 the cursor is on row 3. The 23 line feeds would take it to row 26, three past the
    // last row, so exactly h1, h2 and h3 scroll into the history and "last" lands on row 23.
    TerminalScreen t = fed("h1\r\nh2\r\nh3\r\n" + std::string(23, '\n') + "last", 80, 24);
    ASSERT_EQ(t.screen().grid().history_size(), 3u);
    const std::string visible = t.screen().capture_transcript({}, {});
    // Blank rows count as lines too, so the 24 rows give 24 line breaks.
    EXPECT_EQ(std::count(visible.begin(), visible.end(), '\n'), 24);
    EXPECT_TRUE(visible.ends_with("last\n"));
    CaptureRange all;
    all.start_at_top = true;
    EXPECT_TRUE(t.screen().capture_transcript(all, {}).starts_with("h1\nh2\nh3\n"));
}

// Cells never written are dropped unless kKeepTrailing pads the line to its width: 5 letters and
// 75 blanks make 80. In the trim case the cursor goes back from column 6 to 4 and erases from
// there, which leaves the typed spaces in columns 2 and 3 for kTrimSpaces to remove.
TEST(Capture, TrailingBlanks) {
    EXPECT_EQ(first_line("hello", 0), "hello\n");
    EXPECT_EQ(first_line("hello", RenderOptions::kKeepTrailing), "hello" + std::string(75, ' ') + "\n");
    EXPECT_EQ(first_line("\x1b[41m \x1b[m", 0), " \n") << "a blank with a background is not pristine";
    EXPECT_EQ(first_line("hi   x\x1b[2D\x1b[K", RenderOptions::kTrimSpaces), "hi\n") << "trim removes spaces";
}

// The output is made from the stored cells, not copied from the input, so 1;31 comes back as two
// sequences. A style still on at the last cell is not closed at the line's end.
TEST(Capture, EscapeSequences) {
    const struct {
        const char* input;
        std::uint64_t options;
        const char* output;
        const char* why;
    } cases[] = {
        {"\x1b[1;31mred\x1b[m plain", kSeq, "\x1b[1m\x1b[31mred\x1b[0m plain\n", "39 is not written after a reset"},
        {"\x1b[53mo", kSeq, "\x1b[53mo\n", "overline"},
        {"\x1b[4:3mc", kSeq, "\x1b[4:3mc\n", "curly underline"},
        {"\x1b[38;5;200;48;2;1;2;3mx", kSeq, "\x1b[38;5;200m\x1b[48;2;1;2;3mx\n", "palette and RGB"},
        {"\x1b[94;101mx", kSeq, "\x1b[94m\x1b[101mx\n", "bright colours"},
        {"\x1b[58;5;9mx\x1b[59my", kSeq, "\x1b[58;5;9mx\x1b[0my\n", "dropping the underline colour resets"},
        {"\x1b[32mab\x1b[33mc", kSeq, "\x1b[32mab\x1b[33mc\n", "only differences are written"},
        {"\x1b[1mb", kSeq | kOctal, "\\033[1mb\n", "octal ESC"},
        {"a\\b", kOctal, "a\\\\b\n", "octal backslash"},
        {"\x1b(0q\x1b(Bx", kSeq, "\xE2\x94\x80x\n", "line drawing is stored as the box character"},
    };
    for (const auto& c : cases) EXPECT_EQ(first_line(c.input, c.options), c.output) << c.why;
}

// Fed through the terminal, an ESC byte would begin a sequence instead of being stored, so the
// cell is set directly. The second half calls the renderer with a backslash cell and no link
// table.
TEST(Capture, OctalEscapesInCellText) {
    TerminalScreen t(10, 1, 0);
    t.screen().grid().set_cell(0, 0, GridCell::from_state(0x1B, 1, Pen{}, 0));
    EXPECT_EQ(t.screen().capture_transcript({}, {kOctal}), "\\033\n");
    const std::vector<GridCell> cells{GridCell::from_state('\\', 1, Pen{}, 0)};
    RenderState state;
    EXPECT_EQ(render_with_options(cells, {kOctal}, state, nullptr), "\\\\");
}

// A link opens before its first cell and closes when the next cell has none or the line ends. With
// octal escapes the closing ESC and backslash of each link sequence are escaped as well, giving
// \033 and a doubled backslash.
TEST(Capture, Hyperlinks) {
    EXPECT_EQ(first_line("\x1b]8;id=x;http://e\x1b\\ab\x1b]8;;\x1b\\c", kSeq),
              "\x1b]8;id=x;http://e\x1b\\ab\x1b]8;;\x1b\\c\n");
    EXPECT_EQ(first_line("\x1b]8;;http://e\x1b\\ab", kSeq), "\x1b]8;;http://e\x1b\\ab\x1b]8;;\x1b\\\n")
        << "closed at the end of the line";
    EXPECT_EQ(first_line("\x1b]8;;http://e\x1b\\a", kSeq | kOctal),
              "\\033]8;;http://e\\033\\\\a\\033]8;;\\033\\\\\n");
    EXPECT_EQ(first_line("\x1b]8;;http://e\x1b\\a", 0), "a\n") << "plain capture has no links";
}

// Eight letters on five columns wrap after "abcde", and the third row stays empty. Joining leaves
// out the break after the wrapped row, while the independent lines stay one per row even with the
// option set.
TEST(Capture, JoinWrapped) {
    TerminalScreen t = fed("abcdefgh", 5, 3);
    EXPECT_EQ(t.screen().capture_transcript({}, {}), "abcde\nfgh\n\n");
    EXPECT_EQ(t.screen().capture_transcript({}, {RenderOptions::kJoinWrapped}), "abcdefgh\n\n");
    const auto lines = t.screen().capture_transcript_lines_independent({}, {RenderOptions::kJoinWrapped});
    EXPECT_EQ(lines, (std::vector<std::string>{"abcde", "fgh", ""}));
}

// The pen is still red when b is written. Each independent line therefore states the colour again,
// while the shared state knows it is already on and writes nothing before b.
TEST(Capture, LinesIndependentStartFresh) {
    TerminalScreen t = fed("\x1b[31ma\r\nb", 10, 2);
    const auto lines = t.screen().capture_transcript_lines_independent({}, {kSeq});
    EXPECT_EQ(lines, (std::vector<std::string>{"\x1b[31ma", "\x1b[31mb"}));
    EXPECT_EQ(t.screen().capture_transcript({}, {kSeq}), "\x1b[31ma\nb\n") << "one shared state";
}

// There is no saved screen until mode 1049 switches to the alternate one. From then on the saved
// capture shows the normal screen and the plain capture the alternate.
TEST(Capture, SavedTranscript) {
    TerminalScreen t = fed("normal", 10, 2);
    EXPECT_FALSE(t.screen().capture_saved_transcript({}, {}));
    t.feed("\x1b[?1049halt");
    EXPECT_EQ(t.screen().capture_saved_transcript({}, {}), "normal\n\n");
    EXPECT_EQ(t.screen().capture_transcript({}, {}), "alt\n\n");
}

// Lines of every kind a capture renders differently: styles, wide and
// joined characters, links, blanks written and not, wrapped lines.
const std::string kVariedLines[] = {
    "plain text",
    "\x1b[31mred\x1b[0m and \x1b[1;4mbold under\x1b[0m",
    "\x1b[42mgreen ground to the end\x1b[K",
    "wide \xe4\xb8\xad\xe6\x96\x87 and e\xcc\x81 joined",
    "\x1b]8;id=x;http://a\x1b\\link\x1b]8;;\x1b\\ after",
    "trailing styled blanks\x1b[44m   \x1b[0m",
    "tab\there\x1b[38;2;1;2;3m rgb \x1b[58;5;9m\x1b[4:3mcurly",
    "\x1b(0lqk\x1b(B acs",
    "",
    "   ",
    "\x1b[7mreverse runs into the next line",
    "spaces then text at the end                     z",
    "typed spaces at the end   ",
    "\x1b[31m",
    "back\\slash and \x01 control",
    "a line wider than the screen so that it wraps onto the next one, and on",
    "a\x1b[20Cb and blanks never written between",
    "\x1b[44mx\x1b[12C\x1b[0my over a coloured gap",
    "wide at the end                      \xe4\xb8\xad",
    "eight plain ascii bytes, then \xc3\xa9 and more plain ascii bytes after",
    "combining e\xcc\x81\xcc\x82 and \xf0\x9f\x98\x80 wide emoji",
    "\x1b[1mbold\\backslash\x1b[0m~tilde{brace}",
    "one styled cell at the end \x1b[31mz",
    "two styled cells at the end \x1b[32myz",
    "",
    "",
};

// A screen 40 by 6, with a history of up to 200 lines, that has shown those
// lines and cells no program can print, and scrolled them all into the
// history.
TerminalScreen varied_screen() {
    std::string stream;
    for (const std::string& line : kVariedLines) stream += line + "\r\n";
    TerminalScreen t = fed(stream, 40, 6, 200);
    // Cells no program can print (ESC, DEL; U+0000 is kept as a blank)
    // amid ASCII, at the start, middle and end of runs longer than eight
    // cells, on the last three rows, which then scroll into the history
    // with the rest.
    const std::u32string unprintable[] = {
        {U'a', 0, U'b', 0x1B, U'c', 0x7F, U'd', U'\\', U'e'},
        {U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', 0, U'i', U'j'},
        {U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', 0x7F, U'm', U'n', U'o', U'p'},
    };
    // Rows 3 to 5 are blank here: the last two varied lines are empty, and the cursor waits on the
    // bottom row after the final line break. The strings are built from lists of characters, so
    // size() also counts those with a U+0000 inside.
    for (std::uint32_t y = 0; y < std::size(unprintable); ++y)
        for (std::uint32_t x = 0; x < unprintable[y].size(); ++x)
            t.screen().grid().set_cell(3 + y, x, GridCell::from_state(unprintable[y][x], 1, Pen{}, 0));
    // The cursor is on the bottom row, so each line feed scrolls one line. Eight are more than the
    // six rows, so all of them reach the history.
    t.feed(std::string(8, '\n'));
    return t;
}

// Rendering options 0 to 31, each of the five switches a bit.
RenderOptions numbered_options(std::uint64_t number) {
    RenderOptions render;
    // Each switch is the lowest bit of its own byte, so bit n of the number sets bit 8n. Number 5,
    // with bits 0 and 2, gives 0x10001.
    for (int bit = 0; bit < 5; ++bit)
        if (number & (1u << bit)) render.bits |= std::uint64_t{1} << (8 * bit);
    return render;
}

// History lines are rendered from their stored form; the bytes must be the
// ones their cells render to, under every combination of options and with
// the render state carried from line to line.
TEST(Capture, HistoryFromStoredLinesMatchesTheirCells) {
    TerminalScreen t = varied_screen();
    const Grid& grid = t.screen().grid();
    // Guards the test's reach: if fewer lines had scrolled off, some of the varied ones would go
    // unchecked.
    ASSERT_GE(grid.history_size(), std::size(kVariedLines) + 1);
    CaptureRange all;
    all.start_at_top = true;
    // Line -1 is the newest history line, so no row of the screen is included.
    all.end = -1;
    for (std::uint64_t options = 0; options < 32; ++options) {
        const RenderOptions render = numbered_options(options);
        std::string expected;
        std::vector<std::string> independent;
        // Declared outside the line loop so that a style left on by one line affects what the next
        // one writes; fresh, inside the loop, is the opposite case.
        RenderState state;
        std::vector<GridCell> cells;
        for (std::size_t i = 0; i < grid.history_size(); ++i) {
            // Trailing cells are asked for just when the option keeps them, so that the cells read
            // match what the capture is to print.
            ASSERT_TRUE(grid.read_line(i, cells, render.has(RenderOptions::kKeepTrailing)));
            render_with_options(cells, render, state, &t.screen().hyperlinks(), expected);
            // A line loses its break when it is wrapped and joining is on. The independent lines
            // have no breaks at all.
            if (!(render.has(RenderOptions::kJoinWrapped) && grid.line_info(i)->wrapped())) expected += '\n';
            RenderState fresh;
            independent.push_back(render_with_options(cells, render, fresh, &t.screen().hyperlinks()));
        }
        EXPECT_EQ(capture_grid_bytes(grid, &t.screen().hyperlinks(), all, render), expected) << "options " << options;
        const std::vector<std::uint8_t> output = capture_grid_output(grid, &t.screen().hyperlinks(), all, render);
        EXPECT_EQ(std::string(output.begin(), output.end()), expected) << "printed, options " << options;
        EXPECT_EQ(capture_grid_lines_independent(grid, &t.screen().hyperlinks(), all, render), independent)
            << "options " << options;
    }
}

std::string as_text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// All a stream makes, asked for `want` bytes at a time: each stretch at
// least that many bytes, or the last.
std::string streamed(CaptureStream& stream, std::size_t want) {
    std::vector<std::uint8_t> out;
    while (!stream.done()) {
        const std::size_t before = out.size();
        stream.produce(out, want);
        const std::size_t made = out.size() - before;
        EXPECT_TRUE(made >= want || stream.done()) << made << " bytes for " << want;
    }
    return as_text(out);
}

// A screen with lines of its own below the history of varied_screen.
TerminalScreen varied_screen_and_history() {
    TerminalScreen t = varied_screen();
    t.feed(
        "\x1b[33mshown\x1b[0m on the screen\r\nwide \xe4\xb8\xad\r\n\x1b]8;;http://b\x1b\\link\x1b]8;;\x1b\\ "
        "and a line that wraps past forty columns\r\n   ");
    return t;
}

// A capture taken to be made as it is read gives the bytes of the printed
// capture, in any stretches, its size and last byte told first, under
// every combination of options, for ranges of history, screen and both;
// and a printed capture longer than asked for comes as such a stream.
TEST(Capture, StreamMakesThePrintedCaptureInAnyStretches) {
    TerminalScreen t = varied_screen_and_history();
    const Grid& grid = t.screen().grid();
    const Hyperlinks* links = &t.screen().hyperlinks();
    CaptureRange all;
    all.start_at_top = true;
    all.end_at_bottom = true;
    // In order: everything, history alone, history running into the screen, screen alone, and the
    // newest history line by itself.
    const CaptureRange ranges[] = {
        all, {-20, -3, false, false}, {-4, 2, false, false}, {1, 4, false, false}, {-1, -1, false, false}};
    for (std::uint64_t options = 0; options < 32; ++options) {
        const RenderOptions render = numbered_options(options);
        for (std::size_t r = 0; r < std::size(ranges); ++r) {
            const std::string where = "options " + std::to_string(options) + ", range " + std::to_string(r);
            const std::string expected = as_text(capture_grid_output(grid, links, ranges[r], render));
            // One byte at a time stops the stream wherever it can stop, 37 falls at uneven places,
            // and SIZE_MAX asks for everything in one call. Reading uses a stream up, so each size
            // gets a new one.
            for (const std::size_t want : {std::size_t{1}, std::size_t{37}, std::size_t{4096}, SIZE_MAX}) {
                CaptureStream stream(grid, links, ranges[r], render);
                EXPECT_EQ(stream.size(), expected.size()) << where;
                EXPECT_EQ(stream.ends_line(), expected.ends_with('\n')) << where;
                EXPECT_EQ(streamed(stream, want), expected) << where << ", " << want << " bytes at a time";
            }
            // expected.size() is the boundary: a capture of exactly the allowed length still comes
            // whole, and one byte more would make it a stream.
            for (const std::size_t most : {std::size_t{0}, std::size_t{100}, expected.size(), SIZE_MAX}) {
                PrintedCapture printed = capture_grid_printed(grid, links, ranges[r], render, most);
                if (expected.size() <= most) {
                    EXPECT_EQ(as_text(printed.whole), expected) << where << ", at most " << most;
                    EXPECT_FALSE(printed.stream) << where << ", at most " << most;
                    continue;
                }
                // Past the limit, whole stays empty even though some bytes may have been rendered
                // already; the stream gives the capture from its first byte.
                EXPECT_TRUE(printed.whole.empty()) << where << ", at most " << most;
                ASSERT_TRUE(printed.stream) << where << ", at most " << most;
                EXPECT_EQ(printed.stream->size(), expected.size()) << where << ", at most " << most;
                EXPECT_EQ(printed.stream->ends_line(), expected.ends_with('\n')) << where << ", at most " << most;
                EXPECT_EQ(streamed(*printed.stream, 4096), expected) << where << ", at most " << most;
            }
        }
    }
}

// A stream shows the lines as they were when it was taken, whatever the
// screen does before it is read: output that scrolls the taken lines out
// of the history and changes the screen, the history and the hyperlinks
// cleared, a resize; read partly before the changes or not at all, and
// taken whole or after the part of a printed capture rendered at once.
TEST(Capture, StreamShowsTheLinesAsTaken) {
    TerminalScreen t = varied_screen_and_history();
    CaptureRange all;
    all.start_at_top = true;
    all.end_at_bottom = true;
    struct Taken {
        std::string expected;
        CaptureStream stream;
        // Holds the bytes read before the screen changes, so that the rest can be joined to them
        // at the end.
        std::string made;
    };
    std::vector<Taken> taken;
    for (std::uint64_t options = 0; options < 32; ++options) {
        const RenderOptions render = numbered_options(options);
        const Grid& grid = t.screen().grid();
        const std::string expected = as_text(capture_grid_output(grid, &t.screen().hyperlinks(), all, render));
        // Each option number adds two entries, the direct stream at an even index and the one from
        // a printed capture at the next. The messages at the end rely on this when they use i / 2
        // and i % 2.
        taken.push_back({expected, CaptureStream(grid, &t.screen().hyperlinks(), all, render), {}});
        // A limit of 100 bytes is below the length of this capture under every option, so a stream
        // is expected each time.
        PrintedCapture printed = capture_grid_printed(grid, &t.screen().hyperlinks(), all, render, 100);
        ASSERT_TRUE(printed.stream) << "options " << options;
        taken.push_back({expected, std::move(*printed.stream), {}});
        if (options % 2 == 1) {
            // The pointers go into the vector and are used before the next push_back, which may
            // move its elements. Odd option numbers read a first part here; even ones leave both
            // streams untouched.
            for (Taken* read : {&taken.back(), &taken[taken.size() - 2]}) {
                std::vector<std::uint8_t> first;
                read->stream.produce(first, 300);
                read->made = as_text(first);
            }
        }
    }
    std::string more;
    // 250 lines are more than the history limit of 200, so the lines taken earlier are pushed out.
    // The new lines carry a different link.
    for (int n = 0; n < 250; ++n) more += "\x1b]8;;http://other\x1b\\later line " + std::to_string(n) + "\r\n";
    t.feed(more);
    t.feed("\x1b[2J\x1b[Hnew screen");
    t.screen().clear_history_and_hyperlinks(true);
    // Feeding the lines again after the clear fills the history and the link table with new
    // entries before the old streams are read.
    t.feed(more);
    t.resize(17, 3);
    for (std::size_t i = 0; i < taken.size(); ++i) {
        const std::string where = "options " + std::to_string(i / 2) + (i % 2 == 1 ? ", printed" : "");
        // The size is that of the whole capture, also for a stream that has already given its
        // first part.
        EXPECT_EQ(taken[i].stream.size(), taken[i].expected.size()) << where;
        EXPECT_EQ(taken[i].made + streamed(taken[i].stream, 1000), taken[i].expected) << where;
    }
}

TEST(ScreenViews, AbsoluteLineView) {
    TerminalScreen t = fed("old\r\n\x1b[1mne\xE4\xB8\xAD", 10, 1, 10);
    auto history = t.screen().absolute_line_view(0);
    ASSERT_TRUE(history);
    EXPECT_EQ(history->cells[0].text, "o");
    auto line = t.screen().absolute_line_view(1);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->cells[0].attributes, attr::bright);
    EXPECT_TRUE(line->cells[3].padding);
    EXPECT_EQ(line->owning_cell_x(3), 2u);
    EXPECT_FALSE(t.screen().absolute_line_view(2));
}

TEST(ScreenViews, CloneViewport) {
    TerminalScreen t = fed("l0\r\nl1\r\nl2\r\nl3\r\nl4\x1b]0;t\a", 10, 3, 10);
    const Screen copy = t.screen().clone_viewport(1, 50, 2);
    EXPECT_EQ(copy.grid().history_size(), 0u);
    EXPECT_EQ(copy.grid().render_text(0), "l1");
    EXPECT_EQ(copy.cursor_x(), 9u);
    EXPECT_EQ(copy.cursor_y(), 1u);
    EXPECT_EQ(copy.title(), "t");
    const Screen late = t.screen().clone_viewport(4, 0, 0);
    EXPECT_EQ(late.grid().render_text(0), "l2") << "the window stays on existing lines";
    EXPECT_EQ(late.cursor_y(), 0u) << "cursor line outside the window";
}

TEST(ScreenViews, Selection) {
    // The literal is split because a hex escape takes every hex digit after it, and "cd" would be
    // read as part of \xAD. The wide character fills columns 2 and 3.
    TerminalScreen t = fed("ab\xE4\xB8\xAD" "cd", 10, 1);
    Screen& s = t.screen();
    // Marking only the padding column also marks the character in column 2 that owns it, but not
    // column 4 beside it.
    s.mark_selected_row_range(0, 3, 3);
    EXPECT_TRUE(s.grid().cell(0, 2).flags & cell_flags::selected);
    EXPECT_TRUE(s.grid().cell(0, 3).flags & cell_flags::selected);
    EXPECT_FALSE(s.grid().cell(0, 4).flags & cell_flags::selected);
    // The style goes to marked cells alone, so column 0 keeps its default colour.
    s.overlay_style_on_selected("fg=red,bold");
    EXPECT_EQ(s.grid().cell(0, 2).fg, colour::red);
    EXPECT_EQ(s.grid().cell(0, 2).attributes, attr::bright);
    EXPECT_EQ(s.grid().cell(0, 0).fg, colour::default_colour);
    s.mark_selected_row_range(0, 0, 0);
    s.overlay_style_on_selected("fg=nonsense");
    EXPECT_EQ(s.grid().cell(0, 0).fg, colour::default_colour) << "a bad style changes nothing";
    t.feed("\rx");
    EXPECT_FALSE(s.grid().cell(0, 0).flags & cell_flags::selected) << "writing clears the mark";
}

}  // namespace
}  // namespace zenk::core
