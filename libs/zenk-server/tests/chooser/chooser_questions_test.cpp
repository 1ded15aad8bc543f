// A chooser's prompts and questions on an attached client: what each key
// opens, what a filter, a search, a command, an option value or a binding
// command answer does, which kills a question guards, what a refused or
// cancelled question leaves, and how a failed answer is reported.
#include "chooser/chooser_questions.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "zenk/core/command_parser/command_parser.hpp"
#include "attach/attach_fixture.hpp"
#include "chooser/chooser_keys.hpp"
#include "chooser/chooser_runtime.hpp"
#include "hooks/hook_runtime.hpp"
#include "prompt/prompt_lifecycle.hpp"
#include "queue/command_queue_executor.hpp"
#include "chooser/chooser_client_state.hpp"
#include "prompt/prompt_client_state.hpp"

namespace zenk::server {
namespace {

using testing::session_named;
using Kind = PromptInputEvent::Kind;

// The helpers fall into three groups: some press keys, some look at or change the chooser in the
// client's slot, and some read server state back. A key returns once it is handled, but the work
// of an answered prompt may still be waiting on the io context. So a test follows an answer with
// wait_until for an expected change, or with settle when it has to show that nothing happened.
struct ChooserQuestions : testing::AttachFixture {
    static constexpr std::uint32_t kClient = 4343;

    // Sessions "main" (the client's), "s1", "s2" and "victim" (windows 0 and
    // 1), and a tree chooser open on the client.
    void SetUp() override {
        // The base fixture comes first: the sessions, the queue runs and the attach below all work
        // on the handler it provides.
        AttachFixture::SetUp();
        for (const char* name : {"main", "s1", "s2", "victim"}) new_session(name);
        // The -d keeps window 0 current, and the second window gets index 1. Tests count on this:
        // window_count("victim") starts at 2, and window_key("victim", 1) names a real row.
        run_list("new-window -d -t victim");
        // The receiver is held in a member so that the client's control channel stays open for the
        // length of the test.
        receiver.emplace(attach(kClient, "main"));
        open({});
    }

    // An opening can succeed and still install nothing, as with a buffer chooser when there are no
    // buffers, so the slot is checked as well as the result. A failed ASSERT here leaves only this
    // helper; the calling test carries on.
    void open(ModeTreeLaunch launch) {
        const HookRuntime hooks;
        ASSERT_TRUE(run(mode_tree_runtime::open_mode_tree(handler, std::move(launch), kClient, std::nullopt, hooks)));
        ASSERT_TRUE(chooser());
    }

    // The text is taken by value so that it lives in the coroutine's frame until the queue has
    // run. EXPECT is used because ASSERT expands to a plain return, which a coroutine may not
    // contain.
    boost::asio::awaitable<queue::QueueRunResult> queue_run(std::string text) {
        auto parsed = core::command_parser::CommandParser().parse(text);
        EXPECT_TRUE(parsed) << text;
        co_return co_await queue::execute_command_queue(handler, kClient, std::move(*parsed),
                                                        queue::QueueExecutionContext{}, false);
    }
    // The queue's result is dropped, so a command that fails shows up only in what the test checks
    // next.
    void run_list(std::string text) { (void)run(queue_run(std::move(text))); }

    // Drives the io context in 5 ms slices until the condition holds, for at most ten seconds. The
    // condition is tested between slices, never while a handler is running.
    bool wait_until(const std::function<bool()>& condition) {
        for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
             std::chrono::steady_clock::now() < deadline;) {
            if (condition()) return true;
            // A context that ran out of work is stopped, and run_for would then return at once
            // without running anything posted since.
            if (io.stopped()) io.restart();
            io.run_for(std::chrono::milliseconds(5));
        }
        // One last look, for a condition that became true during the final slice.
        return condition();
    }
    // Runs what is ready until nothing is (the task of an answer included).
    void settle() {
        // poll runs handlers that are ready and does not wait for timers, so work that needs time
        // to pass belongs in wait_until. The cap of 1000 rounds keeps handlers that post
        // themselves again from hanging the test.
        for (int i = 0; i < 1000; ++i) {
            if (io.stopped()) io.restart();
            if (io.poll() == 0) return;
        }
    }

    // Returns a copy, which a test can keep and compare with a later state. nullopt means either
    // that the client is gone or that its chooser is closed.
    std::optional<ModeTreeClientState> chooser() {
        ActiveAttach* record = client(kClient);
        if (record == nullptr) return std::nullopt;
        return chooser_slot(*record).mode_tree;
    }
    // Changes the state in place in the client's slot. Nothing is stored through the runtime, so
    // no refresh follows; the next key works on the edited state.
    void edit_chooser(const std::function<void(ModeTreeClientState&)>& edit) {
        ActiveAttach* record = client(kClient);
        ASSERT_TRUE(record != nullptr && chooser_slot(*record).mode_tree);
        edit(*chooser_slot(*record).mode_tree);
    }
    // Builds the rows anew from the current state instead of reading a drawn frame, so a changed
    // filter shows at once. Without a chooser the result is empty too, so a test that loops over
    // the rows must first check that there are some.
    std::vector<std::string> visible_rows() {
        std::optional<ModeTreeClientState> state = chooser();
        if (!state) return {};
        return run(mode_tree_runtime::build_mode_tree(handler, *state, kClient, mode_tree_build::RowTexts::Later))
            .visible;
    }

    // A key for the chooser; it must be taken.
    void press_chooser(PromptInputEvent event) {
        // A prompt opened by the key is in place when this returns, so tests read shown_prompt
        // right afterwards without waiting.
        auto handled = run(mode_tree_keys::handle_mode_tree_key_event(handler, kClient, std::move(event)));
        ASSERT_TRUE(handled) << handled.error().message();
    }
    // Checks that the event was taken, not what it led to: after Enter or a deciding key, the
    // answer's effect has to be waited for.
    void press_prompt(PromptInputEvent event) {
        EXPECT_TRUE(run(prompt::handle_client_prompt_event(handler, kClient, std::move(event))));
    }
    // Types `text` at the open prompt and enters it.
    void answer(std::u32string_view text) {
        // The characters are added to whatever the prompt already holds. Where it opens with
        // earlier text, the test sends Ctrl-U first, or the answer would be joined to that text.
        for (char32_t c : text) press_prompt(PromptInputEvent::character_key(c));
        press_prompt(PromptInputEvent::of(Kind::Enter));
    }
    // nullopt stands for a missing client as well as for no open prompt.
    std::optional<render::RenderedPrompt> shown_prompt() {
        ActiveAttach* record = client(kClient);
        if (record == nullptr || !prompt_slot(*record).prompt) return std::nullopt;
        return prompt_slot(*record).prompt->rendered_prompt();
    }

    bool has_session(const char* name) {
        auto state = handler.state().try_lock();
        return (**state).sessions.session(session_named(name)) != nullptr;
    }
    // A missing session counts as 0, so a kill that took the whole session cannot pass for one
    // that left a single window.
    std::size_t window_count(const char* name) {
        auto state = handler.state().try_lock();
        const core::Session* session = (**state).sessions.session(session_named(name));
        return session == nullptr ? 0 : session->windows.size();
    }
    std::optional<std::string> buffer(const char* name) {
        auto state = handler.state().try_lock();
        return (**state).buffers.get(name);
    }
    // Looks for the text anywhere in each entry of the whole log, earlier messages included. The
    // text must therefore be something the earlier steps of the test have not logged.
    bool logged(std::string_view text) {
        auto state = handler.state().try_lock();
        for (const MessageEntry& entry : (**state).message_log) {
            if (entry.text.find(text) != std::string::npos) return true;
        }
        return false;
    }
    // Entries come oldest first. Filter and search answers share the Search list, while commands,
    // option values and binding commands go to Command.
    std::vector<std::string> history(PromptKind kind) {
        auto store = handler.prompt_history().try_lock();
        return (**store).entries(kind);
    }

    std::optional<async::Receiver<AttachControl>> receiver;
};

TEST_F(ChooserQuestions, EachPromptKeyOpensItsPromptAndEscapeChangesNothing) {
    // Seeds a filter and a search so that the prompts have something to show; with an empty state,
    // a prompt that forgot to fill its input would look the same.
    edit_chooser([](ModeTreeClientState& c) {
        c.filter_text = "s";
        c.search = ModeTreeSearch{"vic", ModeTreeSearchDirection::Up};
    });
    const ModeTreeClientState before = *chooser();
    struct Case {
        PromptInputEvent key;
        std::string prompt;
        std::string input;
    };
    const std::vector<Case> cases{
        {PromptInputEvent::character_key(U'f'), "(filter) ", "s"},
        // Either search shows the last search text, whichever way it went.
        {PromptInputEvent::ctrl('s'), "(search down) ", "vic"},
        {PromptInputEvent::ctrl('r'), "(search up) ", "vic"},
        {PromptInputEvent::character_key(U':'), ":", ""},
    };
    for (const Case& c : cases) {
        press_chooser(c.key);
        auto shown = shown_prompt();
        ASSERT_TRUE(shown) << c.prompt;
        EXPECT_EQ(shown->prompt, c.prompt);
        EXPECT_EQ(shown->input, c.input) << c.prompt;
        // Escape comes before settle, so a task that a cancelled prompt might have left behind has
        // run before the state is compared with the earlier copy.
        press_prompt(PromptInputEvent::of(Kind::Escape));
        settle();
        EXPECT_FALSE(shown_prompt()) << c.prompt;
        EXPECT_EQ(chooser(), before) << c.prompt;
    }
    // Four prompts were opened and cancelled, and neither history has gained an entry: only
    // entered answers are recorded.
    EXPECT_TRUE(history(PromptKind::Search).empty());
    EXPECT_TRUE(history(PromptKind::Command).empty());

    // Without a chooser no prompt opens.
    ASSERT_TRUE(run(mode_tree_runtime::dismiss_mode_tree(handler, kClient)));
    // The prompt is started directly, because no chooser is left to take a key. The refusal has to
    // come before the prompt is installed, which the last check confirms.
    auto refused = run(mode_tree_questions::start_mode_tree_prompt(handler, kClient, ModeTreePromptCallback::filter()));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "server error: mode-tree is not active");
    EXPECT_FALSE(shown_prompt());
}

TEST_F(ChooserQuestions, FilterAnswerRebuildsTheRowsAndABlankOneClearsIt) {
    // Both offsets start away from zero, so the checks for 0 below prove that the answer reset
    // them.
    edit_chooser([](ModeTreeClientState& c) {
        c.scroll_offset = 2;
        c.preview_offset = 5;
    });
    press_chooser(PromptInputEvent::character_key(U'f'));
    // The blanks around the word are cut before it becomes the filter: "  victim " is stored as
    // "victim".
    answer(U"  victim ");
    ASSERT_TRUE(wait_until([&] { return chooser() && chooser()->filter_text == "victim"; }));
    EXPECT_EQ(chooser()->scroll_offset, 0u);
    EXPECT_EQ(chooser()->preview_offset, 0u);
    const std::vector<std::string> filtered = visible_rows();
    // The loop below would pass on an empty list, so the rows must be shown to exist first.
    ASSERT_FALSE(filtered.empty());
    for (const std::string& row : filtered) EXPECT_NE(row.find(":victim"), std::string::npos) << row;

    press_chooser(PromptInputEvent::character_key(U'f'));
    ASSERT_TRUE(shown_prompt());
    EXPECT_EQ(shown_prompt()->input, "victim");
    // The prompt opens holding "victim". Without Ctrl-U the blanks would be added after it, and
    // cutting them would give "victim" again instead of clearing the filter.
    press_prompt(PromptInputEvent::ctrl('u'));
    // A no-break space between two plain ones also counts as blank. The filter becomes unset, not
    // an empty string.
    answer(U" \u00a0 ");
    ASSERT_TRUE(wait_until([&] { return chooser() && !chooser()->filter_text; }));
    EXPECT_EQ(chooser()->scroll_offset, 0u);
    EXPECT_GT(visible_rows().size(), filtered.size());
    // Both answers go to the search history as typed.
    EXPECT_EQ(history(PromptKind::Search), (std::vector<std::string>{"  victim ", " \u00a0 "}));
    EXPECT_TRUE(history(PromptKind::Command).empty());
}

TEST_F(ChooserQuestions, SearchAnswersMoveTheSelectionInTheirDirection) {
    const std::string main = mode_tree::session_key("main");
    const std::string s2 = mode_tree::session_key("s2");
    const std::string victim = mode_tree::session_key("victim");
    // With nothing expanded the sessions are the rows, and the selection starts on main. The cases
    // build on each other: down from main to victim, then up from victim to s2, where the empty
    // answer leaves it.
    edit_chooser([&](ModeTreeClientState& c) {
        c.expanded.clear();
        c.selected = main;
    });
    struct Case {
        PromptInputEvent key;
        std::u32string text;
        std::optional<std::string> search;
        std::string selected;
    };
    const std::vector<Case> cases{
        {PromptInputEvent::ctrl('s'), U"victim", "victim", victim},
        {PromptInputEvent::ctrl('r'), U"s2", "s2", s2},
        // An empty answer forgets the search and leaves the selection.
        {PromptInputEvent::ctrl('s'), U"", std::nullopt, s2},
    };
    for (const Case& c : cases) {
        press_chooser(c.key);
        // From the second case on, the prompt opens with the last search text; without Ctrl-U the
        // answer would read "victims2" and match no session.
        press_prompt(PromptInputEvent::ctrl('u'));
        answer(c.text);
        // Waits for the text and the selection together, so the next case does not start from a
        // half-applied answer.
        ASSERT_TRUE(wait_until([&] {
            auto state = chooser();
            const std::optional<std::string> text =
                state && state->search ? std::optional(state->search->text) : std::nullopt;
            return state && text == c.search && state->selected == c.selected;
        })) << c.selected;
    }
    EXPECT_EQ(chooser()->search, std::nullopt);
}

TEST_F(ChooserQuestions, CommandAnswerRunsOncePerTaggedRowAfterTheChooserCloses) {
    edit_chooser([](ModeTreeClientState& c) {
        // The tags are written s2 first, yet the buffer ends up with s1 first, so the runs do not
        // follow the order given here.
        c.tagged = {mode_tree::session_key("s2"), mode_tree::session_key("s1")};
    });
    // Blank: nothing runs and the chooser stays.
    press_chooser(PromptInputEvent::character_key(U':'));
    // Even an answer of blanks is kept in the history, as the last check of this test shows,
    // though it runs no command.
    answer(U"   ");
    settle();
    EXPECT_TRUE(chooser());

    press_chooser(PromptInputEvent::character_key(U':'));
    // Each run puts its row's target in place of %%, and -a appends, so the buffer records the
    // runs in order: "=s1:," after the first and "=s1:,=s2:," after the second. A repeated or
    // skipped run would change the text.
    answer(U"set-buffer -a -b log '%%,'");
    ASSERT_TRUE(wait_until([&] { return buffer("log") == "=s1:,=s2:,"; })) << buffer("log").value_or("none");
    EXPECT_FALSE(chooser());
    EXPECT_EQ(history(PromptKind::Command), (std::vector<std::string>{"   ", "set-buffer -a -b log '%%,'"}));
}

TEST_F(ChooserQuestions, AFailingCommandStopsTheRunsAndIsReported) {
    edit_chooser([](ModeTreeClientState& c) {
        c.tagged = {mode_tree::session_key("s1"), mode_tree::session_key("s2"), mode_tree::session_key("victim")};
    });
    // The first run kills s2, so the second fails; the third never runs.
    press_chooser(PromptInputEvent::character_key(U':'));
    // For s1 the kill succeeds and "=s1:," is appended. For s2 the target is already gone, so the
    // kill fails and the set-buffer after it in the same list is skipped. Had the victim run
    // followed, it would have failed on the same kill.
    answer(U"kill-session -t =s2 ; set-buffer -a -b log '%%,'");
    ASSERT_TRUE(wait_until([&] { return logged("s2"); }));
    // The report may be logged before everything has finished; settling gives any further run the
    // chance to show itself in the buffer.
    settle();
    EXPECT_EQ(buffer("log"), "=s1:,");
    EXPECT_TRUE(has_session("victim"));
    EXPECT_FALSE(chooser());

    // An answer that does not parse runs nothing and reports the parser.
    open({});
    // The earlier command closed the first chooser, so a second was opened for this answer. It
    // closes too, although the brace is never ended and nothing can run.
    press_chooser(PromptInputEvent::character_key(U':'));
    answer(U"set-buffer -b log {");
    ASSERT_TRUE(wait_until([&] { return !chooser(); }));
    ASSERT_TRUE(wait_until([&] { return logged("missing }"); }));
    EXPECT_EQ(buffer("log"), "=s1:,");
}

TEST_F(ChooserQuestions, OptionValueAnswers) {
    const proto::OptionScopeSelector server{proto::OptionScopeSelector::ServerGlobal{}};
    // Reads the option as text through the lock each time, so the same lambda serves both for the
    // value before and for waiting on the new one.
    auto escape_time = [&] {
        auto state = handler.state().try_lock();
        return std::string((**state).options.resolve(nullptr, proto::OptionName::EscapeTime).value_or(""));
    };
    const std::string before = escape_time();
    struct Case {
        std::string value;
        AccessMode access;
        bool applied;
    };
    // The refused cases come first, because they are compared with the value from before the test;
    // the accepted one changes it. The second and third differ only in the client's access, so the
    // read-only refusal cannot be blamed on the value 7.
    const std::vector<Case> cases{
        {"not-a-number", AccessMode::ReadWrite, false},
        {"7", AccessMode::ReadOnly, false},
        {"7", AccessMode::ReadWrite, true},
    };
    for (const Case& c : cases) {
        // Set on the client's record before each call. The last case leaves it at ReadWrite, which
        // the prompt below needs for its answer to be applied.
        client(kClient)->access_mode = c.access;
        auto applied =
            run(mode_tree_questions::apply_customize_option_value(handler, kClient, server, "escape-time", c.value));
        EXPECT_EQ(applied.has_value(), c.applied) << c.value;
        EXPECT_EQ(escape_time(), c.applied ? c.value : before) << c.value;
        if (c.access == AccessMode::ReadOnly) {
            EXPECT_EQ(applied.error().message(), "server error: client is read-only");
        }
    }

    // Through the prompt, even after the chooser closed.
    ASSERT_TRUE(run(mode_tree_questions::start_mode_tree_prompt(
        handler, kClient, ModeTreePromptCallback::option_value(server, "escape-time"))));
    ASSERT_TRUE(shown_prompt());
    EXPECT_EQ(shown_prompt()->prompt, "value ");
    // The callback carries the scope and the option's name itself, so the answer needs nothing
    // from the chooser. Starting a prompt does need one, which is why the dismissal comes second.
    ASSERT_TRUE(run(mode_tree_runtime::dismiss_mode_tree(handler, kClient)));
    // The option gets "12" with the blanks cut, while the history keeps " 12 " as it was typed.
    answer(U" 12 ");
    EXPECT_TRUE(wait_until([&] { return escape_time() == "12"; })) << escape_time();
    EXPECT_EQ(history(PromptKind::Command), std::vector<std::string>{" 12 "});
}

TEST_F(ChooserQuestions, BindingCommandAnswers) {
    const core::keys::KeyCode z = *core::keys::key_string_lookup_string("z");
    // Gives the binding of z in the prefix table written back as command text, so comparisons see
    // the parsed command and not the spacing it was typed with. nullopt means that z is not bound.
    auto bound = [&]() -> std::optional<std::string> {
        auto state = handler.state().try_lock();
        const core::keys::KeyBinding* binding = (**state).key_bindings.get_binding("prefix", z);
        if (binding == nullptr) return std::nullopt;
        return binding->commands.to_command_string();
    };
    // z has its default binding; a command that does not parse leaves it.
    const std::optional<std::string> before = bound();
    ASSERT_TRUE(before);
    struct Case {
        std::string command;
        std::optional<std::string> bound;
        std::string error;
    };
    // An empty error marks a case that must succeed. In the second, the extra blanks between words
    // go and the quotes stay, since the argument "hi there" holds a space of its own.
    const std::vector<Case> cases{
        {"display-message {", before, "server error: missing }"},
        {"display-message  -p   'hi there'", "display-message -p 'hi there'", ""},
    };
    for (const Case& c : cases) {
        auto applied = run(mode_tree_questions::apply_customize_key_value(handler, kClient, "prefix", z, c.command));
        EXPECT_EQ(applied.has_value(), c.error.empty()) << c.command;
        // Only the start of the message is compared, which leaves room for the parser to add more
        // after it.
        if (!applied) EXPECT_TRUE(applied.error().message().starts_with(c.error)) << applied.error().message();
        EXPECT_EQ(bound(), c.bound) << c.command;
    }
    // Through the prompt.
    ASSERT_TRUE(run(
        mode_tree_questions::start_mode_tree_prompt(handler, kClient, ModeTreePromptCallback::key_value("prefix", z))));
    ASSERT_TRUE(shown_prompt());
    EXPECT_EQ(shown_prompt()->prompt, "command ");
    // The answer is stored as the new binding; it does not have to be pressed or run for the check
    // to see it.
    answer(U"kill-pane");
    EXPECT_TRUE(wait_until([&] { return bound() == "kill-pane"; })) << bound().value_or("none");
}

TEST_F(ChooserQuestions, OnlyYKillsTheCurrentRow) {
    const std::string window = mode_tree::window_key("victim", 1);
    struct Case {
        PromptInputEvent key;
        bool kills;
    };
    // The accepting key comes last because it removes the window that the refusals need. Capital Y
    // is among the refusals: the question tells upper from lower case, and Enter does not stand
    // for yes.
    const std::vector<Case> cases{
        {PromptInputEvent::character_key(U'n'), false}, {PromptInputEvent::character_key(U'Y'), false},
        {PromptInputEvent::of(Kind::Enter), false},     {PromptInputEvent::of(Kind::Escape), false},
        {PromptInputEvent::character_key(U'y'), true},
    };
    for (const Case& c : cases) {
        // The window's row exists only while its session is expanded, and x asks about the
        // selected row. Both are set again each round, so no case depends on where the one before
        // left the selection.
        edit_chooser([&](ModeTreeClientState& state) {
            state.expanded.insert(mode_tree::session_key("victim"));
            state.selected = window;
        });
        press_chooser(PromptInputEvent::character_key(U'x'));
        ASSERT_TRUE(shown_prompt());
        EXPECT_EQ(shown_prompt()->prompt, "Kill window 1? ");
        press_prompt(c.key);
        // Lets a kill that was wrongly started take effect before the windows are counted.
        settle();
        if (c.kills) ASSERT_TRUE(wait_until([&] { return window_count("victim") == 1; }));
        EXPECT_EQ(window_count("victim"), c.kills ? 1u : 2u) << mode_tree_keys::key_name(c.key);
        // Unlike a command answer, a kill leaves the chooser open, which the rounds and questions
        // that follow rely on.
        EXPECT_TRUE(chooser());
    }
    // The questions of a pane and of a session.
    edit_chooser([&](ModeTreeClientState& state) { state.selected = mode_tree::pane_key("victim", 0, 0); });
    press_chooser(PromptInputEvent::character_key(U'x'));
    // With no prompt open, the comparison fails against an empty one instead of reading an empty
    // optional.
    EXPECT_EQ(shown_prompt().value_or(render::RenderedPrompt{}).prompt, "Kill pane 0? ");
    press_prompt(PromptInputEvent::of(Kind::Escape));
    edit_chooser([&](ModeTreeClientState& state) { state.selected = mode_tree::session_key("s1"); });
    press_chooser(PromptInputEvent::character_key(U'x'));
    EXPECT_EQ(shown_prompt().value_or(render::RenderedPrompt{}).prompt, "Kill session s1? ");
    press_prompt(PromptInputEvent::of(Kind::Escape));
    settle();
    EXPECT_TRUE(has_session("s1"));
}

TEST_F(ChooserQuestions, TaggedKillTakesTheRowsThatAreStillThere) {
    // Gives victim a third window, so that it still has window 0 when both tagged ones are gone.
    run_list("new-window -d -t victim");
    edit_chooser([&](ModeTreeClientState& state) {
        state.tagged = {mode_tree::window_key("victim", 1), mode_tree::window_key("victim", 2)};
    });
    press_chooser(PromptInputEvent::character_key(U'X'));
    ASSERT_TRUE(shown_prompt());
    EXPECT_EQ(shown_prompt()->prompt, "Kill 2 tagged? ");
    // One tagged window goes while the question is shown.
    run_list("kill-window -t victim:1");
    ASSERT_EQ(window_count("victim"), 2u);
    press_prompt(PromptInputEvent::character_key(U'y'));
    ASSERT_TRUE(wait_until([&] { return window_count("victim") == 1; }));
    settle();
    EXPECT_TRUE(has_session("victim"));
    // The missing window is skipped and not reported as a failed kill, since an error naming its
    // target would put "victim" in the log.
    EXPECT_FALSE(logged("victim"));
}

TEST_F(ChooserQuestions, BufferAndClientChoosersAskTheirOwnQuestions) {
    // Without a buffer the buffer chooser would not open, and the check inside open would fail.
    run_list("set-buffer -b b0 hello");
    struct Case {
        ModeTreeKind kind;
        std::string question;
    };
    const std::vector<Case> cases{
        {ModeTreeKind::Buffer, "delete selected buffers?"},
        {ModeTreeKind::Client, "detach selected clients?"},
    };
    for (const Case& c : cases) {
        ModeTreeLaunch launch;
        launch.kind = c.kind;
        open(launch);
        // The key for the current row and the key for the tagged rows bring up the same question
        // here, even with nothing tagged.
        for (const PromptInputEvent& key :
             {PromptInputEvent::character_key(U'x'), PromptInputEvent::character_key(U'X')}) {
            press_chooser(key);
            ASSERT_TRUE(shown_prompt()) << c.question;
            EXPECT_EQ(shown_prompt()->prompt, c.question);
            // Each question is refused before the next key, so b0 and the client must both still
            // be there after the loop.
            press_prompt(PromptInputEvent::character_key(U'n'));
        }
    }
    settle();
    EXPECT_EQ(buffer("b0"), "hello");
    EXPECT_TRUE(client(kClient));

    ModeTreeLaunch buffers;
    buffers.kind = ModeTreeKind::Buffer;
    // The loop ended on the client chooser, so a buffer chooser has to replace it before x can
    // delete b0.
    open(buffers);
    press_chooser(PromptInputEvent::character_key(U'x'));
    press_prompt(PromptInputEvent::character_key(U'y'));
    ASSERT_TRUE(wait_until([&] { return !buffer("b0"); }));
}

TEST_F(ChooserQuestions, AChooserOpenedWithYKillsAtOnce) {
    ModeTreeLaunch launch;
    // With auto_accept the x key asks nothing. The kill is part of handling the key, so the checks
    // after it need neither settle nor wait_until.
    launch.auto_accept = true;
    open(launch);
    edit_chooser([](ModeTreeClientState& state) { state.selected = mode_tree::session_key("s1"); });
    press_chooser(PromptInputEvent::character_key(U'x'));
    EXPECT_FALSE(shown_prompt());
    EXPECT_FALSE(has_session("s1"));
    // Nothing tagged that the chooser still has: the tagged kill kills nothing.
    edit_chooser([](ModeTreeClientState& state) { state.tagged = {mode_tree::session_key("gone")}; });
    press_chooser(PromptInputEvent::character_key(U'X'));
    EXPECT_FALSE(shown_prompt());
    EXPECT_TRUE(has_session("s2"));
    EXPECT_TRUE(has_session("victim"));
}

TEST_F(ChooserQuestions, AnsweredQuestionsThatFailAreReportedAndDetachingKillsNothing) {
    edit_chooser([](ModeTreeClientState& state) { state.selected = mode_tree::session_key("s1"); });
    // Read-only access does not keep x from asking; the refusal comes after y, and as the key
    // itself was taken, the log is where it shows.
    client(kClient)->access_mode = AccessMode::ReadOnly;
    press_chooser(PromptInputEvent::character_key(U'x'));
    press_prompt(PromptInputEvent::character_key(U'y'));
    ASSERT_TRUE(wait_until([&] { return logged("client is read-only"); }));
    EXPECT_TRUE(has_session("s1"));

    // The client leaves with the question open: its answer never comes.
    client(kClient)->access_mode = AccessMode::ReadWrite;
    press_chooser(PromptInputEvent::character_key(U'x'));
    ASSERT_TRUE(shown_prompt());
    {
        // The inner block ends the hold on the registry before settle runs tasks that may need it.
        // Removing the client drops its record, and the open prompt with it.
        auto registry = handler.attached_clients().try_lock();
        (void)(**registry).remove(kClient);
    }
    settle();
    EXPECT_TRUE(has_session("s1"));
}

}  // namespace
}  // namespace zenk::server
