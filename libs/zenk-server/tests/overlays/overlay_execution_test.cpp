// Menus and popups installed on a client registered by hand: what the
// registry entry holds afterwards and which overlay frames the client's
// attach task is sent.
#include "overlays/overlay_execution.hpp"

#include <gtest/gtest.h>

#include "attach/attach_fixture.hpp"
#include "overlays/overlay_refresh.hpp"
#include "overlays/overlay_client_state.hpp"
#include "views/attach_refresh.hpp"

namespace zenk::server {
namespace {

using testing::session_named;

// Client 41 sits on session "work", and the fixture holds the receiving end of its control
// channel. A test can therefore compare two results of one command: what the registry entry holds
// and what the client was sent.
struct OverlayExecution : testing::AttachFixture {
    void SetUp() override {
        AttachFixture::SetUp();
        new_session("work");
        receiver.emplace(attach(41, "work"));
    }

    // Runs the command to its end on behalf of client 41, so the entry and the queued frames can
    // be checked as soon as this returns.
    proto::Result<void> open(queue::OverlayQueueCommand command) {
        return run(execute_queued_overlay(handler, std::move(command), std::nullopt, 41, std::nullopt));
    }

    // Three rows are enough for the layout checks: the empty middle one becomes a separator, and
    // "New window" with its shortcut is the widest.
    static queue::ParsedDisplayMenuCommand menu(std::string title) {
        queue::ParsedDisplayMenuCommand parsed;
        parsed.title = std::move(title);
        parsed.items = {{"New window", "w", "new-window"}, {"", "", ""}, {"Kill", "X", "kill-window"}};
        return parsed;
    }

    // The overlay frames the client was sent, "<clear>" for an empty one.
    std::vector<std::string> overlay_frames() {
        // Reading takes the controls off the channel, so each call reports only what was sent
        // since the call before. Tests use this to show that a step sent nothing.
        std::vector<std::string> frames;
        for (const AttachControl& control : queued(*receiver, 41)) {
            // Whole-view switches are kept as markers in the same list, because several tests
            // depend on whether the base view came before or after the overlay.
            if (control.kind == AttachControl::Kind::Switch) frames.push_back("<switch>");
            if (control.kind != AttachControl::Kind::Overlay) continue;
            // Checked here so that it holds for each overlay frame a test reads, the empty
            // clearing frame included.
            EXPECT_TRUE(control.overlay.persistent);
            frames.push_back(control.overlay.frame.empty() ? "<clear>" : control.overlay.frame);
        }
        return frames;
    }

    // Optional because the channel exists only once SetUp has created the session and attached the
    // client to it.
    std::optional<async::Receiver<AttachControl>> receiver;
};

// Follows one menu through its life: opened, kept against a second one, redrawn by a full refresh,
// left out by a base-only refresh, cleared, and refreshed once more with nothing to draw.
TEST_F(OverlayExecution, AMenuIsInstalledAndDrawnOnce) {
    ASSERT_TRUE(open(menu("Menu")));
    const ActiveAttach* entry = client(41);
    ASSERT_TRUE(overlay_slot(*entry).overlay_state);
    const MenuOverlayState* shown = overlay_slot(*entry).overlay_state->menu();
    ASSERT_NE(shown, nullptr);
    // The menu carries the slot's generation from when it was installed. Both are 1 after the
    // first open, and the slot's must still be 1 after the second menu is turned away.
    EXPECT_EQ(shown->generation, 1u);
    EXPECT_EQ(overlay_slot(*entry).overlay_generation, 1u);
    EXPECT_EQ(shown->selected, 0u) << "opened from the keyboard: the first item";
    // No mouse event is recorded for this client, so the menu counts as opened from the keyboard
    // and leaves the mouse alone.
    EXPECT_TRUE(shown->mouse_disabled);
    EXPECT_EQ(shown->requesting_client, 41u);
    // The command named no target, so it resolves to window 0, pane 0 of the client's own session.
    EXPECT_EQ(shown->target, (proto::Target{proto::PaneTarget{session_named("work"), 0, 0}}));
    ASSERT_EQ(shown->items.size(), 3u);
    EXPECT_TRUE(shown->items[1].separator);
    EXPECT_EQ(shown->items[2].key, PromptInputEvent::character_key('X'));
    // "New window" is 10 cells, plus one cell and the shortcut "w" makes 12, and the box adds 4
    // for a width of 16. Three rows and two borders make the height 5.
    EXPECT_EQ(shown->rect, (render::overlay::OverlayRect{31, 8, 16, 5}));
    auto frames = overlay_frames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_NE(frames[0].find("New window"), std::string::npos);

    // A second menu changes nothing and draws nothing.
    ASSERT_TRUE(open(menu("Other")));
    // The second command still reports success; only the unchanged title and generation show that
    // it had no effect.
    EXPECT_EQ(overlay_slot(*client(41)).overlay_state->menu()->title, "Menu");
    EXPECT_EQ(overlay_slot(*client(41)).overlay_generation, 1u);
    EXPECT_TRUE(overlay_frames().empty());

    // A full refresh draws the menu again over the new frame; the base-only
    // form does not.
    run(refresh_attached_client(handler, session_named("work"), 41));
    frames = overlay_frames();
    // The order matters: the whole view paints over everything, so the menu has to follow it to
    // stay visible.
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], "<switch>");
    EXPECT_NE(frames[1].find("Kill"), std::string::npos);
    run(refresh_attached_client_base_only(handler, session_named("work"), 41));
    EXPECT_EQ(overlay_frames(), std::vector<std::string>{"<switch>"});

    // Cleared: the entry forgets it and the client gets the empty frame,
    // then its view as it is now (output drawn since its last whole frame
    // would be lost under the old one).
    ASSERT_TRUE(run(clear_interactive_overlay(handler, 41, true)));
    EXPECT_FALSE(overlay_slot(*client(41)).overlay_state);
    EXPECT_EQ(overlay_frames(), (std::vector<std::string>{"<clear>", "<switch>"}));
    // A client without an overlay is no error here: the call succeeds and sends nothing. A client
    // that is not attached does give an error, as ErrorsInstallNothing checks.
    EXPECT_TRUE(run(refresh_interactive_overlay_if_active(handler, 41)));
    EXPECT_TRUE(overlay_frames().empty());
}

TEST_F(OverlayExecution, AMenuFromAMouseBindingSelectsNothingAndTakesTheMouse) {
    core::mouse::MouseClassification mouse;
    mouse.location = core::mouse::MouseLocation::Pane;
    mouse.session_name = "work";
    mouse.window_index = 0;
    mouse.pane_index = 0;
    mouse.event.x = 5;
    mouse.event.y = 3;
    // Has to be stored before the command runs, since the command reads the pointer position and
    // the choice between mouse and keyboard from this record.
    client(41)->recorded_mouse = mouse;
    auto parsed = menu("Menu");
    parsed.x = "M";
    parsed.y = "M";
    ASSERT_TRUE(open(parsed));
    const MenuOverlayState* shown = overlay_slot(*client(41)).overlay_state->menu();
    ASSERT_NE(shown, nullptr);
    EXPECT_FALSE(shown->selected);
    EXPECT_FALSE(shown->mouse_disabled);
    // Centred on the pointer's column, its top row below the pointer.
    EXPECT_EQ(shown->rect, (render::overlay::OverlayRect{0, 3, 16, 5}));

    // A starting choice selects either way.
    ASSERT_TRUE(run(clear_interactive_overlay(handler, 41, true)));
    // The index counts separators, so 2 is "Kill". The mouse record is still in place, which shows
    // that an explicit choice wins over the rule that a mouse-opened menu starts with nothing
    // selected.
    parsed.starting_choice = {queue::MenuStartingChoice::Kind::Index, 2};
    ASSERT_TRUE(open(parsed));
    EXPECT_EQ(overlay_slot(*client(41)).overlay_state->menu()->selected, 2u);
}

TEST_F(OverlayExecution, AMenuOpensOverAPopupAndAPopupReplacesAPopup) {
    queue::ParsedDisplayPopupCommand popup;
    // Without a job no shell is started, so the test is about placing and drawing alone.
    popup.without_job = true;
    popup.title = "Box";
    ASSERT_TRUE(open(popup));
    ASSERT_NE(overlay_slot(*client(41)).overlay_state->popup(), nullptr);
    // With no size given each dimension is half of what the client offers, here 40 by 12.
    EXPECT_EQ(overlay_slot(*client(41)).overlay_state->popup()->rect, (render::overlay::OverlayRect{19, 5, 40, 12}));
    (void)overlay_frames();

    ASSERT_TRUE(open(menu("Menu")));
    // A menu opened over a popup is stored inside the popup's state, so the slot still holds a
    // popup and its menu() would not find the new one.
    const PopupOverlayState* under = overlay_slot(*client(41)).overlay_state->popup();
    ASSERT_NE(under, nullptr);
    ASSERT_TRUE(under->menu);
    EXPECT_EQ(under->generation, 1u) << "the popup keeps its generation";
    auto frames = overlay_frames();
    ASSERT_EQ(frames.size(), 1u);
    // Both are painted in one frame, where later bytes cover earlier ones, so the position in the
    // string is the stacking order.
    EXPECT_LT(frames[0].find("Box"), frames[0].find("New window")) << "the popup first, the menu over it";

    // A popup is not opened over a menu...
    ASSERT_TRUE(run(clear_interactive_overlay(handler, 41, true)));
    ASSERT_TRUE(open(menu("Menu")));
    ASSERT_TRUE(open(popup));
    EXPECT_NE(overlay_slot(*client(41)).overlay_state->menu(), nullptr);
    // ...but replaces a popup.
    ASSERT_TRUE(run(clear_interactive_overlay(handler, 41, true)));
    ASSERT_TRUE(open(popup));
    popup.title = "Second";
    ASSERT_TRUE(open(popup));
    EXPECT_EQ(overlay_slot(*client(41)).overlay_state->popup()->title, "Second");
}

TEST_F(OverlayExecution, StylesAreExpandedAndABadOneIsTheDefault) {
    auto parsed = menu("Menu");
    // The conditional picks its first branch when session_name is not empty, so this becomes
    // "fg=red" before it is parsed as a style.
    parsed.style = "#{?session_name,fg=red,fg=blue}";
    // A style that does not parse does not fail the command; the menu opens with the default style
    // in its place.
    parsed.selected_style = "not a style";
    ASSERT_TRUE(open(parsed));
    const MenuOverlayState* shown = overlay_slot(*client(41)).overlay_state->menu();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->style, *core::Style::parse("fg=red"));
    EXPECT_EQ(shown->selected_style, core::Style{});
    EXPECT_EQ(shown->border_style, core::Style{}) << "menu-border-style defaults to default";
    EXPECT_EQ(shown->border_lines, core::BoxLines::Single);
}

TEST_F(OverlayExecution, ErrorsInstallNothing) {
    auto parsed = menu("Menu");
    // A well-formed client number that nobody is attached under; "+x" below is rejected earlier,
    // as no client name at all, with a different message.
    parsed.target_client = "4242";
    EXPECT_EQ(open(parsed).error().message(), "server error: display-menu client 4242 is not attached");
    parsed.target_client = "+x";
    EXPECT_EQ(open(parsed).error().message(), "server error: invalid display-menu client '+x'");
    parsed.target_client = "=";
    // The session "gone" was never created, so the pane target cannot be found.
    parsed.target = proto::PaneTarget{session_named("gone"), 0, 0};
    EXPECT_FALSE(open(parsed));
    queue::ParsedDisplayPopupCommand popup;
    // An assignment without "=" fails the whole command, so no popup is installed for the shell
    // command either.
    popup.environment = {"FOO"};
    popup.shell_command = "true";
    EXPECT_EQ(open(popup).error().message(), "server error: environment assignment must be NAME=VALUE: FOO");
    // One check at the end covers all four failed commands, since none of them may leave an
    // overlay or a frame behind.
    EXPECT_FALSE(overlay_slot(*client(41)).overlay_state);
    EXPECT_TRUE(overlay_frames().empty());
    EXPECT_EQ(run(refresh_interactive_overlay_if_active(handler, 99)).error().message(),
              "server error: attached client disappeared");
}

}  // namespace
}  // namespace zenk::server
