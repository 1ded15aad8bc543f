/*
 * Checks how text with #[...] directives is laid out on a line of a given width and turned into
 * bytes. format_draw_line sorts the characters into buckets by alignment and list state, trims
 * what does not fit and places the rest as cells; the tests read those back as text, styles and
 * column ranges. render_formatted_line then writes the cells at a position, which is compared byte
 * by byte or on an emulated screen. Widths are in terminal columns, so a wide character counts two
 * and a combining mark none.
 */
#include <gtest/gtest.h>

#include "render_test_support.hpp"
#include "zenk/core/utf8/utf8_config.hpp"
#include "zenk/render/renderer/format_draw.hpp"

namespace zenk::render {
namespace {

using core::Style;
using K = core::StyleRange::Kind;

const core::Utf8Config& utf8() { return core::Utf8Config::defaults(); }

FormattedLine draw(std::string_view text, std::size_t width, const Style& base = {}) {
    return format_draw_line(text, base, width, utf8());
}

std::string drawn(std::string_view text, std::size_t width) { return draw(text, width).text(); }

// The style of the character drawn at a column.
const Style& style_at(const FormattedLine& line, std::size_t column) { return line.cells.at(column).cell.style; }

TEST(FormatDraw, EscapesAndDirectives) {
    // Before a [, each pair of # draws one, and an odd one left over opens a directive, so
    // ###[fg=red] draws a single # and then applies red. The expected text fills six columns,
    // which can be more than six bytes, as with the combining mark.
    const struct {
        const char* why;
        const char* text;
        const char* out;
    } cases[] = {
        {"plain text fills the width", "abc", "abc   "},
        {"two # before [ draw #[", "##[x]", "#[x]  "},
        {"three # before a directive draw one", "###[fg=red]x", "#x    "},
        {"four # draw two and a [", "####[x", "##[x  "},
        {"a # at the very end", "a#", "a#    "},
        {"## draws one #, ### two", "##|###", "#|##  "},
        {"# before another character stays", "#a", "#a    "},
        {"an unclosed directive ends the line", "ab#[fg=red", "ab    "},
        {"a bad directive is skipped", "a#[fg=nonsense]b", "ab    "},
        {"ignore shows later directives literally", "a#[ignore]#[noignore]", "a#[noi"},
        {"an escaped [ draws nothing once ignore is in effect", "#[ignore]a##[b", "ab    "},
        {"control characters are dropped", "a\tb\x1b" "c\xc2\x85" "d", "abcd  "},
        {"a combining mark joins its character", "e\xcc\x81x", "e\xcc\x81x    "},
        {"a zero-width character with nothing before it is dropped", "\xcc\x81x", "x     "},
        {"text before any directive goes left, whatever the base alignment", "x", "x     "},
        {"a ] inside #{} does not close a directive", "#[fg=#{x]}]y", "y     "},
    };
    for (const auto& c : cases) EXPECT_EQ(drawn(c.text, 6), c.out) << c.why;

    // The ignored directive keeps its colours literal: nothing was applied.
    const FormattedLine ignored = draw("#[ignore]#[fg=red]x", 12);
    EXPECT_EQ(ignored.text(), "#[fg=red]x  ");
    EXPECT_EQ(style_at(ignored, 9).fg, core::colour::default_colour);

    Style right_aligned;
    right_aligned.align = core::StyleAlign::Right;
    EXPECT_EQ(draw("x", 3, right_aligned).text(), "x  ");
}

TEST(FormatDraw, DefaultColoursArePushedAndPopped) {
    // push-default in the same directive as fg=red pushes what was in effect before it.
    FormattedLine line = draw("#[fg=red,push-default]a#[default]b", 2);
    EXPECT_EQ(style_at(line, 0).fg, core::colour::red);
    EXPECT_EQ(style_at(line, 1).fg, core::colour::default_colour);

    // push-default makes the red in effect the colour that default returns to, so c is red; after
    // pop-default the same directive gives d the base colour.
    line = draw("#[fg=red]#[push-default]a#[fg=blue]b#[default]c#[pop-default]#[default]d", 4);
    EXPECT_EQ(style_at(line, 1).fg, core::colour::blue);
    EXPECT_EQ(style_at(line, 2).fg, core::colour::red);
    EXPECT_EQ(style_at(line, 3).fg, core::colour::default_colour);

    // set-default makes the pushed colours the base that pop-default returns to.
    line = draw("#[bg=green]#[set-default]#[bg=red]#[pop-default]#[default]a", 1);
    EXPECT_EQ(style_at(line, 0).bg, core::colour::green);
}

TEST(FormatDraw, AlignmentAndTrimmingWithoutAList) {
    const char* three = "#[align=left]abcd#[align=centre]efgh#[align=right]ijkl";
    // Left and right hold four columns each. Width 10 leaves two for the centre, its middle fg;
    // width 6 leaves two for the right text, its last two, kl.
    const struct {
        std::size_t width;
        const char* out;
    } cases[] = {
        {16, "abcd  efgh  ijkl"},
        {10, "abcdfgijkl"},  // the centre loses columns from both ends first
        {8, "abcdijkl"},
        {6, "abcdkl"},  // then the right text from its start
        {3, "abc"},     // then the left text from its end
    };
    for (const auto& c : cases) EXPECT_EQ(drawn(three, c.width), c.out) << c.width;
    EXPECT_EQ(drawn("#[align=left]L#[align=centre]C#[align=right]R", 9), "L   C   R");
    // The absolute centre is measured on the whole line, whatever stands to the left: xy starts at
    // (8 - 2) / 2 = 3.
    EXPECT_EQ(drawn("#[noalign]a#[align=absolute-centre]xy", 8), "a  xy   ");
}

TEST(FormatDraw, WideCharacters) {
    // The literal is split before b, which would otherwise be read as part of the hex escape.
    EXPECT_EQ(drawn("a\xe4\xb8\xad" "b", 5), "a\xe4\xb8\xad" "b ");
    // A wide character cut by a bucket's window is left out and the rest closes up.
    EXPECT_EQ(drawn("#[align=right]\xe4\xb8\xad\xe6\x96\x87", 3), "\xe6\x96\x87 ");
    // No room for the second column of a wide character at the end of the line.
    EXPECT_EQ(drawn("abc\xe4\xb8\xad", 4), "abc ");
    // A later bucket over half of a wide character empties the other half.
    const std::string three_wide = "#[align=left]\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad#[align=absolute-centre]x";
    // The x goes to (6 - 1) / 2 = 2, the first half of the second wide character, whose other half
    // at column 3 turns blank.
    EXPECT_EQ(drawn(three_wide, 6), "\xe4\xb8\xadx \xe4\xb8\xad");
    // One column more moves x to column 3, the second half, so this time column 2 is emptied. The
    // third character keeps its head at 4 and its continuation at 5.
    const FormattedLine line = draw(three_wide, 7);
    EXPECT_EQ(line.text(), "\xe4\xb8\xad x\xe4\xb8\xad ");
    EXPECT_EQ(line.cells[2].kind, CanvasCell::Kind::Empty);
    EXPECT_EQ(line.cells[5].kind, CanvasCell::Kind::Continuation);
    EXPECT_EQ(line.cells[5].head, 4u);

    // Drawn, the row keeps its width: the emptied column is a blank.
    std::string bytes;
    render_formatted_line(bytes, 0, 0, line);
    // The row is filled with dots first, so a column the line failed to paint would show one; the
    // last dot lies past the seven columns and has to stay.
    const testing::DrawnScreen screen("........\r\n" + bytes, 8, 2);
    EXPECT_EQ(screen.row(0), "\xe4\xb8\xad x\xe4\xb8\xad .");
}

TEST(FormatDraw, ListsScrollToTheirFocusWithMarkers) {
    // The text is still inside the list after aaaa, so a case can append further items straight to
    // it.
    const std::string list = "#[list=on align=left]#[list=left-marker]<#[list=right-marker]>#[list=on]aaaa";
    // At width 8 the L and R leave six columns for a list of ten. Two markers take one each, so
    // the four around the focus show, abbc; with one marker five show, as in aaaab> or <bcccc.
    const struct {
        const char* why;
        std::string text;
        std::size_t width;
        const char* out;
    } cases[] = {
        {"a list that fits is drawn whole", "L" + list + "bbcccc#[nolist align=right]R", 12, "LaaaabbccccR"},
        {"the focus is kept visible with both markers", "L" + list + "#[list=focus]bb#[list=on]cccc#[nolist align=right]R",
         8, "L<abbc>R"},
        {"without a focus a left list shows its start", "L" + list + "bbcccc#[nolist align=right]R", 8, "Laaaab>R"},
        {"a focus at the end hides only the start", "L" + list + "bbcc#[list=focus]cc#[list=on]#[nolist align=right]R",
         8, "L<bcccc"
         "R"},
        {"text after the list follows it", "#[list=on align=left]abc#[nolist]Z", 6, "abcZ  "},
        {"a list trimmed away lets the after-list text follow the left text",
         "ab#[list=on align=left]cde#[nolist]XY", 4, "abXY"},
        {"the same on the right", "#[align=right]r#[list=on align=right]cde#[nolist]XY", 3, "rXY"},
        {"a centred list", "#[list=on align=centre]abc", 7, "  abc  "},
        {"a right list with after-list text", "#[list=on align=right]abc#[nolist]Z", 6, "  abcZ"},
        {"an absolute-centre list", "#[list=on align=absolute-centre]abc", 8, "  abc   "},
    };
    for (const auto& c : cases) EXPECT_EQ(drawn(c.text, c.width), c.out) << c.why;
}

TEST(FormatDraw, RangesMarkColumns) {
    const FormattedLine line =
        draw("#[range=window|1]ab#[range=window|2]cd#[norange]e#[range=user|x]f#[range=user|y]g"
             "#[range=pane|%3]\xe4\xb8\xad#[range=control|4]h#[range=left]i#[range=right]j",
             14);
    // First and last columns are both inclusive, so the wide character covers 7 to 8, and e at
    // column 4 belongs to no range. The neighbouring user ranges x and y are expected as one,
    // columns 5 to 6.
    const std::vector<FormatRange> expected{
        {K::Window, 1, 0, 1, 0}, {K::Window, 2, 2, 3, 0}, {K::User, 0, 5, 6, 0},
        {K::Pane, 3, 7, 8, 0},   {K::Control, 4, 9, 9, 0}, {K::Left, 0, 10, 10, 0},
        {K::Right, 0, 11, 11, 0},
    };
    EXPECT_EQ(line.ranges, expected);
    EXPECT_TRUE(draw("#[range=left]abc", 0).ranges.empty());
}

TEST(FormatDraw, BytesAtAPosition) {
    std::string out;
    // The column comes before the row: 2 and 4 become ESC[5;3H. The b and the blank after it share
    // a style and so a run.
    render_formatted_line(out, 2, 4, draw("#[fg=red]a#[default]b", 3));
    EXPECT_EQ(out, "\x1b" "7\x1b[0m\x1b[5;3H\x1b[31ma\x1b[0m\x1b[0mb \x1b[0m\x1b" "8");

    // The fill colour colours blank columns and default backgrounds alike.
    out.clear();
    render_formatted_line(out, 0, 0, draw("#[fill=red]ab", 4));
    EXPECT_EQ(out, "\x1b" "7\x1b[0m\x1b[1;1H\x1b[41mab  \x1b[0m\x1b" "8");

    out.clear();
    render_formatted_line(out, 0, 0, draw("abc", 0));
    EXPECT_EQ(out, "");

    out.clear();
    // The step to positions counted from 1 stops at 65535 instead of going past it.
    render_formatted_line(out, 65535, 65535, draw("a", 1));
    EXPECT_EQ(out, "\x1b" "7\x1b[0m\x1b[65535;65535H\x1b[0ma\x1b[0m\x1b" "8");
}

TEST(FormatDraw, DrawnLineOnTheEmulator) {
    Style base;
    base.bg = core::colour::green;
    std::string bytes = "\x1b[2;1H";  // the cursor is restored here afterwards
    render_formatted_line(bytes, 1, 0, draw("#[bold]x\xe4\xb8\xad#[align=right fg=blue]R", 7, base));
    const testing::DrawnScreen screen(bytes, 9, 2);
    // The line starts at column 1 and covers seven columns, so columns 0 and 8 stay untouched.
    EXPECT_EQ(screen.row(0), " x\xe4\xb8\xad   R ");
    EXPECT_EQ(screen.cell(1, 0).attributes, core::attr::bright);
    EXPECT_EQ(screen.cell(1, 0).bg, core::colour::green);
    EXPECT_EQ(screen.cell(4, 0).bg, core::colour::green);  // blank columns in the base style
    EXPECT_EQ(screen.cell(4, 0).attributes, 0);
    EXPECT_EQ(screen.cell(7, 0).fg, core::colour::blue);
    EXPECT_EQ(screen.cell(8, 0).bg, core::colour::default_colour);  // past the line
    EXPECT_EQ(screen.cursor_x(), 0u);
    EXPECT_EQ(screen.cursor_y(), 1u);
}

TEST(FormatDraw, TrimLeadingSpaceKeepsWideCharactersWhole) {
    const FormattedLine line = draw(" #[range=left]\xe4\xb8\xad" "a", 4);
    const FormattedLine trimmed = line.trim_leading_ascii_space();
    // Dropping the space moves everything one column left, so the head index of the continuation
    // cell and the ends of the range must shift with the cells.
    EXPECT_EQ(trimmed.width, 3u);
    EXPECT_EQ(trimmed.text(), "\xe4\xb8\xad" "a");
    ASSERT_EQ(trimmed.cells.size(), 3u);
    EXPECT_EQ(trimmed.cells[1].kind, CanvasCell::Kind::Continuation);
    EXPECT_EQ(trimmed.cells[1].head, 0u);
    EXPECT_EQ(trimmed.ranges, (std::vector<FormatRange>{{K::Left, 0, 0, 2, 0}}));
    // Only a lone ASCII space goes.
    EXPECT_EQ(draw("ab", 3).trim_leading_ascii_space().text(), "ab ");
    // An empty line has no first cell to inspect, and its width must stay 0.
    EXPECT_EQ(draw("", 0).trim_leading_ascii_space().width, 0u);
}

TEST(FormatDraw, ContentWidthCountsEveryBucket) {
    EXPECT_EQ(format_draw_content_width("#[align=left]ab#[align=right]\xe4\xb8\xad", {}, utf8()), 4u);
    // The marker counts too: 1 for <, 3 for abc and 2 for de.
    EXPECT_EQ(format_draw_content_width("#[list=on]#[list=left-marker]<#[list=on]abc#[nolist]de", {}, utf8()), 6u);
    EXPECT_EQ(format_draw_content_width("#[fg=red]", {}, utf8()), 0u);
}

}  // namespace
}  // namespace zenk::render
