// A command's output shown in a popup on a client registered by hand: the
// box it gets, what its surface holds, and when nothing is shown.
#include "overlays/command_output_popup.hpp"

#include <gtest/gtest.h>

#include "attach/attach_fixture.hpp"
#include "overlays/overlay_execution.hpp"
#include "overlays/overlay_refresh.hpp"
#include "overlays/popup_surface.hpp"
#include "zenk/core/capture/capture.hpp"
#include "zenk/core/input/terminal_screen.hpp"
#include "chooser/chooser_client_state.hpp"
#include "overlays/overlay_client_state.hpp"

namespace zenk::server {
namespace {

using testing::session_named;

constexpr const char* kTitle = "list-keys (q/Esc=close)";

// Gives each test a session "work" with client 41 attached to it. The receiver is kept for the
// whole test, because the frames sent to the client are read from it.
struct CommandOutputPopup : testing::AttachFixture {
    void SetUp() override {
        AttachFixture::SetUp();
        new_session("work");
        receiver.emplace(attach(41, "work"));
    }

    proto::Result<void> show(std::string output, std::uint32_t pid = 41) {
        return run(show_command_output_popup(handler, pid, std::nullopt, kTitle, std::move(output)));
    }

    // The overlay frames the client was sent.
    std::vector<std::string> overlay_frames() {
        // Reading takes the queued controls out of the receiver, so a bare call of this method
        // discards what earlier steps drew, and a later empty result means that nothing new was
        // sent.
        std::vector<std::string> frames;
        for (const AttachControl& control : queued(*receiver, 41)) {
            if (control.kind == AttachControl::Kind::Overlay) frames.push_back(control.overlay.frame);
        }
        return frames;
    }

    // The rows of the popup's surface, trailing blanks dropped.
    std::vector<std::string> surface_rows() {
        // A popup must be open on client 41 when this is called, as neither the overlay state nor
        // the popup pointer is checked here.
        const PopupOverlayState* popup = overlay_slot(*client(41)).overlay_state->popup();
        const std::string text = popup->surface->with([](const core::TerminalScreen& terminal) {
            return terminal.screen().capture_transcript(core::CaptureRange{}, core::RenderOptions{});
        });
        std::vector<std::string> rows;
        std::size_t start = 0;
        // Each pass takes the text up to the next line feed. A last row without one is left for
        // the check after the loop: "a\nb" gives "a" here and "b" there.
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            rows.push_back(text.substr(start, end - start));
        }
        if (start < text.size()) rows.push_back(text.substr(start));
        while (!rows.empty() && rows.back().empty()) rows.pop_back();
        return rows;
    }

    std::optional<async::Receiver<AttachControl>> receiver;
};

TEST_F(CommandOutputPopup, TheOutputIsShownCentredInABoxClosedByAKey) {
    ASSERT_TRUE(show("bind-key -T prefix d detach-client\nbind-key -T prefix ? list-keys -N\n"));
    const ActiveAttach* entry = client(41);
    ASSERT_TRUE(overlay_slot(*entry).overlay_state);
    const PopupOverlayState* popup = overlay_slot(*entry).overlay_state->popup();
    ASSERT_NE(popup, nullptr);
    // 90% of 80 columns and 80% of 24 rows, centred by the shared placement.
    EXPECT_EQ(popup->rect, (render::overlay::OverlayRect{3, 1, 72, 19}));
    EXPECT_EQ(popup->title, kTitle);
    EXPECT_TRUE(popup->close_on_key);
    // The text is written straight to the surface, so the popup is marked as having no job and
    // holds none.
    EXPECT_TRUE(popup->without_job);
    EXPECT_FALSE(popup->job);
    // The popup carries the generation of the slot it sits in, which is 1 for the first overlay on
    // this client.
    EXPECT_EQ(popup->generation, 1u);
    EXPECT_EQ(overlay_slot(*entry).overlay_generation, 1u);
    EXPECT_EQ(popup->requesting_client, 41u);
    EXPECT_EQ(popup->target, (proto::Target{proto::PaneTarget{session_named("work"), 0, 0}}));
    // The output has bare line feeds, which on a terminal move down without going back to column
    // 0. Without a carriage return added, the second line would start where the first one ended.
    EXPECT_EQ(surface_rows(), (std::vector<std::string>{"bind-key -T prefix d detach-client",
                                                        "bind-key -T prefix ? list-keys -N"}))
        << "each line starts at the left edge";

    const auto frames = overlay_frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_NE(frames[0].find(kTitle), std::string::npos);
    EXPECT_NE(frames[0].find("detach-client"), std::string::npos);
}

// Inside the border: 70 columns, 17 rows. What fits there wraps at the
// box; what does not would lose its first lines, and is shown in view mode
// on the client's pane instead, from its top.
TEST_F(CommandOutputPopup, OutputLongerThanTheBoxIsShownInViewModeFromItsTop) {
    // 100 characters wrap at the 70 inner columns into rows of 70 and 30, and with the last line
    // that makes 3 of the 17 rows.
    ASSERT_TRUE(show(std::string(100, 'w') + "\nend"));
    EXPECT_EQ(surface_rows(), (std::vector<std::string>{std::string(70, 'w'), std::string(30, 'w'), "end"}));
    // The popup has to go before the next call, since an open one is left as it is and the new
    // output would not be shown.
    ASSERT_TRUE(run(clear_interactive_overlay(handler, 41, false)));
    std::string fits;
    // 16 lines and the blank row after the last line feed make exactly 17 rows. One more line
    // would push the first one out of the box.
    for (int line = 1; line <= 16; ++line) fits += "line " + std::to_string(line) + "\n";
    ASSERT_TRUE(show(fits));
    EXPECT_EQ(surface_rows().size(), 16u) << "16 lines and the line feed after them fill the box";
    ASSERT_TRUE(run(clear_interactive_overlay(handler, 41, false)));
    (void)overlay_frames();

    // In the box this would take 2 rows for the wrapped line, 40 for the others and 1 blank, 43
    // against the 17 available.
    std::string output(100, 'w');
    output += "\n";
    for (int line = 1; line <= 40; ++line) output += "line " + std::to_string(line) + "\n";
    ASSERT_TRUE(show(output));
    EXPECT_FALSE(overlay_slot(*client(41)).overlay_state) << "no box";
    EXPECT_TRUE(overlay_frames().empty());
    // Locked only after the last coroutine of the test has run, as the guard is held until the
    // test ends.
    auto state = handler.state().try_lock();
    const proto::PaneId pane = (*state)->sessions.session(session_named("work"))->window_at(0)->pane(0)->id;
    const auto summary = (*state)->pane_copy_mode_summary(session_named("work"), pane);
    ASSERT_TRUE(summary);
    EXPECT_TRUE(summary->view_mode);
    EXPECT_EQ(summary->cursor_line, 0u);
    // 43 rows on the pane's 24 (its 80 columns wrap the first line once,
    // and the last line feed leaves a blank row): 19 above the view's
    // bottom, all scrolled back.
    EXPECT_EQ(summary->history_size, 19u);
    EXPECT_EQ(summary->scroll_position, 19u);
    const auto screen = (*state)->pane_copy_mode_render_screen(session_named("work"), pane);
    ASSERT_TRUE(screen);
    const std::string shown = screen->capture_transcript(core::CaptureRange{}, core::RenderOptions{});
    // The long line now wraps at the pane's 80 columns, into 80 and 20, and no longer at the 70 of
    // the box.
    EXPECT_TRUE(shown.starts_with(std::string(80, 'w') + "\n" + std::string(20, 'w') + "\nline 1\n")) << shown;
}

TEST_F(CommandOutputPopup, WhatTheClientShowsStaysAndNothingIsShown) {
    // Empty output shows nothing.
    ASSERT_TRUE(show(""));
    // The call succeeds all the same: having nothing to show is not an error.
    EXPECT_FALSE(overlay_slot(*client(41)).overlay_state);

    // An open menu, and a popup, stay as they are.
    queue::ParsedDisplayMenuCommand menu;
    menu.title = "Menu";
    menu.items = {{"New window", "w", "new-window"}};
    ASSERT_TRUE(run(execute_queued_overlay(handler, menu, std::nullopt, 41, std::nullopt)));
    (void)overlay_frames();
    ASSERT_TRUE(show("bind-key -T root F5 list-keys\n"));
    ASSERT_NE(overlay_slot(*client(41)).overlay_state->menu(), nullptr);
    // An unchanged generation shows that the menu was not replaced by another overlay in the
    // meantime.
    EXPECT_EQ(overlay_slot(*client(41)).overlay_generation, 1u);
    EXPECT_TRUE(overlay_frames().empty());

    ASSERT_TRUE(run(clear_interactive_overlay(handler, 41, true)));
    queue::ParsedDisplayPopupCommand popup;
    popup.title = "Mine";
    // Lets the popup open without a process behind it.
    popup.without_job = true;
    ASSERT_TRUE(run(execute_queued_overlay(handler, popup, std::nullopt, 41, std::nullopt)));
    (void)overlay_frames();
    ASSERT_TRUE(show("bind-key -T root F5 list-keys\n"));
    // Both overlays would be popups here, so only the title tells the one that was open from the
    // one that was asked for.
    EXPECT_EQ(overlay_slot(*client(41)).overlay_state->popup()->title, "Mine");
    EXPECT_TRUE(overlay_frames().empty());

    // So does a tree chooser.
    ASSERT_TRUE(run(clear_interactive_overlay(handler, 41, true)));
    // The chooser is kept in a slot of its own, so an empty overlay slot is not enough to conclude
    // that the client is free.
    chooser_slot(*client(41)).mode_tree = ModeTreeClientState{};
    (void)overlay_frames();
    ASSERT_TRUE(show("bind-key -T root F5 list-keys\n"));
    EXPECT_FALSE(overlay_slot(*client(41)).overlay_state);
    EXPECT_TRUE(overlay_frames().empty());
}

TEST_F(CommandOutputPopup, ClientsThatCannotShowItAreRefused) {
    EXPECT_EQ(show("text\n", 99).error().message(),
              "server error: attached command output requires an attached client");
    // With no rows no box can fit. The client is still attached, so this gets past the first
    // refusal and meets the second, which must leave neither an overlay nor a frame behind.
    client(41)->size = ClientSize{80, 0};
    EXPECT_EQ(show("text\n").error().message(), "server error: display-popup does not fit in attached client");
    EXPECT_FALSE(overlay_slot(*client(41)).overlay_state);
    EXPECT_TRUE(overlay_frames().empty());
}

}  // namespace
}  // namespace zenk::server
