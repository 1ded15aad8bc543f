// Automatic window names follow a pane's mode: raising the pane's mode
// change names the window (and every member of its session group) before
// the event goes out, and redraws the sessions that show it.
#include "window_names/automatic_names.hpp"
#include "attach/attach_fixture.hpp"
#include "hooks/hook_runtime.hpp"
#include "panes/pane_transcript.hpp"
#include "zenk/core/lifecycle/lifecycle_event.hpp"
#include "zenk/core/session/session.hpp"
#include "zenk/core/window/window.hpp"
#include "hooks/lifecycle_emit.hpp"

namespace zenk::server::testing {
namespace {

// Runs a real pane whose window name has settled on "cat" before each test begins, so any later
// difference comes from the mode change under test.
struct AutomaticNames : AttachFixture {
    const proto::PaneTarget pane{session_named("work"), 0, 0};

    void SetUp() override {
        AttachFixture::SetUp();
        new_session("work", "exec cat");
        // The pane's shell has made way for its command.
        bool named = false;
        // The shell needs a moment to exec cat, so the name is worked out again every 10 ms for up
        // to five seconds. The state lock is taken after io has run and released at the end of
        // each pass, which leaves the handlers free to take it.
        for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
             !named && std::chrono::steady_clock::now() < deadline;) {
            io.run_for(std::chrono::milliseconds(10));
            auto state = handler.state().try_lock();
            (void)alerts::sync_automatic_window_name(**state, {session_named("work"), 0});
            named = (*state)->sessions.session(session_named("work"))->window_at(0)->name == "cat";
        }
        ASSERT_TRUE(named);
    }

    // Returns a copy of the name, so nothing refers to the state once the lock is released.
    std::optional<std::string> window_name(const char* session) {
        auto state = handler.state().try_lock();
        return (*state)->sessions.session(session_named(session))->window_at(0)->name;
    }

    // Puts the pane in a mode (or takes it out) and raises the change.
    void change_mode(bool in_mode, const HookRuntime& hooks = HookRuntime{}) {
        {
            // The lock lives only in this inner block: emitting the event below works on the same
            // handler and its state, so it must be free by then.
            auto state = handler.state().try_lock();
            auto transcript = (*state)->transcript_handle(pane);
            ASSERT_TRUE(transcript.has_value());
            (*transcript)->with([&](PaneTranscript& t) {
                // Having a copy mode state at all is what puts the pane in a mode; nullopt takes
                // it out again.
                t.set_copy_mode_state(in_mode ? std::optional(PaneCopyMode{nullptr, false}) : std::nullopt);
            });
        }
        // Setting the state renames nothing by itself; the window follows when this event is
        // emitted, and run drives that to its end before the caller looks.
        core::LifecycleEvent event{core::lifecycle::PaneModeChanged{pane}};
        run(emit(handler, std::move(event), hooks));
    }

    // A Switch control is what makes an attached client redraw, so one among the sent controls is
    // enough; an empty list means no redraw.
    static bool redrawn(const std::vector<AttachControl>& sent) {
        return std::ranges::any_of(sent, [](const AttachControl& c) { return c.kind == AttachControl::Kind::Switch; });
    }
};

TEST_F(AutomaticNames, ModeChangeShowsTheModeAndThenTheCommandAgain) {
    auto client = attach(41, "work");
    ASSERT_EQ(window_name("work"), "cat");
    (void)queued(client, 41);

    // The client's queue was emptied just before, so a redraw found below belongs to this change
    // and not to the attach.
    change_mode(true);
    EXPECT_EQ(window_name("work"), "[zenk]");
    EXPECT_TRUE(redrawn(queued(client, 41)));

    change_mode(false);
    EXPECT_EQ(window_name("work"), "cat");
    EXPECT_TRUE(redrawn(queued(client, 41)));

    // No change, no redraw.
    change_mode(false);
    // The pane was already out of the mode and the name still works out as "cat", so nothing at
    // all is sent, not even a redraw.
    EXPECT_TRUE(queued(client, 41).empty());
}

TEST_F(AutomaticNames, InsideHookCommandsTheNameStillFollows) {
    const HookFormatValues values{{"hook", "pane-mode-changed"}};
    // The runtime is marked as already executing a hook with these values, and the renaming must
    // not depend on that.
    change_mode(true, HookRuntime{}.executing(values));
    EXPECT_EQ(window_name("work"), "[zenk]");
}

TEST_F(AutomaticNames, EmptyExpansionOrARenamedWindowKeepsTheName) {
    // A format that expands to nothing in the mode.
    set_global(proto::OptionName::AutomaticRenameFormat, "#{?pane_in_mode,,#{pane_current_command}}");
    // In the mode the format picks its empty first branch, and an empty result leaves the old name
    // instead of blanking the window.
    change_mode(true);
    EXPECT_EQ(window_name("work"), "cat");
    change_mode(false);
    // The usual format is back, so the mode would give "[zenk]" again; the last check then rests
    // on the manual rename alone.
    set_global(proto::OptionName::AutomaticRenameFormat, "#{?pane_in_mode,[zenk],#{pane_current_command}}");

    // Renamed by hand: no longer automatic.
    proto::RenameWindowRequest request{{session_named("work"), 0}, "mine"};
    auto response = run(run_command(commands::rename_window, handler, std::move(request)));
    ASSERT_NE(response.kind(), proto::ResponseKind::Error);
    change_mode(true);
    EXPECT_EQ(window_name("work"), "mine");
}

TEST_F(AutomaticNames, EverySessionOfTheGroupShowsTheNewName) {
    proto::NewSessionExtRequest request;
    request.session_name = session_named("peer");
    request.detached = true;
    // The group target makes the new session share the windows of "work", though each session is
    // looked up by its own name.
    request.group_target = session_named("work");
    auto response = run(run_command(commands::new_session_ext, handler, std::move(request)));
    ASSERT_EQ(response.kind(), proto::ResponseKind::NewSession);
    auto on_work = attach(41, "work");
    auto on_peer = attach(42, "peer");

    // The event names only the pane in "work"; the peer's window name and its client's redraw must
    // follow from the group.
    change_mode(true);
    EXPECT_EQ(window_name("work"), "[zenk]");
    EXPECT_EQ(window_name("peer"), "[zenk]");
    EXPECT_TRUE(redrawn(queued(on_work, 41)));
    EXPECT_TRUE(redrawn(queued(on_peer, 42)));
}

}  // namespace
}  // namespace zenk::server::testing
