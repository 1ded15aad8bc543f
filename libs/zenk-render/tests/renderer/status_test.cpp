/*
 * Checks the status line from its options to the bytes sent: which row it takes, how the left
 * text, window list and right text share the width, and how messages and prompts replace it. Most
 * tests build a session, set options on the fixture's store and look at a `FormattedLine`, which
 * holds text, mouse ranges and styled cells before encoding. Those that care about the terminal go
 * on to `render_status_bar`, either replaying its bytes or comparing them exactly. The last tests
 * cover the helpers for styled runs and alert texts on their own.
 */
#include <gtest/gtest.h>

#include "render_test_support.hpp"
#include "zenk/render/renderer/status.hpp"

namespace zenk::render {
namespace {

using testing::session_scope;
using testing::set_option;
using testing::window_scope;
using K = core::StyleRange::Kind;

// Session "s" with one window per name at indexes 0, 1, ... (window ids
// equal to the indexes), `current` the current window.
core::Session session_with_windows(const std::vector<std::string>& names, std::uint32_t current,
                                   std::uint16_t cols = 40, std::uint16_t rows = 5) {
    // The session is created with window 0 already in it, so the loop that inserts windows starts
    // at 1. Names are set once all the windows exist, and the current window is selected last, as
    // its index must be present by then.
    core::Session s = core::Session::new_with_initial_window(testing::sname("s"), TerminalSize{cols, rows}, 0,
                                                             proto::PaneId{0}, proto::WindowId{0});
    for (std::uint32_t i = 1; i < names.size(); ++i)
        EXPECT_TRUE(s.insert_window_with_initial_pane_with_id(i, TerminalSize{cols, rows}, s.allocate_pane_id()));
    for (std::uint32_t i = 0; i < names.size(); ++i) s.window_at_mut(i)->name = names[i];
    EXPECT_TRUE(s.select_window(current));
    return s;
}

// Each test gets a fresh option store, so options set in one do not reach another. The right text
// is fixed to one column, which keeps the expected widths easy to count, and the clock is fixed so
// that time formats give the same text on every run.
class StatusLine : public ::testing::Test {
protected:
    StatusLine() {
        set_option(options, session_scope("s"), "status-right", "R");
    }

    // Builds the line at `width` columns, whatever the session's own size, so a test can try
    // several widths on one session.
    FormattedLine line(const core::Session& s, std::size_t width, std::optional<std::string_view> title = {}) {
        return status_bar_line_with_pane_title(s, options, width, 1, title, expander);
    }

    core::options::OptionStore options;
    const PlainFormatExpander expander{994000000};  // July 2001
};

TEST_F(StatusLine, Geometry) {
    const core::Session s = session_with_windows({"a"}, 0, 80, 24);
    // In order: the status row, the client's columns and rows, the rows left to panes, and the
    // first pane row. With the line at the bottom panes keep row 0; at the top they start at row
    // 1.
    EXPECT_EQ(StatusGeometry::for_session(s, options), (StatusGeometry{23, 80, 24, 23, 0}));
    set_option(options, session_scope("s"), "status-position", "top");
    EXPECT_EQ(StatusGeometry::for_session(s, options), (StatusGeometry{0, 80, 24, 23, 1}));
    set_option(options, session_scope("s"), "status", "2");  // still a single line
    EXPECT_EQ(StatusGeometry::for_session(s, options), (StatusGeometry{0, 80, 24, 23, 1}));
    set_option(options, session_scope("s"), "status", "off");
    EXPECT_EQ(StatusGeometry::for_session(s, options), (StatusGeometry{std::nullopt, 80, 24, 24, 0}));

    set_option(options, session_scope("s"), "status", "on");
    // A client without columns has no status row even with the option on. The panes then keep all
    // 24 rows and start at row 0, although the position is still "top".
    const core::Session empty = session_with_windows({"a"}, 0, 0, 24);
    EXPECT_EQ(StatusGeometry::for_session(empty, options), (StatusGeometry{std::nullopt, 0, 24, 24, 0}));
    EXPECT_EQ(render_status_bar(empty, options, StatusGeometry::for_session(empty, options), 1, std::nullopt,
                                std::nullopt, expander),
              "");
}

TEST_F(StatusLine, DefaultLineTextRangesAndColours) {
    const core::Session s = session_with_windows({"bash", "vim"}, 0);
    const FormattedLine l = line(s, 40);
    const std::string expected = "[s] 0:bash  1:vim " + std::string(21, ' ') + "R";
    EXPECT_EQ(l.text(), expected);
    // Range ends are inclusive. "[s] " covers columns 0 to 3 and "0:bash " 4 to 10, its trailing
    // blank included; the separator in column 11 belongs to no range. "1:vim " follows at 12 to
    // 17, and the right text is the single column 39.
    EXPECT_EQ(l.ranges, (std::vector<FormatRange>{
                            {K::Left, 0, 0, 3, 0}, {K::Window, 0, 4, 10, 0}, {K::Window, 1, 12, 17, 0},
                            {K::Right, 0, 39, 39, 0}}));

    const StatusGeometry geometry = StatusGeometry::for_session(s, options);
    const std::string bytes = render_status_bar(s, options, geometry, 1, std::nullopt, std::nullopt, expander);
    const testing::DrawnScreen screen(bytes, 40, 5);
    EXPECT_EQ(screen.row(4), expected);
    // One column from each part: left text, a window, the separator, the empty stretch and the
    // right text. The base colours must reach them all, blanks included.
    for (std::uint32_t x : {0u, 5u, 11u, 25u, 39u}) {
        EXPECT_EQ(screen.cell(x, 4).bg, core::colour::green) << x;
        EXPECT_EQ(screen.cell(x, 4).fg, core::colour::black) << x;
    }
    EXPECT_EQ(screen.row(3), std::string(40, ' '));
    EXPECT_EQ(screen.cursor_y(), 0u);  // the cursor is put back
}

TEST_F(StatusLine, LengthsCutBothSides) {
    const core::Session s = session_with_windows({"a"}, 0);
    set_option(options, session_scope("s"), "status-left", "abcdefghijklmnop");
    set_option(options, session_scope("s"), "status-right", "xyz");
    // The left text stops at its default length of 10. Then come four columns for the window and
    // three for the right text, which leaves 23 blanks out of 40.
    EXPECT_EQ(line(s, 40).text(), "abcdefghij0:a " + std::string(23, ' ') + "xyz");
    // The right text takes at most the columns the left text left free.
    EXPECT_EQ(line(s, 12).text(), "abcdefghijxy");
    // A length may carry a plus sign: "+3" counts as 3. A length of 0 drops the right text
    // altogether.
    set_option(options, session_scope("s"), "status-left-length", "+3");
    set_option(options, session_scope("s"), "status-right-length", "0");
    EXPECT_EQ(line(s, 10).text(), "abc0:a    ");
}

// Style directives take no columns of the lengths: a styled left text is
// cut where its drawn text reaches the length, with its style.
TEST_F(StatusLine, StyledTextIsCutByTheColumnsItDraws) {
    const core::Session s = session_with_windows({"a"}, 0);
    set_option(options, session_scope("s"), "status-left", "#[fg=red]ab##cd#[fg=blue]efghijklmnop");
    set_option(options, session_scope("s"), "status-right", "#[bold]xyz");
    const FormattedLine l = line(s, 40);
    // "##" draws one "#" and counts as one column, so "ab#cd" is five and "efghi" completes the
    // ten. Cutting the raw template at ten characters would end just inside "ab".
    EXPECT_EQ(l.text(), "ab#cdefghi0:a " + std::string(23, ' ') + "xyz");
    const testing::DrawnScreen screen(
        render_status_bar(s, options, StatusGeometry::for_session(s, options), 1, std::nullopt, std::nullopt,
                          expander),
        40, 5);
    EXPECT_EQ(screen.cell(0, 4).fg, core::colour::red);
    // Column 9 is the "i", the last one kept; its blue shows that the second directive took effect
    // before the cut.
    EXPECT_EQ(screen.cell(9, 4).fg, core::colour::blue);
}

TEST_F(StatusLine, TemplatesExpandWithTimeTitleAndCleaning) {
    core::Session s = session_with_windows({"a\tb"}, 0);
    set_option(options, session_scope("s"), "status-left", "%Y ");
    set_option(options, session_scope("s"), "status-right", "<#{pane_title}>");
    // The year comes from the fixture's clock, and its mid-year date makes it the same in every
    // time zone. The tab in the window name and the bell in the title each become one space, so
    // neither can move the cursor or ring when drawn.
    EXPECT_EQ(line(s, 20, "ti\x07tle").text(), "2001 0:a b  <ti tle>");
}

TEST_F(StatusLine, JustificationOfTheWindowList) {
    const core::Session s = session_with_windows({"a"}, 0);
    set_option(options, session_scope("s"), "status-left", "");
    set_option(options, session_scope("s"), "status-right", "");
    set_option(options, session_scope("s"), "status-justify", "centre");
    // The list "0:a " is four columns wide and leaves six of the ten free: three go before it when
    // centred, all six when it is set to the right.
    EXPECT_EQ(line(s, 10).text(), "   0:a    ");
    set_option(options, session_scope("s"), "status-justify", "right");
    EXPECT_EQ(line(s, 10).text(), "      0:a ");
    set_option(options, session_scope("s"), "status-justify", "absolute-centre");
    EXPECT_EQ(line(s, 10).text(), "   0:a    ");
}

TEST_F(StatusLine, ManyWindowsScrollToKeepTheCurrentOneVisible) {
    const core::Session s = session_with_windows(std::vector<std::string>(10, "w"), 7);
    set_option(options, session_scope("s"), "status-left", "");
    set_option(options, session_scope("s"), "status-right", "");
    const FormattedLine l = line(s, 20);
    // Each window takes five columns with its separator, so window 7 fills columns 35 to 38 of the
    // whole list. The 20 columns shown are centred on it and start at 27, which cuts window 5 down
    // to its "w".
    EXPECT_EQ(l.text(), "w  6:w  7:w  8:w  9:");
    // Ranges are in columns of the drawn line, after scrolling: 35 to 38 less the 27 scrolled off
    // is 8 to 11. Unshifted ranges would send a click to the wrong window.
    EXPECT_NE(std::find(l.ranges.begin(), l.ranges.end(), FormatRange{K::Window, 7, 8, 11, 0}), l.ranges.end());
}

TEST_F(StatusLine, WindowStyles) {
    core::Session s = session_with_windows({"a", "b", "c", "d"}, 0);
    // The last window and the alerts are written straight into the session, so the styles can be
    // tested without producing real activity.
    s.last_window = 3;
    s.winlink_alerts[1] = core::kAlertBell | core::kAlertActivity;
    s.winlink_alerts[2] = core::kAlertSilence;
    set_option(options, session_scope("s"), "status-left", "");
    set_option(options, session_scope("s"), "status-right", "");
    set_option(options, window_scope("s", 0), "window-status-current-style", "fg=red");
    set_option(options, window_scope("s", 2), "window-status-activity-style", "underscore");
    set_option(options, window_scope("s", 3), "window-status-last-style", "italics");
    const FormattedLine l = line(s, 20);
    EXPECT_EQ(l.text(), "0:a  1:b  2:c  3:d  ");
    // Window n starts at column 5n and column 5n + 4 is a separator. `at` throws if the line turns
    // out shorter than expected.
    const auto style_at = [&](std::size_t x) { return l.cells.at(x).cell.style; };
    EXPECT_EQ(style_at(0).fg, core::colour::red);
    // The current window's style names only a foreground, so the background still comes from the
    // status style.
    EXPECT_EQ(style_at(0).bg, core::colour::green);
    EXPECT_EQ(style_at(5).attributes, core::attr::reverse);     // bell wins over activity
    EXPECT_EQ(style_at(10).attributes, core::attr::underscore);  // silence takes the activity style
    EXPECT_EQ(style_at(15).attributes, core::attr::italics);
    EXPECT_EQ(style_at(4).fg, core::colour::black);  // the separator in the base style
}

TEST_F(StatusLine, StatusColoursOverrideTheStyle) {
    const core::Session s = session_with_windows({"a"}, 0);
    set_option(options, session_scope("s"), "status-fg", "red");
    set_option(options, session_scope("s"), "status-bg", "default");
    // "red" replaces the foreground, while "default" for the background counts as not set and
    // leaves the green of the status style.
    const core::Style style = resolved_status_style(options, s);
    EXPECT_EQ(style.fg, core::colour::red);
    EXPECT_EQ(style.bg, core::colour::green);
}

TEST_F(StatusLine, MessageLine) {
    const core::Session s = session_with_windows({"a"}, 0, 20, 3);
    const FormattedLine l = format_status_message_line(s, options, 20, "hi\tthere", false, expander);
    EXPECT_EQ(l.text(), "hi there            ");
    EXPECT_EQ(l.cells[0].cell.style.bg, core::colour::yellow);
    // The padding after the message counts as drawn cells, so the message's colours reach the end
    // of the row.
    EXPECT_EQ(l.cells[19].kind, CanvasCell::Kind::Drawn);
    EXPECT_EQ(l.blank_style.bg, core::colour::yellow);

    // Directives in the expanded message format are expanded once more.
    set_option(options, session_scope("s"), "message-format", "#{message}");
    // The first expansion puts the message in place of its name, which leaves
    // "#[fg=colour#{window_index}]Z". The second turns the index into 0, and only then is the
    // directive a valid colour.
    const FormattedLine again =
        format_status_message_line(s, options, 20, "#[fg=colour#{window_index}]Z", false, expander);
    EXPECT_EQ(again.text(), "Z                   ");
    EXPECT_EQ(again.cells[0].cell.style.fg, core::colour::palette(0));
}

TEST_F(StatusLine, PromptLayout) {
    const core::Session s = session_with_windows({"a"}, 0);
    // The prompt's cursor counts characters of the input, while the expected one is a column of
    // the line. With width 10 and a two-column prompt, eight columns remain; a cursor after the
    // 16th letter needs one of them, so the last seven letters show and the cursor stands in
    // column 9. For wide characters, one column of prompt and four characters of two give column 9
    // as well.
    const struct {
        const char* why;
        std::size_t width;
        RenderedPrompt prompt;
        const char* text;
        std::size_t cursor;
    } cases[] = {
        {"short input", 20, {"(cmd) ", "abc", 3, false}, "(cmd) abc           ", 9},
        {"the start moves right to keep the cursor in view", 10, {": ", "abcdefghijklmnop", 16, false},
         ": jklmnop ", 9},
        {"a cursor near the start keeps the start", 10, {": ", "abcdefghijklmnop", 3, false}, ": abcdefg ", 5},
        {"a cursor past the input is at its end", 10, {": ", "ab", 99, false}, ": ab      ", 4},
        {"wide characters", 10, {":", "\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad", 5, false},
         ":\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad\xe4\xb8\xad ", 9},
        {"a prompt as wide as the line shows no input", 10, {"0123456789AB", "xyz", 1, false}, "0123456789", 9},
        {"control characters show as spaces", 10, {">\n", "a\tb", 3, false}, "> a b     ", 5},
    };
    for (const auto& c : cases) {
        const PromptStatusLayout layout = prompt_status_layout(s, options, c.width, c.prompt);
        std::string text;
        // The layout is a list of styled runs; joined in order they give the whole line, padding
        // included.
        for (const StatusRun& run : layout.runs) text += run.text;
        EXPECT_EQ(text, c.text) << c.why;
        EXPECT_EQ(layout.runs.size(), 1u) << c.why;  // one style: the runs merge
        EXPECT_EQ(layout.cursor_column, c.cursor) << c.why;
    }
}

TEST_F(StatusLine, PromptBytesAndRanges) {
    const core::Session s = session_with_windows({"a"}, 0, 20, 24);
    const StatusGeometry geometry = StatusGeometry::for_session(s, options);
    const std::optional<RenderedPrompt> prompt = RenderedPrompt{"(cmd) ", "abc", 3, false};
    // The saved cursor is restored first and the move to the prompt's cursor comes last; the other
    // way round the restore would undo it. Column 9 of the layout is sent as 10, and row 23 as 24.
    EXPECT_EQ(render_status_bar(s, options, geometry, 1, prompt, std::nullopt, expander),
              "\x1b" "7\x1b[0m\x1b[24;1H\x1b[0;30;43m(cmd) abc           \x1b[0m\x1b" "8\x1b[24;10H");
    // A prompt covers the whole line with one range, so no window can be hit by the mouse while it
    // is open.
    EXPECT_EQ(status_line_layout(s, options, 1, prompt, expander), (std::vector<FormatRange>{{K::Left, 0, 0, 19, 0}}));

    // message-command-style for a command prompt.
    const std::optional<RenderedPrompt> command = RenderedPrompt{":", "", 0, true};
    EXPECT_EQ(render_status_bar(s, options, geometry, 1, command, std::nullopt, expander),
              "\x1b" "7\x1b[0m\x1b[24;1H\x1b[0;33;40m:" + std::string(19, ' ') + "\x1b[0m\x1b" "8\x1b[24;2H");

    EXPECT_EQ(status_line_layout(s, options, 1, std::nullopt, expander),
              line(s, 20).ranges);
    // Without a status row there are no ranges, even with a prompt open.
    set_option(options, session_scope("s"), "status", "off");
    EXPECT_TRUE(status_line_layout(s, options, 1, prompt, expander).empty());
}

TEST(StatusRuns, MergeCleanAndDraw) {
    core::Style red;
    red.fg = core::colour::red;
    std::vector<StatusRun> runs;
    // A qualified name looks only for namespaces and types before "::", so the local vector `runs`
    // does not hide the namespace `runs`.
    runs::push_status_run(runs, "ab", red);
    // An empty text is dropped whatever its style. Kept, it would stand between the two red pieces
    // and stop them from merging.
    runs::push_status_run(runs, "", core::Style{});
    runs::push_status_run(runs, "c\x1b", red);
    runs::push_status_run(runs, "d", core::Style{});
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].text, "abc ");
    // Row 2 is sent as 3. Each run starts with its own style sequence, and a reset comes before
    // the cursor is restored, so no colour leaks into what is drawn next.
    EXPECT_EQ(runs::render_status_runs(2, runs), "\x1b" "7\x1b[0m\x1b[3;1H\x1b[31mabc \x1b[0m\x1b[0md\x1b[0m\x1b" "8");
    EXPECT_EQ(runs::render_status_runs(2, {}), "");
    // Cleaning works on characters, not bytes: the two bytes C2 9F are one control character and
    // become one space, while the two bytes of "é" are kept.
    EXPECT_EQ(runs::sanitize_status_text("a\x7f" "b\xc2\x9f" "c\xc3\xa9\n"), "a b c\xc3\xa9 ");
}

TEST(StatusAlerts, WindowAlertText) {
    // The marks follow the window index in a fixed order: activity "#", bell "!", silence "~". The
    // order in which the flags are combined does not matter.
    EXPECT_EQ(window_alert_text(3, core::kAlertBell | core::kAlertActivity | core::kAlertSilence), "3#!~");
    EXPECT_EQ(window_alert_text(2, core::kAlertBell), "2!");
    EXPECT_EQ(window_alert_text(12, core::kAlertSilence), "12~");
    EXPECT_EQ(window_alert_text(1, 0), "");
}

}  // namespace
}  // namespace zenk::render
