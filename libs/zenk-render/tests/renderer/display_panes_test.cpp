/*
 * Checks the labels laid over a window's panes, from the colour lookup to the final escape
 * sequences. Test sessions go through display_pane_specs for the styled runs and the areas that
 * blank them again, and through the render functions for the bytes. Some tests compare those bytes
 * exactly; others feed them to an emulated screen and read back text and colours. What is expected
 * depends on the pane's size: large digits, a small text label, or nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render_test_support.hpp"
#include "zenk/render/renderer/display_panes.hpp"
#include "zenk/render/renderer/format_expander.hpp"
#include "zenk/render/renderer/pane_screen.hpp"

namespace zenk::render::display_panes {
namespace {

using testing::DrawnScreen;
using testing::PaneRect;
using testing::session_with_panes;
using testing::session_scope;
using testing::set_option;

const std::string kRed = "\x1b[41m", kBlue = "\x1b[44m";

// ESC[row;colH, ESC[0m, the SGR sequence and the text of one run.
std::string run(std::uint32_t row, std::uint32_t column, std::string_view sgr, std::string_view text) {
    // Terminal positions count from 1 and the parameters from 0, so run(9, 37, ...) begins with
    // ESC[10;38H.
    return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H\x1b[0m" + std::string(sgr) +
           std::string(text);
}

// A session whose only pane has the given index (and the same id).
core::Session single_pane(std::uint16_t cols, std::uint16_t rows, std::uint32_t index) {
    // The pane gets rows - 1 rows, which leaves the last row for the status line: 80 x 24 gives a
    // pane of 80 x 23.
    core::Session session = session_with_panes(cols, rows, {{0, 0, cols, static_cast<std::uint16_t>(rows - 1)}});
    core::Pane& pane = session.window_mut().panes[0];
    pane.index = index;
    pane.id = proto::PaneId{index};
    // active_pane holds a pane index, so it has to change along with the pane's own index.
    session.window_mut().active_pane = index;
    return session;
}

TEST(DisplayPanesColour, BackgroundOfTheColour) {
    struct Case {
        std::string_view value;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"red", "\x1b[41m"},         {"brightred", "\x1b[101m"},       {"colour236", "\x1b[48;5;236m"},
        {"#010203", "\x1b[48;2;1;2;3m"}, {"default", "\x1b[49m"},       {"none", ""},
        {"no colour", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(display_panes_colour(c.value), c.expected) << c.value;
}

TEST(DisplayPanesOverlay, LargeLabelWithSizeReference) {
    // One pane of 80 x 23 above the status line: a large 0 in the middle and
    // the size at the top right, in the active pane's colour.
    const core::Session session = single_pane(80, 24, 0);
    const core::options::OptionStore options;
    const std::string bytes = render_display_panes_overlay(session, options);
    // A large digit takes six columns and five rows, so in integer division the 0 starts at column
    // 80/2 - 6/2 = 37 and row 23/2 - 5/2 = 9. Its solid rows are one run of five blanks, its
    // hollow rows two single blanks. The literals are split after \x1b because a hex escape would
    // otherwise swallow the 7 or 8 that follows.
    EXPECT_EQ(bytes, "\x1b" "7\x1b[?25l" + run(9, 37, kRed, "     ") + run(10, 37, kRed, " ") + run(10, 41, kRed, " ") +
                         run(11, 37, kRed, " ") + run(11, 41, kRed, " ") + run(12, 37, kRed, " ") +
                         run(12, 41, kRed, " ") + run(13, 37, kRed, "     ") + run(0, 75, kRed, "80x23") +
                         "\x1b[0m\x1b" "8");

    const DrawnScreen screen(bytes, 80, 24);
    EXPECT_EQ(screen.row(0).substr(75), "80x23");
    std::vector<std::string> digit;
    // The digit consists of coloured blanks, so its shape can be read from the backgrounds only,
    // not from the text.
    for (std::uint32_t y = 9; y < 14; ++y) {
        std::string row;
        for (std::uint32_t x = 37; x < 42; ++x) row += screen.cell(x, y).bg == core::colour::red ? '#' : '.';
        digit.push_back(row);
    }
    EXPECT_EQ(digit, (std::vector<std::string>{"#####", "#...#", "#...#", "#...#", "#####"}));
    EXPECT_EQ(screen.cell(36, 9).bg, core::colour::default_colour);

    const std::vector<DisplayPaneTarget> targets = display_pane_targets(session, options);
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(targets[0], (DisplayPaneTarget{"0", "s", 0, 0, "=s:0.%0"}));
    EXPECT_EQ(display_panes_label_count(session, options), 1u);
}

TEST(DisplayPanesOverlay, SmallLabelWithLetterReference) {
    // Pane 12, four rows high: "12 c" centred on its middle row.
    const core::Session session = single_pane(20, 5, 12);
    const core::options::OptionStore options;
    const std::string bytes = render_display_panes_overlay(session, options);
    // The four characters start at column 20/2 - 4/2 = 8 on row 4/2 = 2. Letters begin with a for
    // index 10, so 12 gets c.
    EXPECT_EQ(bytes, "\x1b" "7\x1b[?25l" + run(2, 8, kRed, "12 c") + "\x1b[0m\x1b" "8");
    const DrawnScreen screen(bytes, 20, 5);
    EXPECT_EQ(screen.row(2), "        12 c        ");
    // Column 10 is the blank between 12 and c; it is coloured because the label is a single run.
    EXPECT_EQ(screen.cell(10, 2).bg, core::colour::red);
}

TEST(DisplayPanesSpecs, SmallLabels) {
    struct Case {
        const char* why;
        std::uint16_t width, height;
        std::uint32_t index;
        std::vector<DisplayPaneRun> runs;
    };
    // A label starts at width/2 - length/2, each half rounded down: 9 in ten columns goes to 5 - 0
    // = 5, and 34 y to 5 - 2 = 3. Two large digits need 12 columns, so a width of 11 falls back to
    // the small label.
    const std::vector<Case> cases = {
        {"the letter when it fits", 4, 4, 12, {{"12 c", kRed, 0, 2}}},
        {"the index alone when it does not", 3, 4, 12, {{"12", kRed, 0, 2}}},
        {"no letter below 10", 10, 4, 9, {{"9", kRed, 5, 2}}},
        {"y is the last letter", 10, 4, 34, {{"34 y", kRed, 3, 2}}},
        {"none past it", 10, 4, 35, {{"35", kRed, 4, 2}}},
        {"too narrow for six columns a digit", 11, 8, 12, {{"12 c", kRed, 3, 4}}},
        {"no room for the index", 1, 4, 12, {}},
    };
    for (const Case& c : cases) {
        const core::Session session = single_pane(c.width, static_cast<std::uint16_t>(c.height + 1), c.index);
        const std::vector<DisplayPaneSpec> specs = display_pane_specs(session, {});
        // No expected runs means that the pane gets no spec at all; the continue also keeps
        // c.runs[0] below from reading an empty vector.
        if (c.runs.empty()) {
            EXPECT_TRUE(specs.empty()) << c.why;
            continue;
        }
        ASSERT_EQ(specs.size(), 1u) << c.why;
        EXPECT_EQ(specs[0].runs, c.runs) << c.why;
        ASSERT_EQ(specs[0].clear_areas.size(), 1u) << c.why;
        EXPECT_EQ(specs[0].clear_areas[0].length, c.runs[0].text.size()) << c.why;
    }
}

TEST(DisplayPanesSpecs, LargeLabelWithLetterAndSize) {
    const core::Session session = single_pane(40, 11, 12);
    const std::vector<DisplayPaneSpec> specs = display_pane_specs(session, {});
    ASSERT_EQ(specs.size(), 1u);
    const DrawnScreen screen(render_display_panes_overlay(session, {}), 40, 11);
    EXPECT_EQ(screen.row(0).substr(35), "40x10");
    EXPECT_EQ(screen.row(8).substr(24, 1), "c") << "the letter under the digits";
    std::vector<std::string> digits;
    for (std::uint32_t y = 3; y < 8; ++y) {
        std::string row;
        // Two digits of six columns start at 40/2 - 12/2 = 14; the last of the twelve is a gap, so
        // the shapes end at column 24.
        for (std::uint32_t x = 14; x < 25; ++x) row += screen.cell(x, y).bg == core::colour::red ? '#' : '.';
        digits.push_back(row);
    }
    EXPECT_EQ(digits, (std::vector<std::string>{"....#.#####", "....#.....#", "....#.#####", "....#.#....",
                                                "....#.#####"}));
    // Every run is cleared again.
    std::size_t cleared = 0;
    // Runs and clear areas pair up by position. at() throws if an area is absent, and the count
    // afterwards catches surplus areas.
    for (std::size_t i = 0; i < specs[0].runs.size(); ++i) {
        const DisplayPaneRun& r = specs[0].runs[i];
        EXPECT_EQ(specs[0].clear_areas.at(i), (ClearArea{static_cast<std::uint16_t>(r.text.size()), r.column, r.row}));
        ++cleared;
    }
    EXPECT_EQ(cleared, specs[0].clear_areas.size());
}

TEST(DisplayPanesSpecs, ColoursAndTargetsOfEveryPane) {
    core::Session session = session_with_panes(30, 5, {{0, 0, 14, 4}, {15, 0, 15, 4}}, 1);
    core::options::OptionStore options;
    // This option colours the panes that are not active, so pane 0 turns green while pane 1 keeps
    // red.
    set_option(options, session_scope("s"), "display-panes-colour", "green");
    const std::vector<DisplayPaneSpec> specs = display_pane_specs(session, options);
    ASSERT_EQ(specs.size(), 2u);
    EXPECT_EQ(specs[0].runs, (std::vector<DisplayPaneRun>{{"0", "\x1b[42m", 7, 2}}));
    EXPECT_EQ(specs[1].runs, (std::vector<DisplayPaneRun>{{"1", kRed, 22, 2}})) << "the active pane";
    EXPECT_EQ(specs[1].target, "=s:0.%1");

    // Only this flag changes here, not the pane's stored rectangle; the label still moves to 30/2
    // = 15, the middle of the full width.
    session.window_mut().zoomed = true;
    const std::vector<DisplayPaneTarget> zoomed = display_pane_targets(session, options);
    ASSERT_EQ(zoomed.size(), 1u) << "a zoomed window labels its active pane alone";
    EXPECT_EQ(zoomed[0], (DisplayPaneTarget{"1", "s", 0, 1, "=s:0.%1"}));
    EXPECT_EQ(display_pane_specs(session, options)[0].runs,
              (std::vector<DisplayPaneRun>{{"1", kRed, 15, 2}}))
        << "over the whole pane area";
}

TEST(DisplayPanesClear, BlanksTheLabelsThenTheBase) {
    const core::Session session = single_pane(20, 5, 12);
    const core::options::OptionStore options;
    const std::string clear = render_display_panes_clear_with_base(session, options, "BASE");
    // The four blanks match the length of 12 c at the same position, drawn after a reset so that
    // the red background goes too. The cursor that the overlay hid is shown again, and the base
    // follows last.
    EXPECT_EQ(clear, "\x1b" "7\x1b[0m\x1b[3;9H    \x1b[0m\x1b[?25h\x1b" "8BASE");

    const std::string overlay = render_display_panes_overlay(session, options);
    const DrawnScreen screen(overlay + render_display_panes_clear_with_base(session, options, ""), 20, 5);
    EXPECT_EQ(screen.row(2), std::string(20, ' '));
    EXPECT_EQ(screen.cell(10, 2).bg, core::colour::default_colour);

    const PlainFormatExpander expander;
    // The shorter call builds its base itself, from an attached count of 0 and neither prompt nor
    // pane title.
    EXPECT_EQ(render_display_panes_clear(session, options, expander),
              render_display_panes_clear_with_base(
                  session, options,
                  render_with_attached_count_prompt_and_pane_title(session, options, 0, std::nullopt, std::nullopt,
                                                                   expander)));

    const core::Session unlabelled = single_pane(1, 5, 12);
    EXPECT_EQ(render_display_panes_clear_with_base(unlabelled, options, "BASE"), "") << "no labels, no base either";
    EXPECT_EQ(render_display_panes_overlay(unlabelled, options), "");
    EXPECT_EQ(display_panes_label_count(unlabelled, options), 0u);
}

}  // namespace
}  // namespace zenk::render::display_panes
