/*
 * Renders whole frames for sessions of one to four panes and checks borders, status line, pane
 * contents and cursor together. FrameFixture keeps a session, its options and one emulated screen
 * per pane; a test feeds text to the screens and then calls frame(), which gathers pointers to all
 * of it into one request. The result is compared as bytes or fed to an emulator of the client's
 * size that must show the same cells.
 */
#include <gtest/gtest.h>

#include <random>

#include "render_test_support.hpp"
#include "zenk/core/screen/screen.hpp"
#include "zenk/render/renderer/full_frame.hpp"

namespace zenk::render {
namespace {

using testing::DrawnScreen;
using testing::PaneRect;
using testing::server_scope;
using testing::session_with_panes;
using testing::set_option;

// Owns what a request points to, so the fixture has to outlive the render call. screens[i] belongs
// to panes[i]: both are built from rects in the same order.
struct FrameFixture {
    core::Session session;
    core::options::OptionStore options;
    OuterTerminal outer;
    PlainFormatExpander expander{0};
    std::vector<core::TerminalScreen> screens;

    FrameFixture(std::uint16_t cols, std::uint16_t rows, const std::vector<PaneRect>& rects, std::uint32_t active)
        : session(session_with_panes(cols, rows, rects, active)) {
        for (const PaneRect& r : rects) screens.emplace_back(r.width, r.height, 0);
        set_option(options, testing::session_scope("s"), "status-left", "[L]");
        set_option(options, testing::session_scope("s"), "status-right", "R");
        set_option(options, testing::window_scope("s", 0), "window-status-current-format", "#I*");
        set_option(options, testing::session_scope("s"), "status-style", "bg=green,fg=black");
    }

    std::string frame(std::optional<RenderedPrompt> prompt = std::nullopt) {
        FullFrameRequest request;
        request.outer_terminal = &outer;
        request.session = &session;
        request.options = &options;
        request.expander = &expander;
        request.attached = 1;
        request.prompt = std::move(prompt);
        for (std::size_t i = 0; i < screens.size(); ++i) {
            request.panes.push_back({&session.window().panes[i], &screens[i].screen(), std::nullopt});
        }
        return render_full_frame(request);
    }
};

TEST(FullFrame, ReferenceLayoutBytes) {
    // The active pane is the upper right one. Its borders are column 5 down to the junction at row
    // 2, and row 2 from column 6 on; column 5 beside the lower pane stays uncoloured.
    FrameFixture f(12, 5, {{0, 0, 5, 4}, {6, 0, 6, 2}, {6, 3, 6, 1}}, 1);
    f.screens[0].feed("ab\r\n\x1b[31mcd");
    f.screens[1].feed("xy\x1b[1mz");
    f.screens[2].feed("q");
    // The status line fills 12 columns: 3 for [L], 2 for 0*, 6 blanks and 1 for R. The final
    // cursor position is the active pane's column 6 plus its own 3, sent as column 10.
    const std::string expected =
        // borders: the active pane's part of the lines in green
        "\x1b" "7\x1b[0m"
        "\x1b[1;6H\x1b[32m\xe2\x94\x82\x1b[2;6H\xe2\x94\x82\x1b[3;6H\xe2\x94\x9c"
        "\x1b[4;6H\x1b[0m\x1b[0m\xe2\x94\x82"
        "\x1b[3;7H\x1b[0m\x1b[32m\xe2\x94\x80\x1b[3;8H\xe2\x94\x80\x1b[3;9H\xe2\x94\x80\x1b[3;10H\xe2\x94\x80"
        "\x1b[3;11H\xe2\x94\x80\x1b[3;12H\xe2\x94\x80\x1b[0m\x1b" "8"
        // status line
        "\x1b" "7\x1b[0m\x1b[5;1H\x1b[0;30;42m[L]\x1b[0m\x1b[0;30;42m0*\x1b[0m\x1b[0;30;42m      \x1b[0m"
        "\x1b[0;30;42mR\x1b[0m\x1b" "8"
        // panes in order
        "\x1b" "7\x1b[0m\x1b[1;1Hab   \x1b[2;1H\x1b[31mcd\x1b[39m   \x1b[3;1H     \x1b[4;1H     \x1b[0m\x1b" "8"
        "\x1b" "7\x1b[0m\x1b[1;7Hxy\x1b[1mz\x1b[0m   \x1b[2;7H      \x1b[0m\x1b" "8"
        "\x1b" "7\x1b[0m\x1b[4;7Hq     \x1b[0m\x1b" "8"
        // the active pane's cursor, shown
        "\x1b[1;10H\x1b[?25h";
    EXPECT_EQ(f.frame(), expected);
}

// Fed to an emulator, a frame shows every pane's own rows in its rectangle.
TEST(FullFrame, EmulatorShowsEveryPaneScreen) {
    // The fixed seed gives the same text on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    const std::vector<std::vector<PaneRect>> layouts = {
        {{0, 0, 30, 9}},
        {{0, 0, 14, 9}, {15, 0, 15, 9}},
        {{0, 0, 14, 9}, {15, 0, 15, 4}, {15, 5, 15, 4}},
        {{0, 0, 14, 4}, {15, 0, 15, 4}, {0, 5, 14, 4}, {15, 5, 15, 4}},
    };
    // The words mix colours, wide characters, line breaks, tabs, cursor moves and erasing, so the
    // grids can hold unwritten and overwritten cells too.
    const std::vector<std::string> words = {"alpha ", "\x1b[32mgreen\x1b[0m ", "\xe4\xb8\xad\xe6\x96\x87", "\r\n",
                                            "\x1b[7mrev\x1b[27m", "tab\there", "\x1b[2;3H", "\x1b[K"};
    for (std::size_t l = 0; l < layouts.size(); ++l) {
        FrameFixture f(30, 10, layouts[l], static_cast<std::uint32_t>(l % layouts[l].size()));
        for (auto& screen : f.screens) {
            for (int i = 0; i < 30; ++i) screen.feed(words[rng() % words.size()]);
        }
        const std::string frame = f.frame();
        core::TerminalScreen client(30, 10, 0);
        client.feed(frame);
        for (std::size_t p = 0; p < layouts[l].size(); ++p) {
            const PaneRect& r = layouts[l][p];
            for (std::uint16_t y = 0; y < r.height; ++y) {
                for (std::uint16_t x = 0; x < r.width; ++x) {
                    const core::GridCell want = f.screens[p].screen().grid().cell(y, x);
                    // grid().cell takes the row first; adding the pane's offset maps its cell to
                    // the client's.
                    const core::GridCell got = client.screen().grid().cell(y + r.y, x + r.x);
                    ASSERT_EQ(got.text(), want.text())
                        << "layout " << l << " pane " << p << " at " << x << "," << y;
                    ASSERT_EQ(got.fg, want.fg);
                    ASSERT_EQ(got.bg, want.bg);
                    ASSERT_EQ(got.attributes, want.attributes);
                }
            }
        }
        const core::Pane& active = *f.session.window().active();
        const auto& active_screen = f.screens[active.index].screen();
        // The cursor may stand beyond the last column, so it is held to width - 1; in a pane of 15
        // columns at column 15 it goes no further than 29.
        EXPECT_EQ(client.screen().cursor_x(), active.x + std::min<std::uint32_t>(active_screen.cursor_x(), active.width - 1));
        EXPECT_EQ(client.screen().cursor_y(), active.y + active_screen.cursor_y());
    }
}

// The command prompt with "ab" typed.
RenderedPrompt typed_ab() {
    RenderedPrompt prompt;
    prompt.prompt = ":";
    prompt.input = "ab";
    // The cursor counts within the input alone; after the one-column prompt it appears at column
    // 3.
    prompt.cursor = 2;
    return prompt;
}

TEST(FullFrame, OpenPromptLeavesTheCursorAtThePrompt) {
    FrameFixture f(20, 4, {{0, 0, 20, 3}}, 0);
    DrawnScreen drawn(f.frame(typed_ab()), 20, 4);
    EXPECT_EQ(drawn.row(3).substr(0, 3), ":ab");
    EXPECT_EQ(drawn.cursor_y(), 3u);
    EXPECT_EQ(drawn.cursor_x(), 3u);
}

// Without a status line an open prompt is drawn over the panes' last row,
// as the status line would show it, with the cursor in it; without the
// prompt the frame shows the pane's row there.
TEST(FullFrame, WithoutAStatusLineAnOpenPromptTakesTheLastRow) {
    FrameFixture f(20, 4, {{0, 0, 20, 4}}, 0);
    set_option(f.options, testing::session_scope("s"), "status", "off");
    f.screens[0].feed("top\x1b[4;1Hbottom");
    DrawnScreen drawn(f.frame(typed_ab()), 20, 4);
    EXPECT_EQ(drawn.row(0).substr(0, 3), "top");
    // The blanks must reach the end of the row, or the tail of bottom would show after the prompt.
    EXPECT_EQ(drawn.row(3), ":ab" + std::string(17, ' '));
    EXPECT_EQ(drawn.cursor_y(), 3u);
    EXPECT_EQ(drawn.cursor_x(), 3u);
    DrawnScreen without(f.frame(), 20, 4);
    EXPECT_EQ(without.row(3).substr(0, 6), "bottom");
}

}  // namespace
}  // namespace zenk::render
