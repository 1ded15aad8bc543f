// Transcript queries of the server state: capture-pane's choices, visible
// lines, screen copies and what copy mode shows.
#include <gtest/gtest.h>

#include "state/server_state.hpp"
#include "session_names.hpp"

namespace zenk::server {
namespace {

using proto::PaneId;

using session_names::name;

// Copy mode as the transcript sees it: a screen of its own.
struct FakeCopyMode final : CopyModeState {
    // The screen has no cheaper way in than a terminal: it starts blank, then takes a copy of what
    // a terminal shows after the text. It has three rows against the pane's four, so a capture
    // shows by its line feeds which screen it came from.
    explicit FakeCopyMode(std::string_view text) : screen(20, 3, 0) {
        core::TerminalScreen terminal(20, 3, 0);
        terminal.feed(text);
        screen = terminal.screen().copy();
    }
    core::Screen render_screen() const override { return screen.copy(); }
    CopyModeSummary summary() const override {
        CopyModeSummary summary;
        // An arbitrary value for the tests to recognise in the summary that the state hands back.
        summary.cursor_line = 7;
        return summary;
    }
    void resize(std::uint16_t, std::uint16_t) override {}
    // Counted so that a test can see that a change of character widths reached this copy.
    void set_utf8_config(core::Utf8Config) override { ++utf8_updates; }

    core::Screen screen;
    int utf8_updates = 0;
};

// One session with one pane of 20 by 4 cells, and a transcript of the same size put into the state
// by hand, with no process behind it.
struct TranscriptState : ::testing::Test {
    ServerState state;
    PaneTranscriptHandle transcript;
    PaneId pane;
    proto::PaneTarget target{name("work"), 0, 0};

    void SetUp() override {
        ASSERT_TRUE(state.sessions.create_session_with_base_index(name("work"), {20, 4}, 0));
        pane = *state.sessions.session(name("work"))->active_pane_id();
        transcript = make_shared_pane_transcript(100, 20, 4);
        // The state and the fixture share this handle, so what feed writes is what the state's
        // queries read.
        state.pane_transcripts[name("work")][pane] = transcript;
    }

    // Goes through with(), as every access to the transcript here does; the 0 is just something
    // for the callback to return.
    void feed(std::string_view bytes) {
        transcript->with([&](PaneTranscript& t) {
            t.terminal.feed(bytes);
            return 0;
        });
    }
    // Hands back the shared copy so that a test can look at it after the transcript has taken it.
    std::shared_ptr<FakeCopyMode> enter_copy_mode(std::string_view text) {
        auto copy = std::make_shared<FakeCopyMode>(text);
        transcript->with([&](PaneTranscript& t) {
            t.set_copy_mode_state(PaneCopyMode{copy, false});
            return 0;
        });
        return copy;
    }
};

TEST_F(TranscriptState, CaptureChoosesHeldBackInputThenCopyModeThenAlternateThenScreen) {
    // The text ends inside an escape sequence. The terminal holds back "\x1b[3" until the rest
    // arrives, so those bytes appear as pending input and not on the screen.
    feed("shown\r\nsecond\x1b[3");

    struct Case {
        const char* what;
        CaptureOptions options;
        std::string expected;
    };
    CaptureOptions plain;
    CaptureOptions pending;
    pending.pending_input = true;
    pending.alternate = true;  // ignored: held-back input wins
    CaptureOptions escaped = pending;
    // Writes the escape byte as the four characters \033, so the result can be printed.
    escaped.escape_pending = true;
    CaptureOptions mode_screen;
    mode_screen.use_mode_screen = true;
    CaptureOptions first_line;
    // Start and end both name row 0, and both ends count, so exactly one line comes back.
    first_line.start = 0;
    first_line.end = 0;
    for (const auto& c : std::vector<Case>{{"screen", plain, "shown\nsecond\n\n\n"},
                                           {"pending bytes", pending, "\x1b[3"},
                                           {"escaped pending bytes", escaped, "\\033[3"},
                                           {"no copy mode: the screen", mode_screen, "shown\nsecond\n\n\n"},
                                           {"one line", first_line, "shown\n"}}) {
        auto captured = state.capture_transcript(target, c.options);
        ASSERT_TRUE(captured) << c.what;
        EXPECT_EQ(*captured, c.expected) << c.what;
    }

    enter_copy_mode("copied");
    // Three line feeds for the three rows of the copy. The plain capture below still reads the
    // pane's own four rows, as copy mode is used only when asked for.
    EXPECT_EQ(state.capture_transcript(target, mode_screen).value(), "copied\n\n\n");
    EXPECT_EQ(state.capture_transcript(target, plain).value(), "shown\nsecond\n\n\n");
}

// Quiet turns the missing alternate screen from an error into an empty text.
TEST_F(TranscriptState, AlternateCaptureNeedsSavedContentUnlessQuiet) {
    CaptureOptions alternate;
    alternate.alternate = true;
    auto missing = state.capture_transcript(target, alternate);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "server error: no alternate screen");
    alternate.quiet = true;
    EXPECT_EQ(state.capture_transcript(target, alternate).value(), "");

    // The sequence ?1049h saves the normal screen and switches to the alternate one. From then on
    // the alternate option returns the saved content, "normal", and a capture without options
    // returns the screen in use.
    feed("normal\x1b[?1049hfull screen");
    alternate.quiet = false;
    EXPECT_EQ(state.capture_transcript(target, alternate).value(), "normal\n\n\n\n");
    EXPECT_EQ(state.capture_transcript(target, CaptureOptions{}).value(), "full screen\n\n\n\n");
}

// The target is resolved before the transcript is looked up, so a missing pane or session is named
// as such.
TEST_F(TranscriptState, LookupsByTargetReportWhatIsMissing) {
    EXPECT_EQ(state.capture_transcript({name("work"), 0, 4}, {}).error().message(),
              "invalid target 'work:0.4': pane index does not exist in session");
    EXPECT_EQ(state.pane_visible_lines({name("gone"), 0, 0}).error().message(), "session not found: gone");
    // The session and pane stay in the model, so the target still resolves and only the transcript
    // is missing.
    state.pane_transcripts.clear();
    EXPECT_EQ(state.capture_transcript(target, {}).error().message(), "server error: missing pane terminal for work:0.0");
    EXPECT_EQ(state.pane_visible_lines(target).error().message(),
              "server error: missing pane terminal for work:0.0");
}

TEST_F(TranscriptState, VisibleLinesOnePerRowWithColoursAndNoLineFeeds) {
    feed("plain   \r\n\x1b[31mred\x1b[0m\r\n\xff");
    auto lines = state.pane_visible_lines(target);
    ASSERT_TRUE(lines);
    // The number of lines is checked against the height in the session model, which counts rows
    // even where nothing was written.
    const core::Pane* model = state.sessions.session(name("work"))->window_at(0)->pane(0);
    ASSERT_EQ(lines->size(), model->height);
    EXPECT_EQ((*lines)[0], "plain   ") << "spaces the program wrote stay";
    // Looks for the parts rather than the whole line, leaving open which other sequences surround
    // the colour.
    EXPECT_NE((*lines)[1].find("\x1b[31m"), std::string::npos);
    EXPECT_NE((*lines)[1].find("red"), std::string::npos);
    EXPECT_EQ((*lines)[2], "\xef\xbf\xbd");
    for (const auto& line : *lines) EXPECT_FALSE(line.ends_with('\n'));
}

TEST_F(TranscriptState, ScreenCopiesAndCopyModeQueries) {
    feed("live");
    auto work = name("work");
    auto screen = state.pane_render_screen(work, pane);
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->capture_transcript({0, 0, false, false}, {}), "live\n");
    // An unknown pane gives an empty result, not an error text.
    EXPECT_FALSE(state.pane_render_screen(work, PaneId{999}));

    // Both copy mode queries stay empty while the pane is in no mode.
    EXPECT_FALSE(state.pane_copy_mode_render_screen(work, pane));
    EXPECT_FALSE(state.pane_copy_mode_summary(work, pane));

    auto copy = enter_copy_mode("copied");
    auto shown = state.pane_copy_mode_render_screen(work, pane);
    ASSERT_TRUE(shown);
    // Text from the copy, not "live", although the pane's own screen still holds that.
    EXPECT_EQ(shown->capture_transcript({0, 0, false, false}, {}), "copied\n");
    EXPECT_EQ(state.pane_copy_mode_summary(work, pane)->cursor_line, 7u);
    EXPECT_EQ(state.pane_mode_name(work, pane), "copy-mode");

    // New character widths reach the copy as well as the pane's own screen.
    state.refresh_transcript_limits_for_scope(proto::ScopeSelector{proto::ScopeSelector::Global{}},
                                              proto::OptionName::CodepointWidths);
    EXPECT_EQ(copy->utf8_updates, 1);

    // Clock mode takes the place of copy mode. The pane is still in a mode, but there is no copy
    // mode left to summarise.
    transcript->with([](PaneTranscript& t) {
        t.enter_clock_mode();
        return 0;
    });
    EXPECT_FALSE(state.pane_copy_mode_summary(work, pane));
}

}  // namespace
}  // namespace zenk::server
