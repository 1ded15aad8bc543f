// The shared poll loop of a persistent turn, driven through a scripted
// agent: each look shows the next screen of its script (the last one stays),
// typing is recorded, and the agent exits at a chosen look.
#include "corvane/runner/turn_loop.hpp"

#include <filesystem>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "corvane/runner/screen_text.hpp"
#include "process_probe.hpp"
#include "pty_runner_stub.hpp"
#include "run_task.hpp"
#include "scoped_env.hpp"
#include "temp_dir.hpp"

namespace corvane::inbox {
namespace turn_loop_test {
namespace {

using namespace std::chrono_literals;
using corvane_test::RecordingStream;

// Stands in for a live terminal session. Its public fields are both the script and the record, so
// a test sets screens before the turn and reads typed, interrupts and looks after it.
class ScriptedAgent final : public TurnAgent {
public:
    std::vector<std::string> screens;  // one per look; the last one stays
    // Compared with looks: 2 means that the exit is seen once two screens have been shown. Unset,
    // the agent keeps running.
    std::optional<std::size_t> exits_at;
    // nullopt models an agent of no known kind, which must complete on quiet time just as Claude
    // does.
    std::optional<RunnerKind> agent_kind = RunnerKind::Codex;
    std::vector<std::pair<std::string, std::string>> typed;
    int interrupts = 0;
    // Advanced by next_screen alone; current_screen reads the script without moving it on.
    std::size_t looks = 0;

    const std::string& display_label() const override { return label_; }
    std::optional<RunnerKind> kind() const override { return agent_kind; }
    const std::optional<std::string>& model_label() const override { return model_; }
    const std::optional<std::string>& directory_label() const override { return directory_; }
    void set_last_screen(std::string cleaned) override { last_ = std::move(cleaned); }
    const std::string& last_screen() const override { return last_; }

    Task<Result<std::optional<TurnScreen>>> next_screen() override {
        boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
        // The short wait lets real time pass between looks. The loop's settle and quiet limits run
        // on that time, and 5 ms gives about twenty looks in a 100 ms limit.
        timer.expires_after(5ms);
        co_await timer.async_wait(boost::asio::use_awaitable);
        // Read before the counter moves, so the first look shows screens[0].
        std::string screen = current();
        ++looks;
        // A screen without a model label leaves the last known one in place.
        if (auto model = extract_model_label(screen)) model_ = model;
        co_return std::optional<TurnScreen>(TurnScreen{screen, screen});
    }
    Task<Result<std::string>> current_screen() override { co_return current(); }
    Task<Result<void>> type_prompt(std::string text, std::string submit) override {
        typed.emplace_back(std::move(text), std::move(submit));
        co_return Result<void>{};
    }
    // An exit is reported as a value inside a successful result. The outer error is left for a
    // check that itself fails, which this agent does not produce.
    Task<Result<std::optional<Error>>> exited() override {
        if (exits_at && looks >= *exits_at) co_return std::optional<Error>(Error("persistent runner exited; restart"));
        co_return std::optional<Error>();
    }
    Task<Result<void>> interrupt() override {
        ++interrupts;
        co_return Result<void>{};
    }
    Task<LocalRunnerOutput> detach_for_shutdown() override {
        co_return LocalRunnerOutput{"detached", "", std::nullopt, false};
    }
    std::string_view nothing_readable_answer() const override { return "nothing readable"; }

private:
    std::string current() const {
        // Without this, size() - 1 would wrap around on an empty script and the index would be out
        // of range.
        if (screens.empty()) return {};
        // Holds the index at the last entry: with four screens, look 5 still shows screens[3].
        return screens[std::min(looks, screens.size() - 1)];
    }
    std::string label_ = "codex";
    std::string last_;
    std::optional<std::string> model_;
    std::optional<std::string> directory_;
};

// The screen before the turn, an empty input line above the status line. turn() also passes it in
// cleaned form, so that what was there beforehand can be told from the answer.
constexpr const char* kBaseline = "› \n  gpt-5-codex medium · 80% left · ~/proj";
constexpr const char* kAnswer = "› hello\nAnswer: hello\n  gpt-5-codex medium · 80% left · ~/proj";
// Adds the completion marker and the idle input line, and changes the model from medium to high so
// that a second model report is due.
constexpr const char* kDone = "› hello\nAnswer: hello\n─ Worked for 1s ─\n› \n  gpt-5-codex high · 80% left · ~/proj";
// A pass that still sees the marker counts as a change: completion waits for
// one that does not.
constexpr const char* kAfter = "› hello\nAnswer: hello\n› \n  gpt-5-codex high · 80% left · ~/proj";

class TurnLoop : public ::testing::Test {
protected:
    // Shortens the limits so that a test ends in fractions of a second. The whole-turn limit stays
    // far above the others, so it strikes only where none of them ends the turn.
    void SetUp() override {
        limits_.quiet = 300ms;
        limits_.marker_settle = 100ms;
        limits_.idle_settle = 100ms;
        limits_.no_output = 400ms;
        limits_.maintenance = 300ms;
        limits_.turn = 3s;
    }

    // Runs one whole turn and blocks until it is over, which keeps the local stream and sender
    // alive for as long as the loop uses them. The prompt is passed twice, bare and with "ctx: "
    // before it, so a test can tell which one was typed.
    Result<LocalRunnerOutput> turn(std::string prompt) {
        BlockingTurnStream stream(stream_);
        TurnSender send(stream);
        TurnLoopInput input{"job-1", prompt, "ctx: " + prompt, clean_terminal_screen(kBaseline), log_,
                            &shutdown_, limits_};
        return corvane_test::run_task(run_turn_poll_loop(agent_, send, std::move(input)));
    }

    corvane_test::TempDir dir_;
    // The fixture does not create chat-runs; only the raw log test does so itself, to put an older
    // log there first.
    std::filesystem::path log_ = dir_ / "chat-runs" / "job-1.persistent.raw.log";
    ScriptedAgent agent_;
    RecordingStream stream_;
    std::atomic<bool> shutdown_{false};
    PersistentTurnLimits limits_;
};

TEST_F(TurnLoop, CodexCompletesAfterTheMarkerSettles) {
    agent_.screens = {kBaseline, kAnswer, kDone, kAfter};
    auto out = turn("hello");
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_TRUE(out->success);
    // The echoed input line, the marker and the status line are stripped, leaving the answer
    // alone.
    EXPECT_EQ(out->stdout_text, "Answer: hello");
    // The contextual prompt is typed and submitted with a carriage return.
    ASSERT_EQ(agent_.typed.size(), 1u);
    EXPECT_EQ(agent_.typed[0], (std::pair<std::string, std::string>{"ctx: hello", "\r"}));
    // The label is sent when it changes, not with every look: three screens carry medium or high
    // before the last one repeats high.
    EXPECT_EQ(stream_.texts("model"), (std::vector<std::string>{"gpt-5-codex medium", "gpt-5-codex high"}));
    // The answer stands on three different screens but is sent once, since its cleaned text does
    // not change.
    EXPECT_EQ(stream_.texts("screen"), std::vector<std::string>{"Answer: hello"});
    // Every look goes to the raw log whole, privately.
    EXPECT_EQ(corvane_test::file_mode(log_), 0600u);
    // Consecutive looks follow each other in the log with nothing between them.
    EXPECT_NE(corvane_test::read_file(log_).find(std::string(kBaseline) + kAnswer), std::string::npos);
    // Model, screen and other chunks share one sequence, which starts at 0 and has no gaps or
    // repeats.
    for (std::size_t i = 0; i < stream_.chunks.size(); ++i) EXPECT_EQ(stream_.chunks[i].seq, std::int64_t(i));
}

TEST_F(TurnLoop, QuietTimeCompletesEveryKindButCodex) {
    struct Case {
        std::optional<RunnerKind> kind;
        bool completes;
    };
    for (Case c : {Case{RunnerKind::Claude, true}, Case{std::nullopt, true}, Case{RunnerKind::Codex, false}}) {
        SCOPED_TRACE(c.completes);
        // A new agent starts again at look 0; keeping the old counter would skip the baseline
        // screen.
        agent_ = ScriptedAgent();
        agent_.agent_kind = c.kind;
        // No completion marker and no idle prompt.
        agent_.screens = {kBaseline, "Answer: hello\n  gpt-5-codex medium · 80% left · ~/proj"};
        // Five times the quiet limit of 300 ms. If quiet time could complete a Codex turn it would
        // have done so by then, so hitting this limit shows that it cannot.
        limits_.turn = 1500ms;
        auto out = turn("hello");
        if (c.completes) {
            ASSERT_TRUE(out) << out.error().message();
            EXPECT_EQ(out->stdout_text, "Answer: hello");
        } else {
            ASSERT_FALSE(out);
            EXPECT_TRUE(out.error().message().starts_with("persistent runner turn exceeded ")) << out.error().message();
            EXPECT_TRUE(out.error().message().ends_with(
                " in state failed; start a fresh daemon if it is stuck"));
        }
    }
}

TEST_F(TurnLoop, LimitsNameTheFailedState) {
    // The message is checked by its two ends because the measured time stands between them and
    // varies from run to run.
    struct Case {
        const char* screen;
        const char* expected_start;
        const char* expected_end;
    };
    const Case cases[] = {
        // Nothing answered and nothing going on.
        {kBaseline, "persistent runner produced no output after ", " in state failed; check the local CLI session"},
        // The agent keeps updating itself: activity postpones the no-output limit.
        {"• Working (3s • esc to interrupt)\n  gpt-5-codex medium", "persistent local CLI stayed in startup/update output for ",
         " in state failed; restart the runner after the local CLI finishes updating"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected_start);
        agent_ = ScriptedAgent();
        agent_.screens = {c.screen};
        auto out = turn("hello");
        ASSERT_FALSE(out);
        EXPECT_TRUE(out.error().message().starts_with(c.expected_start)) << out.error().message();
        EXPECT_TRUE(out.error().message().ends_with(c.expected_end)) << out.error().message();
    }
}

TEST_F(TurnLoop, AgentExitEndsTheTurnWithItsError) {
    agent_.screens = {kBaseline, kAnswer};
    // Two looks show the baseline and the answer, then the exit is noticed. The text already on
    // screen does not rescue the turn; the agent's own error is passed on unchanged.
    agent_.exits_at = 2;
    auto out = turn("hello");
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message(), "persistent runner exited; restart");
}

TEST_F(TurnLoop, ShutdownDetachesWithoutTyping) {
    agent_.screens = {kBaseline};
    // Set before the turn begins, so the loop must notice it ahead of its first look. The result
    // is the agent's detach output, a successful call whose success field is false.
    shutdown_ = true;
    auto out = turn("hello");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->stdout_text, "detached");
    EXPECT_FALSE(out->success);
    EXPECT_EQ(agent_.typed.size(), 1u);  // the prompt itself, before the first pass
    EXPECT_EQ(agent_.looks, 0u);
}

TEST_F(TurnLoop, BrowserControlsDuringTheTurn) {
    // A queued message is typed as written and queued with Tab; the turn
    // then goes on. An interrupt ends it with the interrupt answer.
    agent_.screens = {kBaseline};
    stream_.controls.emplace_back(1, QueueControl{"  fix it"});
    stream_.controls.emplace_back(3, InterruptControl{});
    auto out = turn("hello");
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(out->stdout_text, std::string(kInterruptAnswer));
    // The first entry is the prompt and the second the queued message. The interrupt adds none,
    // because it goes through interrupt() and not through typing.
    ASSERT_EQ(agent_.typed.size(), 2u);
    // The two leading blanks of the queued text are gone by the time it is typed. Tab takes the
    // place of the carriage return that submits a prompt.
    EXPECT_EQ(agent_.typed[1], (std::pair<std::string, std::string>{"fix it", "\t"}));
    EXPECT_EQ(agent_.interrupts, 1);
    EXPECT_EQ(stream_.texts("status"),
              (std::vector<std::string>{"Queued in the persistent codex session. Waiting for the local CLI to start "
                                        "this queued turn...",
                                        "Interrupt sent to the persistent local CLI session. State: interrupted"}));
}

TEST_F(TurnLoop, RawLogKeepsTheNewestMebibyte) {
    std::filesystem::create_directories(log_.parent_path());
    // Fills the log to exactly the limit of 1,048,576 bytes, so whatever this turn writes must
    // push out old bytes.
    corvane_test::write_file(log_, std::string(1'048'576, 'o'));
    agent_.screens = {kBaseline, kAnswer, kDone, kAfter};
    auto out = turn("hello");
    ASSERT_TRUE(out) << out.error().message();
    // The size stays exactly at the limit: old bytes are dropped from the front just as far as the
    // new looks need room.
    EXPECT_EQ(std::filesystem::file_size(log_), 1'048'576u);
    // The newest looks are kept whole; the last screen stays and repeats.
    EXPECT_TRUE(corvane_test::read_file(log_).ends_with(kAfter));
    EXPECT_NE(corvane_test::read_file(log_).find(std::string(kAnswer) + kDone), std::string::npos);
    // The mode must be 0600 even though the file was there before the turn and was not created by
    // it.
    EXPECT_EQ(corvane_test::file_mode(log_), 0600u);
}

TEST_F(TurnLoop, NothingReadableGivesTheRunnersAnswer) {
    // The marker appears with no answer above it, and the third screen drops it again so that the
    // turn can complete. Nothing then differs from the baseline, so the agent's
    // nothing_readable_answer is returned as the output.
    agent_.screens = {kBaseline, std::string(kBaseline) + "\n─ Worked for 1s ─", kBaseline};
    auto out = turn("hello");
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(out->stdout_text, "nothing readable");
}

}  // namespace
}  // namespace turn_loop_test
}  // namespace corvane::inbox
