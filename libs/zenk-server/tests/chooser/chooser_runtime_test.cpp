// The chooser at the handler: opening installs it on the session's clients
// that are not suspended, a failed opening changes no client, a refresh
// reaches the clients of its revision (frames only to those not suspended),
// and closing goes on when the origin pane has gone.
#include "chooser/chooser_runtime.hpp"

#include <gtest/gtest.h>

#include "attach/attach_fixture.hpp"
#include "chooser/chooser_input.hpp"
#include "hooks/hook_runtime.hpp"
#include "panes/pane_transcript.hpp"
#include "chooser/chooser_client_state.hpp"

namespace zenk::server {
namespace {

using testing::session_named;

// Clients are attached under ids the tests choose, and their queued controls tell what each was
// sent. A drawn chooser and its removal are both persistent overlays, told apart by whether the
// frame is empty, hence the two scans below.
struct ChooserRuntime : testing::AttachFixture {
    // Returns the result unchecked, since some tests expect the opening to fail. The hooks are a
    // local, which is enough because run finishes the coroutine before this returns.
    proto::Result<void> open(std::uint32_t requester, ModeTreeLaunch launch = {}) {
        const HookRuntime hooks;
        return run(mode_tree_runtime::open_mode_tree(handler, std::move(launch), requester, std::nullopt, hooks));
    }

    // Looks at pane 0 of window 0, the origin pane in these tests. nullopt covers both a pane
    // without a transcript and one in no mode, so after forget_origin_transcript it says nothing
    // about the mode.
    std::optional<std::string> origin_mode(std::string_view session) {
        auto state = handler.state().try_lock();
        auto handle = (*state)->transcript_handle(proto::PaneTarget{session_named(session), 0, 0});
        if (!handle) return std::nullopt;
        return (*handle)->with([](PaneTranscript& t) -> std::optional<std::string> {
            if (!t.mode) return std::nullopt;
            return std::string(pane_mode_name(*t.mode));
        });
    }

    // Empties the whole map, so looking up the origin pane's transcript fails while the session
    // and its clients stay. That is how the tests play a pane that has gone.
    void forget_origin_transcript(std::string_view session) {
        auto state = handler.state().try_lock();
        (*state)->pane_transcripts.clear();
        (void)session;
    }

    static bool has_chooser_frame(const std::vector<AttachControl>& sent) {
        for (const AttachControl& control : sent) {
            if (control.kind == AttachControl::Kind::Overlay && control.overlay.persistent &&
                !control.overlay.frame.empty()) {
                return true;
            }
        }
        return false;
    }
    static bool has_chooser_removal(const std::vector<AttachControl>& sent) {
        for (const AttachControl& control : sent) {
            if (control.kind == AttachControl::Kind::Overlay && control.overlay.persistent &&
                control.overlay.frame.empty()) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(ChooserRuntime, OpeningReachesTheSessionsClientsThatAreNotSuspended) {
    new_session("work");
    // The third argument attaches the client as suspended. It comes before 42, so being first in
    // line is not enough to receive the chooser.
    auto suspended = attach(41, "work", true);
    auto shown = attach(42, "work");
    // A requester that is not attached opens on the first attached client.
    ASSERT_TRUE(open(999));
    EXPECT_FALSE(chooser_slot(*client(41)).mode_tree);
    // The generation counts changes to a client's chooser: 0 means it was not touched, and the
    // opening takes 42 to 1. The overlay floor in its cells moves to the same number.
    EXPECT_EQ(chooser_slot(*client(41)).tree_generation, 0u);
    ASSERT_TRUE(chooser_slot(*client(42)).mode_tree);
    EXPECT_EQ(chooser_slot(*client(42)).tree_generation, 1u);
    EXPECT_EQ(client(42)->cells.overlay_floor->load(), 1u);
    EXPECT_EQ(chooser_slot(*client(42)).mode_tree->origin_pane, (proto::PaneTarget{session_named("work"), 0, 0}));
    EXPECT_EQ(origin_mode("work"), "tree-mode");
    EXPECT_TRUE(has_chooser_frame(queued(shown, 42)));
    EXPECT_TRUE(queued(suspended, 41).empty());

    // Suspended afterwards: the state still follows, the frames do not.
    auto later = attach(43, "work");
    // 43 attached after the opening and has no chooser of its own. It gets a copy of 42's state
    // and the same generation, since a refresh reaches clients of its own revision. The "stale"
    // selection then shows whether the refresh wrote to it.
    chooser_slot(*client(43)).mode_tree = chooser_slot(*client(42)).mode_tree;
    chooser_slot(*client(43)).mode_tree->selected = "stale";
    chooser_slot(*client(43)).tree_generation = chooser_slot(*client(42)).tree_generation;
    client(43)->suspended = true;
    ASSERT_TRUE(run(mode_tree_runtime::refresh_mode_tree_overlay_if_active(handler, 42)));
    EXPECT_EQ(chooser_slot(*client(43)).mode_tree->selected, chooser_slot(*client(42)).mode_tree->selected);
    EXPECT_TRUE(queued(later, 43).empty());
    EXPECT_TRUE(has_chooser_frame(queued(shown, 42)));
}

TEST_F(ChooserRuntime, AFailedOpeningChangesNoClient) {
    new_session("work");
    // Nobody is attached yet, so there is no client to fall back on, unlike the requester 999 in
    // the test above.
    EXPECT_EQ(open(42).error().text(), "choose-tree requires an attached client");
    ModeTreeLaunch buffers;
    buffers.kind = ModeTreeKind::Buffer;
    auto shown = attach(42, "work");
    // No buffer: nothing opens and nothing fails.
    ASSERT_TRUE(open(42, buffers));
    EXPECT_FALSE(chooser_slot(*client(42)).mode_tree);
    // The origin pane's transcript is gone: the opening fails before any
    // client is touched.
    forget_origin_transcript("work");
    // The opening needs the transcript to put the pane in its mode. As this fails before the
    // clients are changed, the generation is still 0 after both attempts and no frame was queued.
    EXPECT_FALSE(open(42));
    EXPECT_FALSE(chooser_slot(*client(42)).mode_tree);
    EXPECT_EQ(chooser_slot(*client(42)).tree_generation, 0u);
    EXPECT_FALSE(has_chooser_frame(queued(shown, 42)));
}

TEST_F(ChooserRuntime, ClosingGoesOnWhenTheOriginPaneHasGone) {
    new_session("work");
    auto shown = attach(42, "work");
    auto other = attach(43, "work");
    ASSERT_TRUE(open(42));
    // The opening was asked for by 42, yet 43 has the chooser too, being attached to the same
    // session.
    EXPECT_TRUE(run(mode_tree_runtime::mode_tree_active(handler, 43)));
    forget_origin_transcript("work");
    EXPECT_TRUE(run(mode_tree_runtime::dismiss_mode_tree_with_refresh(handler, 42)));
    // Both clients lose the chooser though only 42 was named. The opening made the generation 1
    // and the closing makes it 2, even with the pane's mode out of reach.
    for (std::uint32_t pid : {42u, 43u}) {
        EXPECT_FALSE(chooser_slot(*client(pid)).mode_tree) << pid;
        EXPECT_EQ(chooser_slot(*client(pid)).tree_generation, 2u) << pid;
    }
    EXPECT_TRUE(has_chooser_removal(queued(shown, 42)));
    EXPECT_TRUE(has_chooser_removal(queued(other, 43)));
    // A client that was never attached is an error, whereas a missing origin pane is not.
    EXPECT_EQ(run(mode_tree_runtime::dismiss_mode_tree_with_refresh(handler, 77)).error().text(),
              "attached client disappeared");
}

TEST_F(ChooserRuntime, ClosingPutsTheOriginPaneBackAndAStoreReachesEveryChooser) {
    new_session("work");
    auto shown = attach(42, "work");
    auto other = attach(43, "work");
    ASSERT_TRUE(open(42));
    // Works on a copy, so nothing changes until the store. It is stored through 42 and read back
    // from 43, whose generation goes from 1 for the opening to 2.
    ModeTreeClientState changed = *chooser_slot(*client(42)).mode_tree;
    changed.selected = "session:work";
    ASSERT_TRUE(run(mode_tree_runtime::store_mode_tree_state(handler, 42, changed)));
    EXPECT_EQ(chooser_slot(*client(43)).mode_tree->selected, "session:work");
    EXPECT_EQ(chooser_slot(*client(43)).tree_generation, 2u);
    // Dismissed through 43, this closes 42's chooser as well. The session is listed once, although
    // two of its clients were affected.
    auto sessions = run(mode_tree_runtime::dismiss_mode_tree(handler, 43));
    ASSERT_TRUE(sessions);
    EXPECT_EQ(*sessions, (std::vector<proto::SessionName>{session_named("work")}));
    EXPECT_EQ(origin_mode("work"), std::nullopt);
    EXPECT_FALSE(chooser_slot(*client(42)).mode_tree);
    // The session going away closes every chooser of it.
    ASSERT_TRUE(open(42));
    run(mode_tree_runtime::dismiss_mode_tree_for_session(handler, session_named("work")));
    EXPECT_FALSE(chooser_slot(*client(42)).mode_tree);
    EXPECT_FALSE(chooser_slot(*client(43)).mode_tree);
}

TEST_F(ChooserRuntime, QAndEscapeCloseTheChooser) {
    new_session("work");
    auto shown = attach(42, "work");
    const PromptInputEvent keys[] = {PromptInputEvent::character_key(U'q'),
                                     PromptInputEvent::of(PromptInputEvent::Kind::Escape)};
    // Each round opens a new chooser, because the key before closed the last one. The origin pane
    // must be out of its mode after each key, or the second opening would start from a pane still
    // in tree mode.
    for (const PromptInputEvent& key : keys) {
        ASSERT_TRUE(open(42));
        EXPECT_TRUE(run(mode_tree_runtime::mode_tree_active(handler, 42)));
        EXPECT_TRUE(run(mode_tree_input::handle_mode_tree_key_event(handler, 42, key)));
        EXPECT_FALSE(run(mode_tree_runtime::mode_tree_active(handler, 42)));
        EXPECT_EQ(origin_mode("work"), std::nullopt);
    }
    EXPECT_TRUE(has_chooser_removal(queued(shown, 42)));
}

}  // namespace
}  // namespace zenk::server
