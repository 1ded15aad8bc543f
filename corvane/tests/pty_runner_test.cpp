/*
 * Drives PtyPersistentRunner against real child processes on a pseudo-terminal and checks both
 * ends: the answer and chunks a turn produces, and the keys the agent received, read back from the
 * stub's log. The fixture puts the stub on a temporary PATH and shortens the turn limits; start()
 * spawns it and waits for its first screen, and turn() runs one job with a StreamProxy in front of
 * the shared recorder. The agent runs at its own pace, so tests poll its log with wait_until where
 * a finished turn does not yet prove that a key was read.
 */
#include "corvane/runner/pty_runner.hpp"

#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "corvane/runner/runner_commands.hpp"
#include "process_probe.hpp"
#include "pty_runner_stub.hpp"
#include "temp_dir.hpp"
#include "scoped_env.hpp"

namespace corvane::inbox {
namespace {

using namespace std::chrono_literals;
using corvane_test::file_mode;
using corvane_test::read_file;
using corvane_test::RecordingStream;
using corvane_test::TempDir;
using corvane_test::write_file;
using corvane_test::write_script;

// Hands the turn a stream that forwards to one the test keeps. The stub's
// "slow" answer goes on once its part N has reached the stream: after the
// Nth append, the file <stub log>.goN is made.
class StreamProxy : public TurnStream {
public:
    StreamProxy(RecordingStream& target, std::string stub_log) : target_(target), stub_log_(std::move(stub_log)) {}
    Result<void> send_chunk(std::string_view kind, std::string_view text, std::int64_t seq) override {
        // Record first, then count, so that the file number includes this chunk: the first append
        // makes .go1, which lets the stub print part 2.
        auto sent = target_.send_chunk(kind, text, seq);
        if (kind == "append") write_file(stub_log_ + ".go" + std::to_string(target_.texts("append").size()), "");
        return sent;
    }
    Result<std::optional<RunnerControlPrompt>> poll_control() override { return target_.poll_control(); }

private:
    // A reference, because a turn gets a new proxy of its own while the recorder lives in the
    // fixture and gathers chunks across turns.
    RecordingStream& target_;
    std::string stub_log_;
};

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds deadline = 10s) {
    auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(20ms);
    }
    // One more look after the deadline, so a condition met during the last sleep still counts.
    return condition();
}

class PtyRunner : public ::testing::Test {
protected:
    corvane_test::ScopedEnv env_;

    void SetUp() override {
        // A bash script: write_script would make it a POSIX shell one.
        write_file(dir_ / "bin" / "stub-agent", corvane_test::kStubAgent);
        std::filesystem::permissions(dir_ / "bin" / "stub-agent", std::filesystem::perms(0755));
        // The stub's directory comes first; the system ones stay because the scripts need tools
        // such as bash, stty, dd and sleep.
        std::string path = (dir_ / "bin").string() + ":/usr/local/bin:/usr/bin:/bin";
        env_.set("PATH", path.c_str());
        env_.unset("TMPDIR");
        env_.set("CORVANE_HOME", (dir_ / "store").c_str());
        env_.set("STUB_LOG", log_path().c_str());
        limits_.quiet = 500ms;
        limits_.marker_settle = 200ms;
        // Codex's idle prompt (drawn before the turn) counts as soon as the
        // answer has begun: only the Working line tells a pause within an
        // answer from its end.
        limits_.idle_settle = 1500ms;
        // Shorter than the whole-turn limit, so a silent agent runs into this one first.
        limits_.no_output = 20s;
        limits_.turn = 30s;
        limits_.model_switch.settle = 300ms;
        limits_.model_switch.search_settle = 100ms;
    }

    std::string log_path() const { return (dir_ / "stub.log").string(); }
    // No file means that nothing was logged yet and reads as empty text, which the polling
    // conditions and the /status case rely on.
    std::string stub_log() const {
        return std::filesystem::exists(log_path()) ? read_file(log_path()) : std::string();
    }

    std::unique_ptr<PtyPersistentRunner> start(const char* kind, std::optional<RunnerKind> runner_kind) {
        // Set before the spawn, since the child takes its environment when it starts. The stub
        // draws "left" for codex and "ready" for the other kinds, and the wait below accepts
        // either.
        env_.set("STUB_KIND", kind);
        auto runner = PtyPersistentRunner::spawn({"stub-agent"}, dir_.path().string(), runner_kind);
        EXPECT_TRUE(runner) << runner.error().message();
        if (!runner) return nullptr;
        // The agent has drawn its prompt before the first turn.
        auto ready = (*runner)->wait_for_screen(10s, [](std::string_view s) { return s.find("ready") != s.npos || s.find("left") != s.npos; });
        EXPECT_TRUE(ready) << ready.error().message();
        return std::move(*runner);
    }

    Result<LocalRunnerOutput> turn(PtyPersistentRunner& runner, std::string_view job, std::string_view prompt) {
        return runner.run_job_streaming(
            job, prompt, prompt, [this]() -> Result<std::unique_ptr<TurnStream>> { return std::make_unique<StreamProxy>(stream_, log_path()); },
            shutdown_, limits_);
    }

    TempDir dir_;
    RecordingStream stream_;
    std::atomic<bool> shutdown_{false};
    PersistentTurnLimits limits_;
};

TEST_F(PtyRunner, ChildGetsTerminalEnvironmentAndArguments) {
    write_script(dir_ / "bin" / "report",
                 "printf '%s|%s|%s|%s|%s\\n' \"$TERM\" \"$COLORTERM\" \"$(stty size)\" \"$#\" \"$(pwd)\" > \"$STUB_LOG\"\nexec sleep 30\n");
    auto runner = PtyPersistentRunner::spawn({(dir_ / "bin" / "report").string()}, dir_.path().string(), std::nullopt);
    ASSERT_TRUE(runner);
    EXPECT_EQ((*runner)->display_label(), (dir_ / "bin" / "report").string());
    // Waits for the final newline and not just for the file, which exists before its line is
    // written.
    ASSERT_TRUE(wait_until([&] { return stub_log().ends_with("\n"); }));
    // stty prints rows before columns, so the terminal starts 1000 high and 160 wide; the 0 is the
    // argument count.
    EXPECT_EQ(stub_log(), "xterm-256color|truecolor|1000 160|0|" + dir_.path().string() + "\n");
    EXPECT_TRUE((*runner)->ensure_alive_after_startup(150ms));
    EXPECT_EQ((*runner)->exit_reason().value(), std::nullopt);
}

TEST_F(PtyRunner, EmptyCommandIsRefused) {
    auto runner = PtyPersistentRunner::spawn({}, dir_.path().string(), std::nullopt);
    ASSERT_FALSE(runner);
    EXPECT_EQ(runner.error().message(), "--runner-command requires at least one command token");
}

TEST_F(PtyRunner, StartupExitTellsCodeAndScreen) {
    // One script prints before it exits and the other does not: the error quotes the screen when
    // there is text and otherwise gives advice on what to check.
    write_script(dir_ / "bin" / "noisy", "echo 'fatal: bad config'\nexit 2\n");
    write_script(dir_ / "bin" / "quiet", "exit 3\n");
    auto noisy = PtyPersistentRunner::spawn({"noisy"}, dir_.path().string(), std::nullopt);
    ASSERT_TRUE(noisy);
    auto failed = (*noisy)->ensure_alive_after_startup(10s);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "persistent noisy session exited with code 2 during startup: fatal: bad config");
    EXPECT_TRUE(is_persistent_runner_exit_error(failed.error()));
    auto quiet = PtyPersistentRunner::spawn({"quiet"}, dir_.path().string(), std::nullopt);
    ASSERT_TRUE(quiet);
    failed = (*quiet)->ensure_alive_after_startup(10s);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(),
              "persistent quiet session exited with code 3 during startup; check the runner command and restart "
              "`corvane chat daemon`");
    // The reason carries its own leading space, ready to follow a word such as "exited".
    EXPECT_EQ((*quiet)->exit_reason().value(), " with code 3");
}

TEST_F(PtyRunner, CodexTurnTypesPromptAndExtractsAnswer) {
    auto runner = start("codex", RunnerKind::Codex);
    ASSERT_TRUE(runner);
    auto out = turn(*runner, "job-1", "hello there");
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(out->stdout_text, "Answer: hello there\nSecond line");
    EXPECT_TRUE(out->success);
    EXPECT_EQ(out->exit_code, std::nullopt);
    // Pasted between bracketed-paste markers and submitted with a carriage return.
    EXPECT_EQ(stub_log(), "$'\\E[200~hello there\\E[201~' $'\\r'\n");
    EXPECT_EQ(stream_.texts("model").front(), "gpt-5-codex medium");
    EXPECT_EQ(stream_.texts("directory").front(), "~/proj");
    // The screen chunk holds the extracted answer without the echoed prompt line, the Worked
    // marker or the status line that the stub also draws.
    EXPECT_EQ(stream_.texts("screen"), std::vector<std::string>{"Answer: hello there\nSecond line"});
    std::string appended;
    for (const auto& a : stream_.texts("append")) appended += a + "\n";
    EXPECT_NE(appended.find("Answer: hello there"), std::string::npos);
    // One counter numbers the chunks of all kinds, from 0 and without gaps.
    for (std::size_t i = 0; i < stream_.chunks.size(); ++i) EXPECT_EQ(stream_.chunks[i].seq, std::int64_t(i));
    auto log = dir_ / "store" / "chat-runs" / "job-1.persistent.raw.log";
    EXPECT_EQ(file_mode(log), 0600u);
    EXPECT_NE(read_file(log).find("Answer: hello there"), std::string::npos);
}

TEST_F(PtyRunner, GrowingAnswerStreamsInPieces) {
    auto runner = start("codex", RunnerKind::Codex);
    ASSERT_TRUE(runner);
    // The stub stops after parts 1 and 2 until the proxy has seen them appended. A runner that
    // held text back until the end would leave it waiting until a limit ended the turn.
    auto out = turn(*runner, "job-1", "slow");
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(out->stdout_text, "part 1\npart 2\npart 3");
    // Each part reaches the stream while the agent still works: the next
    // is printed only once it has.
    EXPECT_EQ(stream_.texts("append"), (std::vector<std::string>{"part 1", "part 2", "part 3"}));
}

TEST_F(PtyRunner, BrowserStreamPausesAtItsCap) {
    auto runner = start("codex", RunnerKind::Codex);
    ASSERT_TRUE(runner);
    // "part 1" uses 6 of the 10 bytes, the next piece is cut to the 4 that remain, and then the
    // notice follows once. The cut piece is still an append, so it makes .go2 and the stub can go
    // on to part 3.
    limits_.browser_bytes = 10;
    auto out = turn(*runner, "job-1", "slow");
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(stream_.texts("append"),
              (std::vector<std::string>{"part 1", "part",
                                        "[Browser stream paused. Full output stayed on the paired computer.]"}));
    EXPECT_TRUE(out->stdout_text.ends_with("part 1\npart 2\npart 3")) << out->stdout_text;
}

// One turn each: the answer, and what reached the agent's terminal.
TEST_F(PtyRunner, OneTurnAnswers) {
    struct Case {
        const char* why;
        const char* agent;
        std::optional<RunnerKind> kind;
        const char* prompt;
        const char* answer;
        const char* typed;
    } cases[] = {
        {"an idle prompt completes a Codex turn without a marker", "codex", RunnerKind::Codex, "plain",
         "Answer: plain", "$'\\E[200~plain\\E[201~' $'\\r'\n"},
        {"a user command gets plain text and a quiet completion", "plain", std::nullopt, "hi",
         "Answer: hi\nSecond line", "hi $'\\r'\n"},
        {"local answers come from the screen, nothing typed", "codex", RunnerKind::Codex, "/status",
         "Current local Codex session:\n\nModel: gpt-5-codex medium\nDirectory: ~/proj", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // The stub appends to its log, so the input of the previous case has to go before the
        // exact comparison below.
        std::filesystem::remove(log_path());
        auto runner = start(c.agent, c.kind);
        ASSERT_TRUE(runner);
        auto out = turn(*runner, "job-1", c.prompt);
        ASSERT_TRUE(out) << out.error().message();
        EXPECT_EQ(out->stdout_text, c.answer);
        EXPECT_TRUE(wait_until([&] { return stub_log() == c.typed; })) << stub_log();
    }
}

TEST_F(PtyRunner, InterruptPromptAndInterruptControl) {
    auto runner = start("codex", RunnerKind::Codex);
    ASSERT_TRUE(runner);
    auto out = turn(*runner, "job-1", " /ctrl-c ");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->stdout_text, "Interrupt sent to the persistent local CLI session.");
    EXPECT_EQ(stream_.texts("status").back(),
              "Interrupt sent to the persistent local CLI session. State: interrupted");
    ASSERT_TRUE(wait_until([&] { return stub_log() == "INT\n"; })) << stub_log();

    // Due once the stream has been polled three times, and polls from the first turn count as well
    // because the recorder is shared. The stub gives no answer to "hang", so the interrupt has to
    // end this turn.
    stream_.controls.push_back({3, InterruptControl{}});
    out = turn(*runner, "job-2", "hang");
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(out->stdout_text, "Interrupt sent to the persistent local CLI session.");
    // Compares the end only, since the INT of the first turn is still at the top of the log.
    ASSERT_TRUE(wait_until([&] { return stub_log().ends_with("$'\\E[200~hang\\E[201~' $'\\r'\nINT\n"); })) << stub_log();
}

TEST_F(PtyRunner, QueuedPromptAndQueuedControl) {
    auto runner = start("codex", RunnerKind::Codex);
    ASSERT_TRUE(runner);
    stream_.controls.push_back({1, QueueControl{"and tests"}});
    auto out = turn(*runner, "job-9", "  /queue do more");
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(stream_.texts("status").front(),
              "Queued in the persistent stub-agent session. Waiting for the local CLI to start this queued turn...");
    EXPECT_EQ(stream_.texts("queued_subturn_started"),
              std::vector<std::string>{
                  R"({"runner_label":"stub-agent","schema_version":"corvane.chat/chat-queued-subturn-v1","status":"running","subturn_id":"job-9:queued:1"})"});
    // Searched for and not compared whole, because the answer to the second queued input may be on
    // the screen too.
    EXPECT_NE(out->stdout_text.find("Answer: do more"), std::string::npos) << out->stdout_text;
    ASSERT_TRUE(wait_until([&] { return stub_log().find("and tests") != std::string::npos; }));
    // A tab submits queued input where an ordinary prompt ends in a carriage return. The first log
    // line must be the prompt itself, ahead of the text from the control.
    EXPECT_EQ(stub_log().substr(0, stub_log().find('\n')), "$'\\E[200~do more\\E[201~' $'\\t'");
    EXPECT_NE(stub_log().find("$'\\E[200~and tests\\E[201~' $'\\t'"), std::string::npos) << stub_log();
}

TEST_F(PtyRunner, ResizeIsAnsweredAndApplied) {
    auto runner = start("codex", RunnerKind::Codex);
    ASSERT_TRUE(runner);
    auto out = turn(*runner, "job-1", "/resize 40x120");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->stdout_text, "Terminal resized to 40 rows x 120 columns.\n\nState: resized");
    // 5 is below the lowest row count, 10. The refusal is an ordinary answer and not an error, and
    // the next turn shows that the terminal kept 40 by 120.
    out = turn(*runner, "job-2", "/resize 5x120");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->stdout_text, "Resize not applied.\n\nRows must be a number between 10 and 2000.");
    out = turn(*runner, "job-3", "size");
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(out->stdout_text, "size 40 120");
}

TEST_F(PtyRunner, DeadAgentTexts) {
    auto runner = start("codex", RunnerKind::Codex);
    ASSERT_TRUE(runner);
    auto out = turn(*runner, "job-1", "exit 5");
    ASSERT_FALSE(out);
    // The agent's exit and the closing of its output can be noticed in either order, so both texts
    // are accepted; whichever comes must count as an exit error.
    EXPECT_TRUE(out.error().message() == "persistent runner exited with code 5; restart `corvane chat daemon`" ||
                out.error().message() == "persistent runner output channel closed")
        << out.error().message();
    EXPECT_TRUE(is_persistent_runner_exit_error(out.error()));
    // An error and a missing reason both read as "not yet", so polling goes on until the exit code
    // is there.
    ASSERT_TRUE(wait_until([&] { return runner->exit_reason().value_or(std::nullopt).has_value(); }));
    EXPECT_EQ(runner->exit_reason().value(), " with code 5");
    out = turn(*runner, "job-2", "hello");
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message(), "persistent stub-agent session is not running. Restart `corvane chat daemon`.");
    EXPECT_TRUE(is_persistent_runner_exit_error(out.error()));
}

// A helper that ignores the hang-up goes with the runner, whether the agent
// still runs or has already exited by itself.
TEST_F(PtyRunner, EndingTheRunnerEndsTheAgentsHelpers) {
    // $1 is the mode and $2 the pid file, which the inner sh sees as its $0. The helper writes its
    // id under a second name and renames it, so the pid file appears complete. Ignored signals
    // stay ignored through exec, so the sleep keeps the same id and still ignores TERM, HUP and
    // INT.
    write_script(dir_ / "bin" / "forking-agent",
                 // The helper names itself once it ignores the hang-up.
                 "sh -c 'trap \"\" TERM HUP INT; echo $$ > \"$0.new\"; mv \"$0.new\" \"$0\"; exec sleep 300' "
                 "\"$2\" &\n"
                 "until [ -e \"$2\" ]; do sleep 0.05; done\n"
                 "[ \"$1\" = exit ] && exit 0\n"
                 "exec sleep 300\n");
    for (std::string mode : {"stay", "exit"}) {
        std::string pid_file = (dir_ / ("helper-" + mode)).string();
        auto runner = PtyPersistentRunner::spawn({"forking-agent", mode, pid_file}, dir_.path().string(), std::nullopt);
        ASSERT_TRUE(runner) << runner.error().message();
        auto helper = corvane_test::wait_pid_file(pid_file, 10s);
        ASSERT_TRUE(helper) << mode;
        // Waits until the agent itself is gone, so that reset() is tested with only the helper
        // left.
        if (mode == "exit") {
            ASSERT_TRUE(wait_until([&] { return (*runner)->exit_reason().value_or(std::nullopt).has_value(); }));
        }
        EXPECT_TRUE(corvane_test::process_running(*helper)) << mode;
        runner->reset();
        EXPECT_TRUE(corvane_test::wait_process_ended(*helper, 5s)) << mode;
        // Cleans up when the expectation above failed; otherwise the helper would sleep on for up
        // to 300 seconds.
        corvane_test::kill_if_running(*helper);
    }
}

TEST_F(PtyRunner, NoOutputLimit) {
    auto runner = start("codex", RunnerKind::Codex);
    ASSERT_TRUE(runner);
    // Replaces the fixture's 20 s. The stub draws nothing after "hang", so this limit ends the
    // turn. Only the start and end of the message are compared, as the time between them varies.
    limits_.no_output = 600ms;
    auto out = turn(*runner, "job-1", "hang");
    ASSERT_FALSE(out);
    EXPECT_TRUE(out.error().message().starts_with("persistent runner produced no output after ")) << out.error().message();
    EXPECT_TRUE(out.error().message().ends_with(" in state failed; check the local CLI session"));
}

TEST_F(PtyRunner, ShutdownInterruptsTheAgent) {
    auto runner = start("codex", RunnerKind::Codex);
    ASSERT_TRUE(runner);
    // Raised before the turn begins. The turn still returns an output and not an error, but marked
    // unsuccessful, and the agent gets a Ctrl+C.
    shutdown_ = true;
    auto out = turn(*runner, "job-1", "hang");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->stdout_text, "Runner shutdown requested before this job completed.");
    EXPECT_FALSE(out->success);
    ASSERT_TRUE(wait_until([&] { return stub_log().ends_with("INT\n"); })) << stub_log();
}

TEST_F(PtyRunner, OutputBetweenTurnsOpensTheNextRawLog) {
    auto runner = start("codex", RunnerKind::Codex);
    ASSERT_TRUE(runner);
    ASSERT_TRUE(turn(*runner, "job-1", "later"));
    // The stub makes this file 0.2 s after printing the late line, so the line has been written to
    // the terminal before the second turn starts.
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(log_path() + ".late"); }));
    auto out = turn(*runner, "job-2", "next");
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(out->stdout_text, "Answer: next\nSecond line");  // the late line was there before the prompt
    EXPECT_TRUE(read_file(dir_ / "store" / "chat-runs" / "job-2.persistent.raw.log").starts_with("late line"));
}

TEST_F(PtyRunner, CodexModelPicker) {
    auto runner = start("codex", RunnerKind::Codex);
    ASSERT_TRUE(runner);
    // Two pickers follow one another. The stub starts at index 2 of its models, and two Up keys
    // give 2 - 2 = 0, gpt-5.5; its efforts start at index 1, and one Down gives 2, high.
    auto out = turn(*runner, "job-1", "/model gpt-5.5 high");
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(out->stdout_text, "Model switched to: gpt-5.5 high\n\nRequested: gpt-5.5-high");
    EXPECT_EQ(stream_.texts("screen").front(), "Opening local Codex model picker for gpt-5.5-high...");
    // Third row highlighted, first wanted: two Up keys; then one Down from Medium to High.
    EXPECT_EQ(stub_log(), "$'\\E[200~/model\\E[201~' $'\\r'\n$'\\E[A\\E[A' $'\\r'\n$'\\E[B' $'\\r'\n");
    EXPECT_EQ(runner->model_label(), "gpt-5.5 high");
}

TEST_F(PtyRunner, CodexPickerWithoutTheModel) {
    auto runner = start("codex", RunnerKind::Codex);
    ASSERT_TRUE(runner);
    // The stub lists three models and o3 is none of them. The turn must fail instead of submitting
    // some other row.
    auto out = turn(*runner, "job-1", "/model o3");
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message(), "Codex model picker did not list requested model `o3`");
}

TEST_F(PtyRunner, ClaudeGeminiOpencodeModelCommands) {
    // Three ways to choose: claude takes a short name in one command, so Claude-Sonnet-4 becomes
    // sonnet; gemini answers a numbered list with the row number, 1; opencode types the name into
    // a search field, and the effort "high" is left out.
    struct Case {
        const char* kind;
        RunnerKind runner_kind;
        const char* prompt;
        const char* answer;
        const char* typed;
    } cases[] = {
        {"claude", RunnerKind::Claude, "/model Claude-Sonnet-4",
         "Claude model command sent: /model sonnet\n\nDetected model: sonnet\n\nRequested: Claude-Sonnet-4",
         "$'\\E[200~/model sonnet\\E[201~' $'\\r'\n"},
        {"gemini", RunnerKind::Gemini, "/model gemini-2.5-flash",
         "Gemini model selected: Gemini 2.5 Flash\n\nRequested: gemini-2.5-flash\nMatched picker row: 1. Gemini 2.5 Flash",
         "$'\\E[200~/model\\E[201~' $'\\r'\n1 $'\\r'\n"},
        {"opencode", RunnerKind::Opencode, "/model o3-mini high",
         "opencode model search submitted: o3-mini\n\nSelected the first picker result.\nDetected model: o3-mini",
         "$'\\E[200~/model\\E[201~' $'\\r'\no3-mini $'\\r'\n"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(log_path());
        auto runner = start(c.kind, c.runner_kind);
        ASSERT_TRUE(runner);
        auto out = turn(*runner, "job-1", c.prompt);
        ASSERT_TRUE(out) << c.kind << ": " << out.error().message();
        EXPECT_EQ(out->stdout_text, c.answer);
        // The agent may still be reading what was typed.
        EXPECT_TRUE(wait_until([&] { return stub_log() == c.typed; })) << c.kind << ": " << stub_log();
    }
}

TEST_F(PtyRunner, PickerNavigationAndWaitTimeout) {
    auto runner = start("codex", RunnerKind::Codex);
    ASSERT_TRUE(runner);
    // From row 2 to row 2 no arrow is needed. The stub logs arrows only with the next submit, so x
    // is sent to bring out any that might be waiting in its buffer.
    ASSERT_TRUE(runner->navigate_picker(2, 2));
    ASSERT_TRUE(runner->write_prompt("x", "\r"));
    ASSERT_TRUE(wait_until([&] { return !stub_log().empty(); }));
    EXPECT_EQ(stub_log(), "$'\\E[200~x\\E[201~' $'\\r'\n");  // no arrow before it
    auto waited = runner->wait_for_screen(200ms, [](std::string_view) { return false; });
    ASSERT_FALSE(waited);
    EXPECT_TRUE(waited.error().message().starts_with("timed out waiting for Codex terminal state after "));
}

}  // namespace
}  // namespace corvane::inbox
