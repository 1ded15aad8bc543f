// Keys of a registered attached client through the key tables, on a manual
// clock: the prefix and what follows it, repeat windows, dropped and passed
// keys, direct copy-mode bindings, and failures shown to the session.
#include <gtest/gtest.h>

#include "../client_commands_support.hpp"
#include "state/input_target.hpp"
#include "clock_mode/clock_mode_exit.hpp"
#include "commands/pane_inspection.hpp"
#include "views/status_messages.hpp"
#include "keys/binding_execution.hpp"
#include "keys/key_dispatch.hpp"
#include "overlays/overlay_refresh.hpp"
#include "panes/pane_transcript.hpp"
#include "state/pane_spawning.hpp"
#include "zenk/core/keys/key_binding_store.hpp"
#include "zenk/core/session/session.hpp"
#include "overlays/overlay_client_state.hpp"

namespace zenk::server {
namespace {

using namespace std::chrono_literals;
using testing::session_named;

// The smallest state that can be installed on a pane to make it count as being in copy mode. Its
// screen is blank and resizing does nothing, so what a test observes comes from the key dispatch
// alone.
struct IdleCopyMode final : CopyModeState {
    core::Screen render_screen() const override { return core::Screen(20, 4, 0); }
    CopyModeSummary summary() const override { return {}; }
    void resize(std::uint16_t, std::uint16_t) override {}
    void set_utf8_config(core::Utf8Config) override {}
};

// gtest's fatal assertions need a function that returns void, so an unknown name is recorded as a
// failure and the caller goes on with code 0.
core::keys::KeyCode key_named(const char* name) {
    auto code = core::keys::key_string_lookup_string(name);
    EXPECT_TRUE(code) << name;
    return code.value_or(0);
}

// Wraps a task that yields a value into one that yields nothing, so it can be spawned on its own.
// `out` is held by reference and must stay alive until the task ends; it being filled is the only
// sign of completion.
template <typename T>
boost::asio::awaitable<void> keep_result(boost::asio::awaitable<T> task, std::optional<T>& out) {
    out.emplace(co_await std::move(task));
}

struct KeyDispatch : testing::ClientCommandsFixture {
    // Runs the task on the fixture's runtime, which outlives the timers the
    // task leaves behind (an overlay's restore).
    template <typename T>
    T run_here(boost::asio::awaitable<T> task) {
        std::optional<T> result;
        async::spawn_logged(runtime.get_executor(), keep_result(std::move(task), result), "key dispatch test");
        // The result is tested before the clock, and the 10 s limit runs on real time because the
        // manual clock moves only when a test advances it.
        for (auto deadline = std::chrono::steady_clock::now() + 10s;
             !result && std::chrono::steady_clock::now() < deadline;) {
            // An io_context that has run out of work counts as stopped, and run_for would return
            // at once without running anything until this call clears that.
            runtime.restart();
            runtime.run_for(2ms);
        }
        // A function that returns a value cannot use a fatal assertion, but gtest turns the
        // exception into a failure of the test.
        if (!result) throw std::runtime_error("the task did not finish in time");
        return std::move(*result);
    }

    // Shared with the handler, so advancing it here moves the time against which prefix and repeat
    // windows are measured, without any waiting.
    std::shared_ptr<testing::ManualKeyTableClock> clock = std::make_shared<testing::ManualKeyTableClock>();
    // Indexed in the order of attaching in SetUp: 0 is client 10, 1 is client 20 and 2 is client
    // 30. received_overlay takes these indexes, not client numbers.
    std::vector<async::Receiver<AttachControl>> screens;

    // "work": window 0 with panes 0 and 1 (0 active), window 1 with one
    // pane; "solo": one window with one pane. Client 10 shows "work", 20
    // shows "solo", 30 shows "work" read-only.
    void SetUp() override {
        handler.set_key_table_clock(clock);
        add_live_session("work");
        add_live_session("solo");
        {
            // The block ends this lock before the clients are attached. The helpers below
            // dereference try_lock without a check, so no lock may still be held when one of them
            // runs.
            auto state = handler.state().try_lock();
            ServerState& locked = **state;
            PaneSpawnRequest spawn;
            spawn.socket_path = "/tmp/zenk-unit.sock";
            // A command that simply waits keeps the new panes alive while a test runs.
            spawn.command = proto::ProcessCommand{proto::ProcessCommand::Shell{"sleep 30"}};
            ASSERT_TRUE(locked.split_window(SplitPlace{session_named("work"), std::pair{0u, 0u}}, true, false, spawn,
                                            std::nullopt));
            ASSERT_TRUE(locked.create_window_at_requested_index(session_named("work"),
                                                                WindowPlacement{1u, false, {}, true}, spawn));
            // Fixes the starting point of the tests that move between panes, which expect pane 0
            // to be active.
            ASSERT_TRUE(locked.sessions.session_mut(session_named("work"))->window_at_mut(0)->select_pane(0));
        }
        screens.push_back(attach(10, "work"));
        screens.push_back(attach(20, "solo"));
        screens.push_back(attach(30, "work", 1000, ClientFlags{ClientFlags::kReadOnly}));
    }

    // Resolves to the session's current window and that window's active pane. That is where a key
    // would go, and it also shows where an earlier key has moved the session.
    proto::PaneTarget input_target(const char* session) {
        auto state = handler.state().try_lock();
        return *pane_support::resolve_input_target(**state, std::nullopt, session_named(session));
    }
    // Plays a typed key. True means the key was consumed, whether by a binding or by being
    // dropped; false means it is passed on; failures are shown to the session while `report` is
    // set. Any client other than 20 is aimed at "work", including numbers that were never
    // attached.
    proto::Result<bool> press(const char* name, std::uint32_t client = 10, bool report = true) {
        const proto::PaneTarget target = input_target(client == 20 ? "solo" : "work");
        return run_here(key_dispatch::dispatch_attached_key_inner(handler, target, proto::Target{target},
                                                                   std::nullopt, key_named(name), client, client, report));
    }
    // Goes through the entry point for replayed keys, where a failing binding comes back as an
    // error and is not put in the message log.
    proto::Result<bool> replay(const char* name, std::uint32_t client = 10) {
        return run_here(
            key_dispatch::dispatch_attached_key(handler, input_target(client == 20 ? "solo" : "work"), key_named(name),
                                                client, client));
    }
    // No value means that the client has no table of its own and its keys are looked up in the
    // default one.
    std::optional<std::string> table_of(std::uint32_t client) {
        return with_client(client, [](ActiveAttach& c) { return c.key_table; });
    }
    std::uint32_t current_window(const char* session) { return input_target(session).window_index; }
    std::uint32_t active_pane() { return input_target("work").pane_index; }
    // Holds everything logged since the fixture was set up or a test last cleared the log, so
    // expectations on its size are cumulative.
    std::vector<std::string> messages() {
        std::vector<std::string> texts;
        for (const auto& entry : (**handler.state().try_lock()).message_log) texts.push_back(entry.text);
        return texts;
    }
    // Writes to the store directly, without going through bind-key. Binding a key again puts the
    // new commands in place of the old, which the tests that reuse F9 rely on.
    void bind(const char* table, const char* name, std::vector<std::string> words, bool repeat = false) {
        auto commands = core::keys::parse_binding_command_tokens(words);
        ASSERT_TRUE(commands);
        ASSERT_TRUE((**handler.state().try_lock()).key_bindings.add_binding(table, key_named(name), std::nullopt, repeat,
                                                                            std::move(*commands)));
    }
    void set_global(proto::OptionName option, const char* value) {
        ASSERT_TRUE((**handler.state().try_lock())
                        .options.set(proto::ScopeSelector{proto::ScopeSelector::Global{}}, option, value,
                                     proto::SetOptionMode::Replace));
    }
    PaneTranscriptHandle transcript_of(const proto::PaneTarget& target) {
        return *(**handler.state().try_lock()).transcript_handle(target);
    }
    // Whether an overlay frame went to the client since the last look.
    bool received_overlay(std::size_t screen) {
        // Reads the queue to its end even after an overlay was found, so the next look starts
        // empty. Tests therefore call this once before the key under test and discard the answer.
        bool overlay = false;
        while (auto message = screens[screen].try_recv()) {
            overlay = overlay || message->kind == AttachControl::Kind::Overlay;
        }
        return overlay;
    }
};

TEST_F(KeyDispatch, ThePrefixThenNOrPMovesBetweenWindowsAndReturnsToRoot) {
    EXPECT_EQ(press("C-b"), true);
    EXPECT_EQ(table_of(10), "prefix");
    EXPECT_EQ(press("n"), true);
    EXPECT_EQ(current_window("work"), 1u);
    EXPECT_EQ(table_of(10), std::nullopt) << "n does not repeat";
    EXPECT_EQ(press("n"), false) << "n alone is the root table's, which does not bind it";
    EXPECT_EQ(press("C-b"), true);
    EXPECT_EQ(press("p"), true);
    EXPECT_EQ(current_window("work"), 0u);
}

TEST_F(KeyDispatch, ARepeatableArrowMovesAgainWithoutThePrefixUntilItsWindowCloses) {
    ASSERT_EQ(active_pane(), 0u);
    EXPECT_EQ(press("C-b"), true);
    EXPECT_EQ(press("Right"), true);
    EXPECT_EQ(active_pane(), 1u) << "the next pane in list order";
    clock->advance(400ms);
    EXPECT_EQ(press("Right"), true) << "within repeat-time (500 ms)";
    EXPECT_EQ(active_pane(), 0u) << "wrapped to the first pane";
    EXPECT_EQ(table_of(10), "prefix");
    // The repeat at 400 ms opened a new window that lasts until 900 ms. Another 501 ms lands at
    // 901, just past its end.
    clock->advance(501ms);
    EXPECT_EQ(press("Right"), false) << "the window closed: Right is the root table's";
    EXPECT_EQ(active_pane(), 0u);
    EXPECT_EQ(table_of(10), std::nullopt);
}

TEST_F(KeyDispatch, AKeyThatDoesNotRepeatEndsTheRepeatInTheDefaultTable) {
    EXPECT_EQ(press("C-b"), true);
    // Left repeats, so the client stays in the prefix table afterwards, which is the state that
    // the next key has to end.
    EXPECT_EQ(press("Left"), true);
    EXPECT_EQ(active_pane(), 1u) << "the previous pane, wrapping";
    EXPECT_EQ(press("n"), false) << "n of prefix does not repeat: looked up in root, unbound there, passed on";
    // Still window 0, so the prefix table's n, which would have moved to window 1, did not run.
    EXPECT_EQ(current_window("work"), 0u);
    EXPECT_EQ(table_of(10), std::nullopt);
}

TEST_F(KeyDispatch, TheFirstRepeatWindowFollowsInitialRepeatTime) {
    set_global(proto::OptionName::InitialRepeatTime, "100");
    EXPECT_EQ(press("C-b"), true);
    EXPECT_EQ(press("Right"), true);
    // 150 ms is past the initial 100 ms but well inside the default 500 ms, so the refusal below
    // can only come from the initial repeat time.
    clock->advance(150ms);
    EXPECT_EQ(press("Right"), false) << "the first window was 100 ms";
    // The refused key ended the repeat, so this prefix and Right open a first window of 100 ms
    // once more, and 90 ms later it is still open.
    EXPECT_EQ(press("C-b"), true);
    EXPECT_EQ(press("Right"), true);
    clock->advance(90ms);
    EXPECT_EQ(press("Right"), true) << "a repeat within the first window";
    // 400 ms would be too late for the initial 100 ms but fits the 500 ms window opened by the
    // repeat just before.
    clock->advance(400ms);
    EXPECT_EQ(press("Right"), true) << "later windows are repeat-time long";
}

TEST_F(KeyDispatch, UnboundKeysAfterThePrefixAreDroppedExceptMouseMoves) {
    EXPECT_EQ(press("C-b"), true);
    EXPECT_EQ(press("g"), true) << "dropped";
    EXPECT_EQ(table_of(10), std::nullopt);
    EXPECT_EQ(press("g"), false) << "back in root";
    EXPECT_EQ(press("C-b"), true);
    EXPECT_EQ(press("MouseMovePane"), false) << "a mouse move is passed on";
    // Dropped or passed on, an unbound key takes the client out of the prefix table either way.
    EXPECT_EQ(table_of(10), std::nullopt);
}

TEST_F(KeyDispatch, ThePrefixTimeOutSendsALaterKeyToTheDefaultTable) {
    set_global(proto::OptionName::PrefixTimeout, "1000");
    EXPECT_EQ(press("C-b"), true);
    clock->advance(900ms);
    EXPECT_EQ(press("n"), true) << "within the time-out";
    EXPECT_EQ(current_window("work"), 1u);
    EXPECT_EQ(press("C-b"), true);
    clock->advance(1500ms);
    EXPECT_EQ(press("n"), false) << "1500 ms later n is the root table's";
    EXPECT_EQ(current_window("work"), 1u);
    EXPECT_EQ(table_of(10), std::nullopt);
}

TEST_F(KeyDispatch, APrefixKeyInAnotherTableIsThatTablesKey) {
    ASSERT_TRUE(run_here(set_attached_key_table(handler, 10, std::string("custom"), clock->now())));
    EXPECT_EQ(press("C-b"), false) << "unbound in custom: passed on, not the prefix";
    // The unbound key also ended the stay in "custom", so the next key is looked up in the default
    // table, where a prefix key works again.
    EXPECT_EQ(table_of(10), std::nullopt);

    set_global(proto::OptionName::Prefix2, "C-a");
    EXPECT_EQ(press("C-a"), true);
    EXPECT_EQ(table_of(10), "prefix") << "the second prefix";
    EXPECT_EQ(press("C-a"), true) << "in prefix, C-a is unbound and dropped";
    // The dropped C-a has put the client back in the default table, so C-b would count as the
    // prefix here if the option still named it.
    set_global(proto::OptionName::Prefix, "None");
    EXPECT_EQ(press("C-b"), false) << "no prefix: C-b is an ordinary key";
}

TEST_F(KeyDispatch, UnboundKeysInCopyModeAreSwallowed) {
    const proto::PaneTarget target = input_target("work");
    // The same key outside copy mode is passed on, so the true further down is due to the mode and
    // not to a binding of F12.
    EXPECT_EQ(press("F12"), false);
    transcript_of(target)->with([](PaneTranscript& t) {
        t.set_copy_mode_state(PaneCopyMode{std::make_shared<IdleCopyMode>(), false});
        return 0;
    });
    EXPECT_EQ(press("F12"), true);
}

TEST_F(KeyDispatch, AKeyLeavesClockModeAndDoesNothingElse) {
    const proto::PaneTarget target = input_target("work");
    EXPECT_EQ(run_here(clock_mode::target_is_in_clock_mode(handler, target)), false);
    transcript_of(target)->with([](PaneTranscript& t) { return t.enter_clock_mode(); });
    EXPECT_EQ(run_here(clock_mode::target_is_in_clock_mode(handler, target)), true);
    // Pressed with the prefix key on purpose: it would normally switch tables, and the same key
    // does so at the end of the test, once the mode is gone.
    EXPECT_EQ(press("C-b"), true);
    EXPECT_EQ(table_of(10), std::nullopt) << "the key only left clock mode";
    EXPECT_EQ(run_here(clock_mode::target_is_in_clock_mode(handler, target)), false);
    EXPECT_EQ(run_here(clock_mode::exit_clock_mode(handler, target)), false) << "nothing to leave";
    // The session has no window 7, so both calls are given a target that leads to no pane.
    const proto::PaneTarget missing{target.session_name, 7, 0};
    EXPECT_FALSE(run_here(clock_mode::target_is_in_clock_mode(handler, missing)));
    EXPECT_FALSE(run_here(clock_mode::exit_clock_mode(handler, missing)));
    EXPECT_EQ(press("C-b"), true);
    EXPECT_EQ(table_of(10), "prefix");
}

TEST_F(KeyDispatch, AFailingPrefixMoveIsShownForTypedKeysAndReturnedForReplayedOnes) {
    // The session "solo" has a single window, so the n that follows has nowhere to go.
    EXPECT_EQ(press("C-b", 20), true);
    (void)received_overlay(0);
    EXPECT_EQ(press("n", 20), true) << "shown, and the key consumed";
    EXPECT_EQ(messages(), std::vector<std::string>{"No next window"});
    EXPECT_FALSE(received_overlay(0)) << "a client of another session sees nothing";

    // The prefix is needed again because the failed n used up the first one.
    EXPECT_EQ(replay("C-b", 20), true);
    auto replayed = replay("n", 20);
    ASSERT_FALSE(replayed);
    EXPECT_EQ(attached_status_message_for_error(replayed.error()), "No next window");
    EXPECT_EQ(messages().size(), 1u) << "a replayed key's error is only returned";
}

TEST_F(KeyDispatch, AFailingBindingIsShownOnEveryClientOfTheSession) {
    // The session has no window 9, so the binding parses and is stored but fails when it runs.
    bind("root", "F6", {"select-window", "-t", ":9"});
    (void)received_overlay(0);
    (void)received_overlay(2);
    EXPECT_EQ(press("F6"), true);
    ASSERT_EQ(messages().size(), 1u);
    EXPECT_TRUE(received_overlay(0));
    EXPECT_TRUE(received_overlay(2)) << "the read-only client of the same session too";
    EXPECT_FALSE(received_overlay(1));

    auto replayed = replay("F6");
    ASSERT_FALSE(replayed) << "replayed: the error comes back";
    // The count is still the one from the typed key, so the replay added nothing to the log.
    EXPECT_EQ(messages().size(), 1u);
}

TEST_F(KeyDispatch, ABindingRunsItsCommandsThroughTheQueue) {
    bind("root", "F7", {"rename-window", "renamed"});
    EXPECT_EQ(press("F7"), true);
    // Taken only after the key has run, since the queued command needs the same state; the lock is
    // then held to the end of the test.
    auto state = handler.state().try_lock();
    EXPECT_EQ((**state).sessions.session(session_named("work"))->window_at(0)->name, "renamed");
    EXPECT_TRUE((**state).message_log.empty());
}

TEST_F(KeyDispatch, ABindingThatListsKeysShowsTheListInAPopupWithoutAMessage) {
    bind("root", "F9", {"list-keys", "-T", "prefix", "d"});
    (void)received_overlay(0);
    (void)received_overlay(2);
    EXPECT_EQ(press("F9"), true);
    EXPECT_EQ(messages(), std::vector<std::string>{});
    // Copies the popup out, so that it can be examined after the client's entry is no longer being
    // visited.
    auto popup = with_client(10, [](ActiveAttach& c) -> std::optional<PopupOverlayState> {
        if (!overlay_slot(c).overlay_state || overlay_slot(c).overlay_state->popup() == nullptr) return std::nullopt;
        return *overlay_slot(c).overlay_state->popup();
    });
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->title, "list-keys (q/Esc=close)");
    EXPECT_EQ(popup->rect, (render::overlay::OverlayRect{4, 2, 90, 24})) << "90% by 80% of 100 by 30";
    const std::string drawn = render_client_overlay(ClientOverlayState{*popup});
    EXPECT_NE(drawn.find("-T prefix d"), std::string::npos) << drawn;
    EXPECT_TRUE(received_overlay(0));
    EXPECT_FALSE(received_overlay(2)) << "only the client that pressed the key";

    // Replayed keys report nothing, and show nothing either.
    ASSERT_TRUE(run_here(clear_interactive_overlay(handler, 10, false)));
    EXPECT_EQ(replay("F9"), true);
    EXPECT_EQ(with_client(10, [](ActiveAttach& c) { return overlay_slot(c).overlay_state.has_value(); }), false);
}

TEST_F(KeyDispatch, WhatABindingPrintsIsShownInAPopupTitledByTheCommand) {
    struct Case {
        std::vector<std::string> words;
        std::vector<std::string> messages;
        std::optional<std::string> title;
    };
    // In the first row -Z is taken as a key name, so the command fails and its message is logged.
    // The missing table in the second row lists nothing but succeeds, which gives neither a
    // message nor a popup.
    const Case cases[] = {
        // A failing list-keys is reported as any failing binding.
        {{"list-keys", "-Z"}, {"server error: unknown key: -Z"}, std::nullopt},
        // Nothing to list.
        {{"list-keys", "-T", "nosuch"}, {}, std::nullopt},
        {{"show-options", "-g", "status"}, {}, "show-options (q/Esc=close)"},
    };
    for (const Case& c : cases) {
        bind("root", "F9", c.words);
        (void)received_overlay(0);
        EXPECT_EQ(press("F9"), true) << c.words[0];
        EXPECT_EQ(messages(), c.messages) << c.words[0];
        const auto title = with_client(10, [](ActiveAttach& client) -> std::optional<std::string> {
            if (!overlay_slot(client).overlay_state || overlay_slot(client).overlay_state->popup() == nullptr)
                return std::nullopt;
            return overlay_slot(client).overlay_state->popup()->title;
        });
        EXPECT_EQ(title, c.title) << c.words[0];
        // The rows share one fixture, so a popup or message left over would be counted against the
        // next row.
        ASSERT_TRUE(run_here(clear_interactive_overlay(handler, 10, false)));
        (**handler.state().try_lock()).message_log.clear();
    }
}

TEST_F(KeyDispatch, DirectCopyModeBindingsRefuseReadOnlyClientsAndReportFailures) {
    bind("root", "F5", {"send-keys", "-X", "cursor-down"});
    // The pane is not in copy mode either, yet the answer is about the read-only client: that
    // check comes before the command is tried on the pane.
    EXPECT_EQ(press("F5", 30), true) << "refused, reported, consumed";
    EXPECT_EQ(messages(), std::vector<std::string>{"server error: client is read-only"});
    auto replayed = replay("F5", 30);
    ASSERT_FALSE(replayed);
    EXPECT_EQ(replayed.error().message(), "server error: client is read-only");

    EXPECT_EQ(press("F5"), true) << "a copy-mode command that fails does not end the attachment";
    // The last entry is compared because the read-only message from client 30 is still in the log.
    EXPECT_EQ(messages().back(), "server error: pane is not in copy mode");
    auto outside = replay("F5");
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error().message(), "server error: pane is not in copy mode");
}

TEST_F(KeyDispatch, AClientThatWentAwayFails) {
    // Client 99 was never attached. The key is still aimed at a real pane of "work", so the
    // failure comes from the client and not from the target.
    auto gone = press("a", 99);
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message(), "server error: attached client disappeared");
}

}  // namespace
}  // namespace zenk::server
