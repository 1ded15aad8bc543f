// The poll loop that both persistent runners share for one chat turn: it
// types the prompt, watches the agent's screen until the answer is
// complete, streams what the answer adds to the browser (in batches, within
// a budget), forwards tool-call events and label changes, sends heartbeats,
// answers browser controls that arrive meanwhile, and applies the turn's
// time limits.
//
// A runner takes part through `TurnAgent`, a small seam: look at the screen
// once more, type a prompt, tell whether the agent has exited, interrupt it,
// and what to say on shutdown. The pseudo-terminal runner drains its reader
// channel behind it; the zenk-session runner sleeps one poll interval and
// takes a capture of its pane. Chunks go out through `AsyncTurnStream`.
//
// A turn is one coroutine; it awaits the seam and the stream one call at a
// time. The shutdown flag is the only state it shares with other threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/error.hpp"
#include "corvane/inbox/args.hpp"
#include "corvane/inbox/job_records.hpp"
#include "corvane/runner/control_prompts.hpp"
#include "corvane/runner/pty_runner.hpp"
#include "corvane/runner/turn_stream.hpp"
#include "corvane/task.hpp"

namespace corvane::inbox {

// A turn's stream connection seen asynchronously: the daemon's realtime
// socket, or a blocking `TurnStream` wrapped by `BlockingTurnStream`.
class AsyncTurnStream {
public:
    virtual ~AsyncTurnStream() = default;
    // As `TurnStream::send_chunk`.
    virtual Task<Result<void>> send_chunk(std::string kind, std::string text, std::int64_t seq) = 0;
    // As `TurnStream::poll_control`.
    virtual Task<Result<std::optional<RunnerControlPrompt>>> poll_control() = 0;
};

// A blocking stream behind the asynchronous interface; the calls block the
// awaiting thread.
class BlockingTurnStream final : public AsyncTurnStream {
public:
    explicit BlockingTurnStream(TurnStream& stream) : stream_(stream) {}
    Task<Result<void>> send_chunk(std::string kind, std::string text, std::int64_t seq) override;
    Task<Result<std::optional<RunnerControlPrompt>>> poll_control() override;

private:
    TurnStream& stream_;
};

// Opens the turn's stream connection.
using AsyncTurnStreamConnector = std::function<Task<Result<std::unique_ptr<AsyncTurnStream>>>()>;

// The chunk numbering of one turn: each successful send takes the next number.
class TurnSender {
public:
    explicit TurnSender(AsyncTurnStream& stream, std::int64_t seq = 0) : stream_(stream), seq_(seq) {}
    std::int64_t seq() const { return seq_; }
    AsyncTurnStream& stream() { return stream_; }

    Task<Result<void>> chunk(std::string kind, std::string text);
    // Pieces of at most 12000 bytes; with kind "screen" the later ones go as "append".
    Task<Result<void>> text_chunks(std::string kind, std::string text);

private:
    AsyncTurnStream& stream_;
    std::int64_t seq_;
};

// One look at the agent's screen.
struct TurnScreen {
    std::string log_bytes;  // what the raw log gets for this look
    std::string screen;     // the visible text, uncleaned
};

// What the loop needs of a runner.
class TurnAgent {
public:
    virtual ~TurnAgent() = default;

    virtual const std::string& display_label() const = 0;
    virtual std::optional<RunnerKind> kind() const = 0;
    // Refreshed by `next_screen` and `current_screen`.
    virtual const std::optional<std::string>& model_label() const = 0;
    virtual const std::optional<std::string>& directory_label() const = 0;
    // The last cleaned screen the turn saw; the loop keeps it current.
    virtual void set_last_screen(std::string cleaned) = 0;
    virtual const std::string& last_screen() const = 0;

    // Waits about one poll interval and looks again; nothing when the agent
    // showed nothing new in that time.
    virtual Task<Result<std::optional<TurnScreen>>> next_screen() = 0;
    // The screen as it is now, for the final answer (not logged).
    virtual Task<Result<std::string>> current_screen() = 0;
    // The text (between bracketed-paste markers for a built-in agent), then
    // the submit bytes: "\r" submits, "\t" queues.
    virtual Task<Result<void>> type_prompt(std::string text, std::string submit) = 0;
    // The error that ends the turn when the agent has exited; nothing while
    // it runs.
    virtual Task<Result<std::optional<Error>>> exited() = 0;
    virtual Task<Result<void>> interrupt() = 0;
    // Writes the console line and gives the answer of a turn that the
    // daemon's shutdown ends.
    virtual Task<LocalRunnerOutput> detach_for_shutdown() = 0;
    // The answer when nothing readable was captured.
    virtual std::string_view nothing_readable_answer() const = 0;
};

// A runner's turn agent whose labels and last screen live in the runner's
// state (both runners keep them under the same names).
template <typename State>
class StateTurnAgent : public TurnAgent {
public:
    const std::string& display_label() const override { return state_.display_label; }
    std::optional<RunnerKind> kind() const override { return state_.kind; }
    const std::optional<std::string>& model_label() const override { return state_.model_label; }
    const std::optional<std::string>& directory_label() const override { return state_.directory_label; }
    void set_last_screen(std::string cleaned) override { state_.last_screen = std::move(cleaned); }
    const std::string& last_screen() const override { return state_.last_screen; }

protected:
    explicit StateTurnAgent(State& state) : state_(state) {}

    State& state_;
};

// What the loop is given besides the agent and the sender.
struct TurnLoopInput {
    std::string job_id;
    std::string prompt;             // as the browser sent it
    std::string contextual_prompt;  // with the local context
    std::string baseline;           // the cleaned screen before anything was typed
    std::filesystem::path raw_log;
    const std::atomic<bool>* shutdown = nullptr;
    PersistentTurnLimits limits;
};

inline constexpr std::string_view kInterruptAnswer = "Interrupt sent to the persistent local CLI session.";

// Interrupts the agent, tells the browser ("{answer} State: interrupted")
// and the console; the interrupt answer.
Task<Result<LocalRunnerOutput>> interrupt_turn(TurnAgent& agent, TurnSender& send, std::string job_id);

// Submission, polling and completion of one turn, after the runner's own
// opening and local answers.
Task<Result<LocalRunnerOutput>> run_turn_poll_loop(TurnAgent& agent, TurnSender& send, TurnLoopInput input);

}  // namespace corvane::inbox
