#include <gtest/gtest.h>

#include <random>

#include "render_test_support.hpp"
#include "zenk/core/screen/screen.hpp"
#include "zenk/render/renderer/pane_delta.hpp"
#include "zenk/render/renderer/pane_screen.hpp"

namespace zenk::render {
namespace {

using testing::PaneRect;
using testing::server_scope;
using testing::session_with_panes;
using testing::set_option;

struct DeltaFixture {
    core::Session session;
    core::options::OptionStore options;
    core::TerminalScreen pane;

    DeltaFixture(std::uint16_t cols, std::uint16_t rows, PaneRect rect)
        : session(session_with_panes(cols, rows, {rect})), pane(rect.width, rect.height, 50) {}

    const core::Pane& placement() const { return session.window().panes[0]; }
    PaneRenderSnapshot snap() const { return *PaneRenderSnapshot::capture(session, options, placement(), pane.screen()); }
};

TEST(PaneDelta, OneChangedRowIsRepaintedBetweenSaveAndRestore) {
    DeltaFixture f(30, 12, {10, 0, 8, 6});
    set_option(f.options, testing::session_scope("s"), "status-position", "top");
    f.pane.feed("0\r\n1\r\n2\r\n3");
    const PaneRenderSnapshot before = f.snap();
    EXPECT_EQ(before.top, 1);
    f.pane.feed("\x1b[4;1HX");
    const auto delta = before.diff_to(f.snap());
    ASSERT_TRUE(delta);
    EXPECT_EQ(delta->bytes, "\x1b" "7\x1b[5;11H\x1b[0mX       \x1b[0m\x1b" "8");
    EXPECT_FALSE(delta->cursor_style_changed);

    // Only a cursor move: just the position.
    const PaneRenderSnapshot moved_from = f.snap();
    f.pane.feed("\x1b[2;3H");
    EXPECT_EQ(moved_from.diff_to(f.snap())->bytes, "\x1b[3;13H");
}

TEST(PaneDelta, NothingVisibleAndCursorStyleChanges) {
    DeltaFixture f(20, 6, {0, 0, 20, 5});
    const PaneRenderSnapshot first = f.snap();
    const auto same = first.diff_to(f.snap());
    ASSERT_TRUE(same);
    EXPECT_EQ(same->bytes, "");
    EXPECT_FALSE(same->cursor_style_changed);

    f.pane.feed("\x1b[5 q");
    const auto styled = first.diff_to(f.snap());
    EXPECT_EQ(styled->bytes, "");
    EXPECT_TRUE(styled->cursor_style_changed);
    EXPECT_EQ(styled->cursor_style, 5u);
}

TEST(PaneDelta, MissingRowsAreBlankAndGeometryChangesGiveNoDelta) {
    DeltaFixture f(20, 6, {0, 0, 4, 3});
    f.pane.feed("ab\r\ncd\r\nef");
    const PaneRenderSnapshot full = f.snap();
    PaneRenderSnapshot shorter = full;
    shorter.lines.resize(1);
    EXPECT_EQ(full.diff_to(shorter)->bytes, "\x1b" "7\x1b[2;1H\x1b[0m    \x1b[3;1H\x1b[0m    \x1b[0m\x1b" "8");

    PaneRenderSnapshot wider = full;
    wider.width += 1;
    EXPECT_FALSE(full.diff_to(wider));
    PaneRenderSnapshot moved = full;
    moved.x += 1;
    EXPECT_FALSE(full.diff_to(moved));
}

TEST(PaneDelta, PaneWithoutVisibleRowsHasNoSnapshot) {
    DeltaFixture f(20, 6, {0, 5, 4, 3});  // status at the bottom: rows 0..4 only
    EXPECT_FALSE(PaneRenderSnapshot::capture(f.session, f.options, f.placement(), f.pane.screen()));
}

// What a client terminal shows, compared cell by cell through capture.
std::string client_picture(const core::TerminalScreen& client) {
    core::CaptureRange range;
    range.start = 0;
    range.end = static_cast<std::int64_t>(client.screen().grid().height()) - 1;
    return client.screen().capture_transcript(
               range, core::RenderOptions{core::RenderOptions::kEscapeSequences |
                                          core::RenderOptions::kKeepTrailing}) +
           "@" + std::to_string(client.screen().cursor_x()) + "," + std::to_string(client.screen().cursor_y());
}

std::string random_output(std::mt19937& rng) {
    static const std::vector<std::string> pieces = {
        "hello",    "x",          "\r\n",        "\x1b[31m",     "\x1b[0m",   "\x1b[1;44m", "\x1b[K",
        "\x1b[2J",  "\x1b[H",     "\x1b[3;5H",   "\x1b[2A",      "\x1b[L",    "\x1b[M",     "\xe4\xb8\xad",
        "wide\xe6\x96\x87", "\t", "\x1b[7m",     "\x1b[4:3m",    "\x1b[38;2;1;2;3m", "\x1b[5@", "\x1b[P",
        "\x1b[?1049h", "\x1b[?1049l", "0123456789abcdefghij", "\b", "\x1b[1S", "\x1b[1T", "e\xcc\x81",
    };
    std::string out;
    std::uniform_int_distribution<std::size_t> count(1, 6), pick(0, pieces.size() - 1);
    for (std::size_t i = count(rng); i > 0; --i) out += pieces[pick(rng)];
    return out;
}

// After any output, the previous screen plus the delta is what a full
// redraw of the pane shows.
TEST(PaneDelta, RandomOutputDeltasMatchFullRedraws) {
    std::mt19937 rng(20261214);
    for (int round = 0; round < 20; ++round) {
        DeltaFixture f(40, 12, {3, 1, 17, 8});
        const core::Pane& pane = f.placement();
        core::TerminalScreen client(40, 12, 0);
        PaneRenderSnapshot shown = f.snap();
        client.feed(render_pane_screen(f.session, f.options, pane, f.pane.screen()) +
                    render_pane_cursor(f.session, f.options, pane, f.pane.screen()));
        for (int step = 0; step < 40; ++step) {
            const std::string output = random_output(rng);
            f.pane.feed(output);
            PaneRenderSnapshot next = f.snap();
            const auto delta = shown.diff_to(next);
            ASSERT_TRUE(delta);
            client.feed(delta->bytes);
            shown = std::move(next);

            core::TerminalScreen redrawn(40, 12, 0);
            redrawn.feed(render_pane_screen(f.session, f.options, pane, f.pane.screen()) +
                         render_pane_cursor(f.session, f.options, pane, f.pane.screen()));
            ASSERT_EQ(client_picture(client), client_picture(redrawn)) << "round " << round << " step " << step;
        }
    }
}

// A snapshot that draws again only the rows whose revision moved on is the
// snapshot a whole capture makes, whatever the output did in between
// (scrolls, erases, wide characters, the alternate screen, a window style).
TEST(PaneDelta, SnapshotsOfTheChangedRowsMatchWholeCaptures) {
    const struct {
        const char* window_style;
        const char* why;
    } cases[] = {
        {nullptr, "plain"},
        {"bg=blue", "under a window style"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        std::mt19937 rng(20261216);
        for (int round = 0; round < 10; ++round) {
            DeltaFixture f(40, 12, {3, 1, 17, 8});
            if (c.window_style) {
                set_option(f.options, testing::window_scope("s", 0), "window-active-style", c.window_style);
            }
            PaneRenderSnapshot kept = f.snap();
            std::uint64_t drawn = f.pane.screen().revision();
            bool alternate = f.pane.screen().alternate_active();
            for (int step = 0; step < 40; ++step) {
                f.pane.feed(random_output(rng));
                const core::Screen& screen = f.pane.screen();
                std::vector<std::uint32_t> rows;
                for (std::uint32_t y = 0; y < screen.grid().height(); ++y) {
                    const bool changed = screen.grid().row_revision(y) > drawn;
                    if (changed || screen.alternate_active() != alternate) rows.push_back(y);
                }
                auto partial =
                    PaneRenderSnapshot::capture_rows(f.session, f.options, f.placement(), screen, kept, rows);
                ASSERT_TRUE(partial);
                const PaneRenderSnapshot whole = f.snap();
                ASSERT_EQ(partial->lines, whole.lines) << "round " << round << " step " << step;
                EXPECT_EQ(partial->cursor, whole.cursor);
                EXPECT_EQ(partial->modes, whole.modes);
                EXPECT_EQ(partial->diff_to(whole)->bytes, "");
                kept = std::move(*partial);
                drawn = screen.revision();
                alternate = screen.alternate_active();
            }
        }
    }
}

}  // namespace
}  // namespace zenk::render
