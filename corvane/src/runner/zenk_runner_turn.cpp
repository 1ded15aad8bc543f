// One chat turn of the zenk-session runner.
#include <chrono>

#include "corvane/inbox/time_labels.hpp"
#include "corvane/output/console.hpp"
#include "corvane/runner/control_prompts.hpp"
#include "corvane/runner/model_switch_request.hpp"
#include "corvane/runner/screen_text.hpp"
#include "corvane/runner/turn_loop.hpp"
#include "corvane/runner/turn_text.hpp"
#include "corvane/runner/zenk_runner.hpp"
#include "zenk_runner_state.hpp"

namespace corvane::inbox {

namespace {

constexpr std::string_view kNothingReadable =
    "No readable persistent terminal output was captured. Full terminal state stayed on the paired computer.";

LocalRunnerOutput local_answer(std::string text) {
    return LocalRunnerOutput{std::move(text), std::string(), std::nullopt, true};
}

constexpr auto kRedrawPoll = std::chrono::milliseconds(100);
constexpr auto kRedrawWait = std::chrono::seconds(2);

// A client that attaches to the session sizes the agent's window to its own
// terminal, and the window keeps that size once the client has gone: on 24
// rows, an answer longer than the screen scrolls out between two looks and
// is lost. The agent's terminal is given its size back before a turn, and
// the screen is looked at until two looks kRedrawPoll apart agree (for at
// most kRedrawWait), so that the turn's baseline is the screen the agent
// drew for its new size. Any failure leaves the turn to run at the size the
// pane has.
Task<void> restore_terminal_size(ZenkPersistentRunner& runner, ZenkPersistentRunner::State& state) {
    auto info = co_await state.pane.info();
    if (!info || info->panes.empty() || info->panes.front().size == state.size) co_return;
    // Awaited into locals, never under `!` in a condition (see ZenkTurnAgent::exited).
    auto resized = co_await state.pane.resize_to_size(state.size);
    if (!resized) co_return;
    const auto deadline = std::chrono::steady_clock::now() + kRedrawWait;
    auto previous = co_await runner.capture_screen();
    while (previous && std::chrono::steady_clock::now() < deadline) {
        co_await pause_for(kRedrawPoll);
        auto next = co_await runner.capture_screen();
        if (!next || *next == *previous) break;
        previous = std::move(next);
    }
}

// An agent the runner found running may still be busy with a turn a stopped
// daemon gave it: its answer goes on after this turn's starting point would
// be taken, and would be read as this turn's. The screen is looked at every
// `limits.receive` until it has settled: it shows the agent no longer busy
// and stays unchanged for `limits.idle_settle` at the agent's idle prompt,
// or for `limits.quiet` (an agent without one), the same quiet the turn loop
// takes for a finished answer; a turn a daemon gave never runs longer than
// `limits.turn`, which bounds the wait. The settled screen, raw; nothing
// when the daemon is shutting down.
Task<Result<std::optional<std::string>>> settle_found_agent(ZenkPersistentRunner& runner, const std::string& label,
                                                            TurnSender& send, const PersistentTurnLimits& limits,
                                                            const std::atomic<bool>& shutdown) {
    using Clock = std::chrono::steady_clock;
    std::string kind_status = "status";
    std::string notice =
        "Waiting for the persistent " + label + " session to finish what it was doing before this runner started...";
    if (auto sent = co_await send.chunk(kind_status, notice); !sent) co_return std::unexpected(std::move(sent.error()));
    const auto start = Clock::now();
    auto screen = co_await runner.capture_screen();
    if (!screen) co_return std::unexpected(std::move(screen.error()));
    auto unchanged_since = Clock::now();
    for (;;) {
        if (shutdown.load(std::memory_order_acquire)) co_return std::optional<std::string>();
        const auto now = Clock::now();
        if (!contains_terminal_maintenance_activity(*screen)) {
            const auto still = now - unchanged_since;
            if ((contains_codex_idle_prompt(*screen) && still >= limits.idle_settle) || still >= limits.quiet) {
                co_return std::optional<std::string>(std::move(*screen));
            }
        }
        if (now - start >= limits.turn) {
            co_return fail("persistent " + label + " session stayed busy for " + elapsed_label(start) +
                           " with work from before this runner started; interrupt it or restart `corvane chat "
                           "daemon`");
        }
        co_await pause_for(limits.receive);
        // Awaited into a local (see ZenkTurnAgent::exited).
        const bool gone = co_await runner.child_exited();
        if (gone) co_return fail("persistent runner exited; restart `corvane chat daemon`");
        auto next = co_await runner.capture_screen();
        if (!next) co_return std::unexpected(std::move(next.error()));
        if (*next != *screen) {
            screen = std::move(next);
            unchanged_since = Clock::now();
        }
    }
}

}  // namespace

// The zenk-session runner behind the shared turn loop: every look sleeps one
// poll interval and captures the whole pane; a capture that differs from the
// one before is the look's screen and what the raw log gets, an unchanged one
// is nothing new (a completion marker that stays on the pane then counts once,
// as in a stream of output). The agent's exit is asked on every pass.
class ZenkTurnAgent final : public StateTurnAgent<ZenkPersistentRunner::State> {
public:
    ZenkTurnAgent(ZenkPersistentRunner& runner, ZenkPersistentRunner::State& state, std::chrono::milliseconds poll,
                  std::string opening)
        : StateTurnAgent(state), runner_(runner), poll_(poll), previous_(std::move(opening)) {}

    Task<Result<std::optional<TurnScreen>>> next_screen() override {
        co_await pause_for(poll_);
        auto raw = co_await runner_.capture_screen();
        if (!raw) co_return std::unexpected(std::move(raw.error()));
        if (*raw == previous_) co_return std::optional<TurnScreen>();
        previous_ = *raw;
        std::string log_bytes = *raw;
        co_return std::optional<TurnScreen>(TurnScreen{std::move(log_bytes), std::move(*raw)});
    }
    Task<Result<std::string>> current_screen() override { co_return co_await runner_.capture_screen(); }
    Task<Result<void>> type_prompt(std::string text, std::string submit) override {
        co_return co_await runner_.write_prompt(std::move(text), std::move(submit));
    }
    Task<Result<std::optional<Error>>> exited() override {
        // Awaited into a local, not under `!` in the condition: the GCC 12
        // sanitized build resumed that form with a garbage object pointer.
        const bool gone = co_await runner_.child_exited();
        if (!gone) co_return std::optional<Error>();
        co_return std::optional<Error>(Error("persistent runner exited; restart `corvane chat daemon`"));
    }
    Task<Result<void>> interrupt() override { co_return co_await runner_.interrupt(); }
    Task<LocalRunnerOutput> detach_for_shutdown() override {
        output::print("\rQuit     : detaching " + state_.display_label + " persistent session for daemon shutdown\n");
        co_return LocalRunnerOutput{"Runner shutdown requested before this job completed. The persistent local CLI "
                                    "session stayed attached on this computer.",
                                    std::string(), std::nullopt, false};
    }
    std::string_view nothing_readable_answer() const override { return kNothingReadable; }

private:
    ZenkPersistentRunner& runner_;
    std::chrono::milliseconds poll_;
    std::string previous_;  // the last capture, raw
};

Task<Result<LocalRunnerOutput>> ZenkPersistentRunner::run_job_streaming(std::string job_id, std::string prompt,
                                                                        std::string contextual_prompt,
                                                                        AsyncTurnStreamConnector connect,
                                                                        const std::atomic<bool>& shutdown,
                                                                        PersistentTurnLimits limits) {
    auto& st = *state_;
    // Opening.
    const bool exited = co_await child_exited();
    auto log_path = persistent_raw_log_path(job_id);
    if (!log_path) co_return std::unexpected(std::move(log_path.error()));
    if (!exited) co_await restore_terminal_size(*this, st);
    auto opening = co_await capture_screen();
    if (!opening) co_return std::unexpected(std::move(opening.error()));
    std::string baseline = clean_terminal_screen(*opening);
    st.last_screen = baseline;
    auto connection = co_await connect();
    if (!connection) co_return std::unexpected(std::move(connection.error()));
    // The connection lives until the turn returns, whichever way.
    std::unique_ptr<AsyncTurnStream> stream = std::move(*connection);
    TurnSender send(*stream);
    if (exited) {
        co_return fail("persistent " + st.display_label + " session is not running. Restart `corvane chat daemon`.");
    }
    std::string kind_model = "model";
    std::string kind_directory = "directory";
    std::string kind_screen = "screen";
    if (st.model_label) {
        std::string model = *st.model_label;
        if (auto sent = co_await send.chunk(kind_model, model); !sent) co_return std::unexpected(std::move(sent.error()));
    }
    if (st.directory_label) {
        std::string directory = *st.directory_label;
        if (auto sent = co_await send.chunk(kind_directory, directory); !sent) {
            co_return std::unexpected(std::move(sent.error()));
        }
    }

    // Local answers. This runner does not drive the agent's model picker.
    std::optional<std::string> answer;
    if (auto request = ModelSwitchRequest::parse(prompt)) {
        answer = "Model switch requested: " + request->display() + "\n\nCurrent detected model: " +
                 st.model_label.value_or(std::string(kNotDetectedYet)) +
                 "\n\nThis persistent session cannot safely automate the vendor model picker from the browser yet. "
                 "Use the local CLI picker directly or restart this runner without persistent mode for one-off "
                 "model-pinned runs.";
    } else if (auto control = local_control_output(prompt)) {
        answer = std::move(control);
    } else if (auto resize = parse_resize_prompt(prompt)) {
        if (auto* size = std::get_if<TerminalRows>(&*resize)) {
            auto resized = co_await resize_terminal(size->rows, size->columns);
            if (!resized) co_return std::unexpected(std::move(resized.error()));
            answer = "Terminal resized to " + std::to_string(size->rows) + " rows x " + std::to_string(size->columns) +
                     " columns.\n\nState: resized";
        } else {
            answer = std::get<std::string>(*resize);
        }
    }
    if (answer) {
        if (auto sent = co_await send.chunk(kind_screen, *answer); !sent) {
            co_return std::unexpected(std::move(sent.error()));
        }
        co_return local_answer(std::move(*answer));
    }
    std::string starting_screen = std::move(*opening);
    const bool interrupt = is_interrupt_prompt(prompt);
    if (st.settle_before_turn && !interrupt) {
        auto settled = co_await settle_found_agent(*this, st.display_label, send, limits, shutdown);
        if (!settled) co_return std::unexpected(std::move(settled.error()));
        if (!*settled) {
            ZenkTurnAgent leaving(*this, st, limits.receive, std::move(starting_screen));
            co_return co_await leaving.detach_for_shutdown();
        }
        starting_screen = std::move(**settled);
        baseline = clean_terminal_screen(starting_screen);
        st.last_screen = baseline;
        st.settle_before_turn = false;
    }
    ZenkTurnAgent agent(*this, st, limits.receive, std::move(starting_screen));
    if (interrupt) co_return co_await interrupt_turn(agent, send, job_id);

    TurnLoopInput input{job_id, prompt, contextual_prompt, baseline, *log_path, &shutdown, limits};
    co_return co_await run_turn_poll_loop(agent, send, std::move(input));
}

}  // namespace corvane::inbox
