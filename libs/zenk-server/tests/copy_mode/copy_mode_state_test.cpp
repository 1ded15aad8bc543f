// The copy-mode state: what the transcript, the renderer and formats read of
// it, its coordinates, and how a refresh and a resize change it.
#include <gtest/gtest.h>

#include <memory>

#include "copy_mode/copy_lines.hpp"
#include "copy_mode_test_support.hpp"
#include "session_names.hpp"
#include "format_runtime/copy_mode_summary.hpp"
#include "state/server_state.hpp"

namespace zenk::server {
namespace {

using copy_mode_test::CopyModeHarness;
using copy_mode_test::fed_screen;
using copy_mode_test::numbered_lines;

// Rows count from the top of the rendered view, not from the oldest line of the history.
bool cell_selected(const core::Screen& screen, std::uint32_t row, std::uint32_t x) {
    return (screen.grid().cell(row, x).flags & core::cell_flags::selected) != 0;
}

std::string shown_row(const core::Screen& screen, std::uint32_t row) {
    return screen.capture_transcript({row, row, false, false}, {});
}

TEST(CopyModeState, TranscriptRendererAndFormatsReadTheEngine) {
    ServerState state;
    const auto work = session_names::name("work");
    ASSERT_TRUE(state.sessions.create_session_with_base_index(work, {20, 4}, 0));
    const auto pane = *state.sessions.session(work)->active_pane_id();
    auto transcript = make_shared_pane_transcript(100, 20, 4);
    state.pane_transcripts[work][pane] = transcript;
    const auto feed = [&](std::string_view bytes) {
        transcript->with([&](PaneTranscript& t) {
            t.terminal.feed(bytes);
            return 0;
        });
    };
    feed(numbered_lines(6) + "\r\nfoo bar");

    // The engine gets a copy of the screen, and the transcript and this test share that one
    // engine. Commands run on it here are therefore what the queries on the state see below.
    auto engine = transcript->with([](PaneTranscript& t) {
        auto copy = std::make_shared<CopyModeEngine>(t.terminal.screen().copy(), proto::PaneTarget{}, false,
                                                     CopyModeCommandContext{}, false, true);
        t.set_copy_mode_state(PaneCopyMode{copy, false});
        return copy;
    });
    feed("\r\nlater output");  // the copy does not follow the pane
    const std::vector<std::string> no_words;
    ASSERT_TRUE(engine->execute_command("search-forward-text", std::vector<std::string>{"line"}, {}));
    // history-bottom leaves the cursor behind the last character, so start-of-line has to come
    // before begin-selection to anchor the selection at column 0. next-word-end then puts the
    // cursor on column 2, the last letter of foo, and that cell is marked too.
    for (const char* command : {"history-bottom", "start-of-line", "begin-selection", "next-word-end"}) {
        ASSERT_TRUE(engine->execute_command(command, no_words, {})) << command;
    }

    auto shown = state.pane_copy_mode_render_screen(work, pane);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown_row(*shown, 3), "foo bar\n");
    for (std::uint32_t x = 0; x < 6; ++x) EXPECT_EQ(cell_selected(*shown, 3, x), x < 3) << x;
    EXPECT_FALSE(cell_selected(*shown, 2, 0)) << "search matches are not marked";

    auto summary = state.pane_copy_mode_summary(work, pane);
    ASSERT_TRUE(summary);
    const std::vector<std::pair<std::string_view, std::string>> formats{
        {"scroll_position", "0"},       {"selection_present", "1"}, {"selection_active", "1"},
        {"selection_mode", "char"},     {"copy_cursor_x", "2"},     {"copy_cursor_y", "6"},
        {"copy_cursor_word", "foo"},    {"copy_cursor_line", "foo bar"},
        {"pane_search_string", "line"}, {"search_count", "6"},      {"search_match", "line"},
        {"search_count_partial", "0"},  {"search_timed_out", "0"},  {"selection_start_x", "0"},
    };
    for (const auto& [name, value] : formats) EXPECT_EQ(copy_mode_variable(*summary, name), value) << name;

    // The pane itself shows "later output" on its last row by now, so getting "foo bar" for row 3
    // proves that the copy was read.
    CaptureOptions mode_screen;
    mode_screen.use_mode_screen = true;
    mode_screen.start = 3;
    mode_screen.end = 3;
    EXPECT_EQ(state.capture_transcript({work, 0, 0}, mode_screen).value(), "foo bar\n");
}

TEST(CopyModeState, CoordinatesOfALongHistory) {
    CopyModeHarness copy(fed_screen(80, 24, numbered_lines(1024)));
    const CopyModeData& d = copy.data();
    EXPECT_EQ(d.history(), 1000u);
    EXPECT_EQ(d.bottom(), 1000u);
    EXPECT_EQ(copy.engine.summary().scroll_position, 0u);
    EXPECT_EQ(copy.cursor(), (CopyPosition{1023, 9}));
    copy.ok("history-top");
    EXPECT_EQ(copy.engine.summary().scroll_position, 1000u);
    EXPECT_EQ(copy.cursor(), (CopyPosition{0, 0}));
    EXPECT_NE(copy.engine.summary().top_line_time, 0) << "the top line lies in the history";
    copy.ok("history-bottom");
    EXPECT_EQ(copy.cursor(), (CopyPosition{1023, 9}));
    EXPECT_EQ(copy.engine.summary().top_line_time, 0);
}

TEST(CopyModeState, WithoutHistoryTheCursorIsThePanes) {
    CopyModeHarness copy(fed_screen(20, 5, "abc\r\nde"));
    // Two lines on five rows leave no history, and the cursor is where the output ended, after
    // "de".
    EXPECT_EQ(copy.data().top_line, 0u);
    EXPECT_EQ(copy.cursor(), (CopyPosition{1, 2}));
    EXPECT_EQ(copy.data().bottom(), 0u);
}

TEST(CopyModeState, LineTextsOwnersAndTrimming) {
    // A wide character at columns 4 and 5; a line that wraps with spaces at
    // its end; a line of spaces.
    const core::Screen screen = fed_screen(10, 4, "abcd\xE4\xB8\xAD" "ef\r\n12345678  zz\r\n          ");
    const CopyLine wide = copy_line(screen, 0);
    // Column 5 is the second half of the wide character, so it leads back to column 4, where the
    // character starts; a column outside the line gives 0.
    EXPECT_EQ(wide.owning_or_zero(5), 4u);
    EXPECT_EQ(wide.owning_or_zero(40), 0u);
    // Both ends are inclusive, and a range that touches only half of the wide character still
    // yields all of it.
    EXPECT_EQ(extract_line_range(10, wide, 5, 5, false), "\xE4\xB8\xAD");
    EXPECT_EQ(extract_line_range(10, wide, 3, 4, false), "d\xE4\xB8\xAD");
    EXPECT_EQ(full_line_text(10, wide), "abcd\xE4\xB8\xAD" "ef");
    // The two spaces fill columns 8 and 9 before the wrap, so they are text in the middle of a
    // longer line and not its end.
    EXPECT_EQ(full_line_text(10, copy_line(screen, 1)), "12345678  ") << "a wrapped line keeps its spaces";
    EXPECT_EQ(full_line_text(10, copy_line(screen, 2)), "zz");
    EXPECT_EQ(full_line_text(10, copy_line(screen, 3)), "");
}

TEST(CopyModeState, UpwardSelectionIsMarkedAndSummarisedFromTheCursor) {
    CopyModeHarness copy(fed_screen(20, 5, "first line\r\nsecond line\r\nthird"));
    copy.place(2, 3);
    copy.ok("begin-selection");
    copy.ok("cursor-up");
    copy.ok("cursor-up");
    const CopyModeSummary summary = copy.engine.summary();
    // The start stays at the anchor and the end follows the cursor, so the end may lie above the
    // start; the two are not sorted.
    EXPECT_EQ(summary.selection_start, (CopyPosition{2, 3}));
    EXPECT_EQ(summary.selection_end, (CopyPosition{0, 3}));
    const core::Screen shown = copy.engine.render_screen();
    EXPECT_FALSE(cell_selected(shown, 0, 2));
    EXPECT_TRUE(cell_selected(shown, 0, 3));
    EXPECT_TRUE(cell_selected(shown, 1, 0));
    EXPECT_TRUE(cell_selected(shown, 2, 3));
    EXPECT_FALSE(cell_selected(shown, 2, 4));
}

TEST(CopyModeState, RefreshTakesTheNewScreenAndFindsTheMatchesAgain) {
    CopyModeHarness copy(fed_screen(20, 4, "abc a.c"));
    copy.ok("begin-selection");
    // Taken as plain text, the pattern matches only "a.c" itself.
    copy.ok("search-forward-text", {"a.c"});
    EXPECT_EQ(copy.engine.summary().search_count, 1u);
    copy.engine.refresh_from_screen(fed_screen(20, 4, numbered_lines(8) + "\r\nabc a.c xyz"));
    const CopyModeData& d = copy.data();
    EXPECT_FALSE(d.has_selection());
    EXPECT_EQ(d.top_line, d.bottom());
    EXPECT_EQ(copy.cursor(), (CopyPosition{d.history() + 3, 11}));
    // The pattern looks like a regular expression, so it is searched as one now.
    EXPECT_EQ(copy.engine.summary().search_count, 2u);
    // The current match keeps its place among the matches found again.
    EXPECT_EQ(copy.engine.summary().search_match, "abc");
    copy.ok("search-again");
    EXPECT_EQ(copy.engine.summary().search_match, "a.c");
    EXPECT_EQ(copy.cursor().line, d.history() + 3);
}

TEST(CopyModeState, ResizeKeepsTheCursorOnTheCopy) {
    // Lines that wrap at 10 columns join again at 40, so the copy loses lines.
    std::string text;
    for (int n = 0; n < 30; ++n) text += "abcdefghijklmnopqrstuvwxy" + std::string(n + 1 < 30 ? "\r\n" : "");
    CopyModeHarness copy(fed_screen(10, 5, text));
    // At 10 columns each line of 25 letters takes rows of 10, 10 and 5. The j ends the first row
    // and the k starts the second.
    copy.ok("search-forward-text", {"jk"});
    EXPECT_EQ(copy.engine.summary().search_count, 0u) << "a match never spans two lines";
    copy.ok("history-bottom");
    copy.ok("begin-selection");
    copy.ok("end-of-line");
    const std::uint64_t lines_before = copy.data().line_count();

    copy.engine.resize(40, 5);
    // The reference stays bound to the engine's data, so the checks after the next resize read the
    // new state through it. The 30 lines took 90 rows and now take one each, so the old cursor
    // line is gone and the last line takes its place.
    const CopyModeData& d = copy.data();
    EXPECT_LT(d.line_count(), lines_before);
    EXPECT_EQ(d.cursor_line, d.last_line());
    EXPECT_EQ(d.cursor_x, 9u) << "the column still has a character";
    EXPECT_FALSE(d.has_selection());
    EXPECT_LE(d.top_line, d.bottom());
    EXPECT_EQ(copy.engine.summary().search_count, 30u);

    // Counted from 0, j is letter 9 and k letter 10, both in the second row of six, letters 6 to
    // 11. The last column is now 5, which is where the cursor ends.
    copy.engine.resize(6, 5);
    EXPECT_EQ(d.cursor_x, 5u) << "within the narrower width";
    EXPECT_EQ(copy.engine.summary().search_count, 30u) << "j and k share a line again";
}

}  // namespace
}  // namespace zenk::server
