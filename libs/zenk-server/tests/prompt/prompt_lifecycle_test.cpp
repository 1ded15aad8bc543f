// Prompts opened on an attached client from command lists: what they show,
// the list that waits for its prompt, cancelling, a client that goes away,
// the runs of background and incremental prompts, and the copy-mode search
// prompt that hands its answers back.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../attach/attach_fixture.hpp"
#include "zenk/core/command_parser/command_parser.hpp"
#include "keys/copy_mode_requests.hpp"
#include "prompt/prompt_lifecycle.hpp"
#include "prompt/prompt_queue.hpp"
#include "queue/command_queue_executor.hpp"
#include "prompt/prompt_client_state.hpp"
#include "views/attach_sending.hpp"

namespace zenk::server::testing {
namespace {

using Kind = PromptInputEvent::Kind;

// Attaches one client to session w and drives its prompts through the real command queue. A test
// starts a list as that client, waits until the prompt is in the client's prompt slot, presses
// keys one at a time, and then looks at the list's result, the paste buffers or the prompt
// history. The tests run the io context themselves, so work that is still pending moves on only
// while run, wait_until or io.run_for is running.
struct PromptLifecycleFixture : AttachFixture {
    static constexpr std::uint32_t kClient = 4242;

    void SetUp() override {
        AttachFixture::SetUp();
        new_session("w");
        receiver.emplace(attach(kClient, "w"));
    }

    // The text is taken by value because this is a coroutine: the parameter lives in its frame, so
    // the text is still there after start_list has returned to the test.
    boost::asio::awaitable<queue::QueueRunResult> queue_run(std::string text, std::uint32_t requester) {
        auto parsed = core::command_parser::CommandParser().parse(text);
        EXPECT_TRUE(parsed) << text;
        co_return co_await queue::execute_command_queue(handler, requester, std::move(*parsed),
                                                        queue::QueueExecutionContext{}, false);
    }
    // Runs the list to its end before it returns. It suits lists whose prompt has -b or -i, or
    // fails to open; a list that waits for its prompt needs start_list, since the keys can be
    // pressed only once control is back in the test.
    queue::QueueRunResult run_list(std::string text, std::uint32_t requester = kClient) {
        return run(queue_run(std::move(text), requester));
    }
    // Starts the list; it may wait for a prompt.
    void start_list(std::string text, std::optional<queue::QueueRunResult>& out) {
        // The result goes into out when the list ends, so an empty out means that the list is
        // still waiting. The caller's optional is held by reference and must outlive the list. A
        // spawned coroutine has no caller to throw to, so its failure is reported as a test
        // failure here.
        async::spawn_logged(io.get_executor(), store(queue_run(std::move(text), kClient), out), "list",
                            [&](auto, auto failure) { ADD_FAILURE() << async::describe_failure(failure); });
    }
    bool wait_until(const std::function<bool()>& condition) {
        // The condition is checked before each 5 ms slice of work, so one that already holds
        // returns without running anything. After ten seconds it is checked once more, which
        // catches a change made in the last slice.
        for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
             std::chrono::steady_clock::now() < deadline;) {
            if (condition()) return true;
            // An io context that has run out of work is stopped, and run_for would then return at
            // once without doing anything until it is restarted.
            if (io.stopped()) io.restart();
            io.run_for(std::chrono::milliseconds(5));
        }
        return condition();
    }

    // Gives nullopt both for a client that is not attached and for one that shows no prompt, so
    // tests can call it after the client has gone.
    std::optional<render::RenderedPrompt> shown() {
        ActiveAttach* record = client(kClient);
        if (record == nullptr || !prompt_slot(*record).prompt) return std::nullopt;
        return prompt_slot(*record).prompt->rendered_prompt();
    }
    // Expects the prompt to take the key, even when the key changes nothing in it. Pressing before
    // the prompt has opened or after it has closed therefore fails the test, which is why tests
    // wait for shown() first.
    void press(PromptInputEvent event) {
        EXPECT_TRUE(run(prompt::handle_client_prompt_event(handler, kClient, std::move(event))));
    }
    void type(std::u32string_view text) {
        for (char32_t c : text) press(PromptInputEvent::character_key(c));
    }
    // Takes the state lock only if it is free. nullopt means that there is no such buffer or that
    // the lock was held; a test that polls through wait_until just asks again in the next slice.
    std::optional<std::string> buffer(const char* name) {
        auto state = handler.state().try_lock();
        if (!state) return std::nullopt;
        return (**state).buffers.get(name);
    }

    // Filled in SetUp, and replaced when a test has to attach the client again after it was
    // detached or removed.
    std::optional<async::Receiver<AttachControl>> receiver;
};

TEST_F(PromptLifecycleFixture, PromptTextsOfTheQueuedCommands) {
    struct Case {
        std::string line;
        std::string prompt;
        std::string input;
    };
    // A -p text gets a space added, and without -l it is split at commas: 'a,b' opens with "a ",
    // while -l shows "a,b" as it stands. With no -p the name of the template's first command is
    // shown in parentheses, and with no template either, a colon. confirm-before names the first
    // command and the key that confirms, so -c z gives (z/n).
    const std::vector<Case> cases = {
        {"command-prompt -b -p hello", "hello ", ""},
        {"command-prompt -b", ":", ""},
        {"command-prompt -b 'rename-window %%'", "(rename-window) ", ""},
        {"command-prompt -b { rename-window x ; kill-window }", "(rename-window) ", ""},
        // -F expands the template before its first command is named.
        {"command-prompt -b -F 'rename-#{?#{==:#{session_name},w},window,session} %%'", "(rename-window) ", ""},
        {"command-prompt -b -p 'a,b' -I x", "a ", "x"},
        {"command-prompt -b -l -p 'a,b' -I x", "a,b", "x"},
        {"command-prompt -b -p '#{session_name}>' -I '#{window_index}'", "w> ", "0"},
        {"confirm-before -b kill-window", "Confirm 'kill-window'? (y/n) ", ""},
        {"confirm-before -b -c z kill-window", "Confirm 'kill-window'? (z/n) ", ""},
        {"confirm-before -b -p 'really #{session_name}?' kill-window", "really w? ", ""},
        {"confirm-before -b { kill-pane ; kill-window }", "Confirm 'kill-pane'? (y/n) ", ""},
    };
    for (const Case& c : cases) {
        // With -b the list does not wait, so run_list returns while the prompt is still open and
        // can be looked at.
        const auto result = run_list(c.line);
        ASSERT_TRUE(result.result) << c.line << ": " << result.result.error();
        EXPECT_EQ(result.output, "") << c.line;
        const auto drawn = shown();
        ASSERT_TRUE(drawn) << c.line;
        EXPECT_EQ(drawn->prompt, c.prompt) << c.line;
        EXPECT_EQ(drawn->input, c.input) << c.line;
        // The prompt has to be closed before the next case, because a client that already shows a
        // prompt does not open a second one.
        run(prompt::cancel_client_prompt(handler, kClient));
        EXPECT_FALSE(shown()) << c.line;
    }
    // The counter goes up by one for each prompt opened and does not go down on cancelling, so it
    // ends at the number of cases.
    EXPECT_EQ(prompt_slot(*client(kClient)).prompt_counter, cases.size());
}

TEST_F(PromptLifecycleFixture, ASecondPromptChangesNothingAndDoesNotWait) {
    ASSERT_TRUE(run_list("command-prompt -b -p first").result);
    // Without -b it would wait; on a client that shows a prompt it goes on.
    const auto second = run_list("command-prompt -p second ; set-buffer -b went on");
    ASSERT_TRUE(second.result) << second.result.error();
    EXPECT_EQ(shown()->prompt, "first ");
    EXPECT_EQ(buffer("went"), "on");
    // A counter still at 1 shows that the second prompt was never opened, not merely hidden behind
    // the first.
    EXPECT_EQ(prompt_slot(*client(kClient)).prompt_counter, 1U);
}

TEST_F(PromptLifecycleFixture, AWaitingListRunsTheAnswerAfterThePrompt) {
    std::optional<queue::QueueRunResult> result;
    start_list("command-prompt -p n 'set-buffer -b got %%' ; set-buffer -a -b got ' after'", result);
    ASSERT_TRUE(wait_until([&] { return shown().has_value(); }));
    // Runs the io context a little longer after the prompt has opened, so that a list which did
    // not wait would have the time to finish and be noticed.
    io.run_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(result.has_value()) << "the list waits for the prompt";
    type(U"answer");
    press(PromptInputEvent::of(Kind::Enter));
    ASSERT_TRUE(wait_until([&] { return result.has_value(); }));
    ASSERT_TRUE(result->result) << result->result.error();
    // The answered template runs first and sets got to "answer"; the rest of the list then appends
    // " after". The joined text shows that the answer was put in directly behind the prompt and
    // ahead of the commands that followed it.
    EXPECT_EQ(buffer("got"), "answer after");
    EXPECT_FALSE(shown());
    // The answer is in the command history.
    auto history = handler.prompt_history().try_lock();
    EXPECT_EQ((**history).entries(PromptKind::Command), std::vector<std::string>{"answer"});
}

// However the prompt ends here, the template must not set got, and the rest of the list must still
// set after. Only the template that fails to parse leaves an error in the list's result, and even
// then the next command runs.
TEST_F(PromptLifecycleFixture, EndingAWaitedForPromptWithoutAnAnswer) {
    struct Case {
        const char* name;
        std::string line;
        std::function<void(PromptLifecycleFixture&)> end;
        std::optional<std::string> error;
    };
    const std::vector<Case> cases = {
        {"escape", "command-prompt -p n 'set-buffer -b got %%' ; set-buffer -b after yes",
         [](PromptLifecycleFixture& f) { f.press(PromptInputEvent::of(Kind::Escape)); }, std::nullopt},
        {"declined", "confirm-before 'set-buffer -b got yes' ; set-buffer -b after yes",
         [](PromptLifecycleFixture& f) { f.press(PromptInputEvent::character_key(U'n')); }, std::nullopt},
        {"detached", "command-prompt -p n 'set-buffer -b got %%' ; set-buffer -b after yes",
         [](PromptLifecycleFixture& f) {
             EXPECT_TRUE(f.run(send_attach_control(f.handler, kClient, AttachControl::detach(), std::nullopt, "t")));
         },
         std::nullopt},
        {"client gone", "command-prompt -p n 'set-buffer -b got %%' ; set-buffer -b after yes",
         [](PromptLifecycleFixture& f) {
             // The lock is released when the lambda returns, before wait_until lets the waiting
             // list run again.
             auto registry = f.handler.attached_clients().try_lock();
             (**registry).remove(kClient);
         },
         std::nullopt},
        {"parse error", "command-prompt -p n 'bogus-command %%' ; set-buffer -b after yes",
         [](PromptLifecycleFixture& f) {
             f.type(U"x");
             f.press(PromptInputEvent::of(Kind::Enter));
         },
         "unknown command: bogus-command"},
    };
    for (const Case& c : cases) {
        {
            // Clears what an earlier case left behind: after would still hold "yes" and satisfy
            // the check below without the list having done anything. The block gives the state
            // lock back before the list starts.
            auto state = handler.state().try_lock();
            (void)(**state).buffers.delete_buffer(std::string("got"));
            (void)(**state).buffers.delete_buffer(std::string("after"));
        }
        // A case that ended by taking the client away leaves none for the next one, so it is
        // attached again under the same id.
        if (client(kClient) == nullptr) receiver.emplace(attach(kClient, "w"));
        std::optional<queue::QueueRunResult> result;
        start_list(c.line, result);
        ASSERT_TRUE(wait_until([&] { return shown().has_value(); })) << c.name;
        c.end(*this);
        ASSERT_TRUE(wait_until([&] { return result.has_value(); })) << c.name;
        if (c.error) {
            ASSERT_FALSE(result->result) << c.name;
            EXPECT_EQ(result->result.error().text(), *c.error) << c.name;
        } else {
            EXPECT_TRUE(result->result) << c.name << ": " << result->result.error();
        }
        EXPECT_EQ(buffer("got"), std::nullopt) << c.name;
        EXPECT_EQ(buffer("after"), "yes") << c.name;
    }
}

TEST_F(PromptLifecycleFixture, ConfirmedCommandRunsInTheList) {
    std::optional<queue::QueueRunResult> result;
    start_list("confirm-before -c z 'set-buffer -b got yes'", result);
    ASSERT_TRUE(wait_until([&] { return shown().has_value(); }));
    press(PromptInputEvent::character_key(U'z'));
    ASSERT_TRUE(wait_until([&] { return result.has_value(); }));
    ASSERT_TRUE(result->result) << result->result.error();
    // The confirmed command runs as part of the waiting list, so the buffer is already set once
    // the list has a result and no further waiting is needed.
    EXPECT_EQ(buffer("got"), "yes");
}

TEST_F(PromptLifecycleFixture, OpeningErrors) {
    struct Case {
        std::string line;
        proto::ZenkError error;
    };
    const std::vector<Case> cases = {
        {"command-prompt -t nosuch", proto::ZenkError::message("can't find client: nosuch")},
        {"confirm-before -t nosuch kill-window", proto::ZenkError::message("can't find client: nosuch")},
        {"confirm-before 'bogus-command x'", proto::ZenkError::server("unknown command: bogus-command")},
    };
    for (const Case& c : cases) {
        // No case has -b, yet run_list returns, because a prompt that fails to open leaves nothing
        // to wait for. confirm-before parses its command before it opens; command-prompt finds an
        // unknown command in its template only after the answer.
        const auto result = run_list(c.line);
        ASSERT_FALSE(result.result) << c.line;
        EXPECT_EQ(result.result.error().message(), c.error.message()) << c.line;
        EXPECT_FALSE(shown()) << c.line;
    }
}

TEST_F(PromptLifecycleFixture, ATargetThatIsGoneOpensNoPrompt) {
    queue::QueueExecutionContext gone;
    // Session w has no window 7, so the context points at a window that does not exist. The prompt
    // functions are called directly because this context has to be handed to them.
    gone.current_target = proto::Target{proto::WindowTarget{session_named("w"), 7}};
    queue::ParsedCommandPromptCommand prompt_command;
    prompt_command.prompts = "#{window_name}";
    const auto prompted = run(prompt::execute_queued_command_prompt(handler, prompt_command, gone, kClient));
    const auto* failed = std::get_if<queue::QueueCommandAction::Failed>(&prompted.value);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->error.message(),
              "invalid target 'w:7': window index does not exist in session");
    queue::ParsedConfirmBeforeCommand confirm_command;
    // Neither a prompt text nor a format is given here, and opening still fails: the target is
    // checked even when nothing has to be expanded from it.
    confirm_command.command = queue::CommandListArgument::text("kill-window");
    const auto confirmed = run(prompt::execute_queued_confirm_before(handler, confirm_command, gone, kClient));
    ASSERT_NE(std::get_if<queue::QueueCommandAction::Failed>(&confirmed.value), nullptr);
    EXPECT_FALSE(shown());
}

TEST_F(PromptLifecycleFixture, ABackgroundPromptRunsItsTemplateItself) {
    // The three percent signs put a backslash before the quote in the answer, so a"b goes into the
    // double-quoted word as a\"b and the parser reads it back as a"b.
    ASSERT_TRUE(run_list("command-prompt -b -p name 'set-buffer -b got \"%%%\"'").result);
    type(U"a\"b");
    press(PromptInputEvent::of(Kind::Enter));
    EXPECT_FALSE(shown());
    // The list ended when the prompt opened, so the template runs separately after Enter and its
    // effect has to be waited for.
    EXPECT_TRUE(wait_until([&] { return buffer("got") == std::optional<std::string>("a\"b"); })) << *buffer("got");
}

TEST_F(PromptLifecycleFixture, IncrementalRunsLandInTheOrderTheyWereMade) {
    ASSERT_TRUE(run_list("command-prompt -i -p s 'set-buffer -a -b runs \"%%,\"'").result);
    type(U"abcdefgh");
    // Each run gets the whole input so far behind "=", and the template adds a comma. Opening
    // makes the first run with an empty input and the eight letters make one each, so nine pieces
    // are appended. Runs that overtook each other would show up as pieces out of order.
    const std::string expected = "=,=a,=ab,=abc,=abcd,=abcde,=abcdef,=abcdefg,=abcdefgh,";
    EXPECT_TRUE(wait_until([&] { return buffer("runs") == std::optional<std::string>(expected); }))
        << buffer("runs").value_or("(none)");
    // Enter ends the prompt without another run.
    press(PromptInputEvent::of(Kind::Enter));
    EXPECT_FALSE(shown());
    io.run_for(std::chrono::milliseconds(50));
    EXPECT_EQ(buffer("runs"), expected);
}

TEST_F(PromptLifecycleFixture, TheSearchPromptHandsItsAnswerBack) {
    copy_mode_requests::CommandPromptRequest request;
    request.client = kClient;
    request.prompt = "(search down) ";
    // The prompt opens with "ne" already typed and the cursor behind it, so typing "edle"
    // completes "needle".
    request.initial_text = "ne";
    request.template_text = "search %%";
    auto opened = run(copy_mode_requests::attached_command_prompt()(handler, request));
    ASSERT_TRUE(opened);
    ASSERT_TRUE(opened->has_value());
    EXPECT_EQ(shown()->prompt, "(search down) ");
    type(U"edle");
    press(PromptInputEvent::of(Kind::Enter));
    // The answer comes through the receiver that opening returned, as a list with one entry per
    // field. It is filed under the search history, not under the command history that
    // command-prompt uses by default.
    auto answer = run((*opened)->recv());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->answers, std::optional<std::vector<std::string>>(std::vector<std::string>{"needle"}));
    auto history = handler.prompt_history().try_lock();
    EXPECT_EQ((**history).entries(PromptKind::Search), std::vector<std::string>{"needle"});
}

TEST_F(PromptLifecycleFixture, KeysWithoutAPromptAreNotTaken) {
    EXPECT_FALSE(run(prompt::client_prompt_active(handler, kClient)));
    // Calls the handler directly because press would expect the key to be taken. The false result
    // says that the key does not belong to a prompt.
    EXPECT_FALSE(run(prompt::handle_client_prompt_event(handler, kClient, PromptInputEvent::character_key(U'x'))));
    ASSERT_TRUE(run_list("command-prompt -b").result);
    EXPECT_TRUE(run(prompt::client_prompt_active(handler, kClient)));
    // Keys the prompt has no use for leave it open.
    press(PromptInputEvent::of(Kind::Tab));
    press(PromptInputEvent::named("Mouse"));
    press(PromptInputEvent::ctrl('q'));
    EXPECT_TRUE(shown());
}

}  // namespace
}  // namespace zenk::server::testing
