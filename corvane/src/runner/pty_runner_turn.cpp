// One chat turn of the pseudo-terminal runner.
#include <chrono>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "corvane/inbox/time_labels.hpp"
#include "corvane/output/console.hpp"
#include "corvane/runner/capped_log.hpp"
#include "corvane/runner/control_prompts.hpp"
#include "corvane/runner/pty_runner.hpp"
#include "corvane/runner/runner_commands.hpp"
#include "corvane/runner/screen_text.hpp"
#include "corvane/runner/turn_loop.hpp"
#include "corvane/runner/turn_text.hpp"
#include "pty_runner_state.hpp"
#include "zenk/text/utf8.hpp"
#include "zenk/text/whitespace.hpp"

namespace corvane::inbox {

namespace {

constexpr std::string_view kNoOutputAnswer =
    "No readable terminal output was captured. Full terminal logs stayed on the paired computer.";

// The chunk numbering and sending of one turn.
struct BlockingSender {
    // Borrowed, so the connection that owns the stream must outlive this sender.
    TurnStream& stream;
    std::int64_t seq = 0;

    Result<void> chunk(std::string_view kind, std::string_view text) {
        auto sent = stream.send_chunk(kind, text, seq);
        if (!sent) return sent;
        ++seq;
        return {};
    }
    Result<void> text_chunks(std::string_view kind, std::string_view text) {
        // One text may become several chunks, so the callee returns the next free number, which
        // replaces the counter here. On an error the counter stays as it was.
        auto next = send_text_chunks(stream, seq, kind, text);
        if (!next) return std::unexpected(next.error());
        seq = *next;
        return {};
    }
};

LocalRunnerOutput answer_output(std::string text, bool success = true) {
    return LocalRunnerOutput{std::move(text), std::string(), std::nullopt, success};
}

}  // namespace

// The pseudo-terminal runner behind the shared turn loop: a look at the
// screen is one chunk from the reader channel (or nothing within the
// receive wait), logged as the bytes it was.
class PtyTurnAgent final : public StateTurnAgent<PtyPersistentRunner::State> {
public:
    PtyTurnAgent(PtyPersistentRunner& runner, PtyPersistentRunner::State& state, std::chrono::milliseconds receive)
        : StateTurnAgent(state), runner_(runner), receive_(receive) {}

    // Maps the three channel results onto the loop's terms: a closed channel is an error, a
    // timeout is an empty optional, and a chunk is returned together with the screen it led to.
    // The receive blocks the thread, so nothing else on the same runtime advances meanwhile.
    Task<Result<std::optional<TurnScreen>>> next_screen() override {
        std::string chunk;
        switch (state_.output->receive(chunk, receive_)) {
            case OutputChannel::Received::Disconnected: co_return fail("persistent runner output channel closed");
            case OutputChannel::Received::Timeout: co_return std::optional<TurnScreen>();
            case OutputChannel::Received::Chunk: break;
        }
        // Must come before the return below, which moves the chunk away while this call still
        // reads its bytes.
        std::string screen = runner_.process_screen_bytes(chunk);
        co_return std::optional<TurnScreen>(TurnScreen{std::move(chunk), std::move(screen)});
    }
    Task<Result<std::string>> current_screen() override { co_return runner_.screen_text(); }
    Task<Result<void>> type_prompt(std::string text, std::string submit) override {
        co_return runner_.write_prompt(text, submit);
    }
    // Separates two kinds of failure: the outer error means that the status could not be read,
    // while an inner Error means that the agent has exited. An empty optional means that it is
    // still running.
    Task<Result<std::optional<Error>>> exited() override {
        auto code = runner_.exited_code();
        if (!code) co_return std::unexpected(std::move(code.error()));
        if (!*code) co_return std::optional<Error>();
        co_return std::optional<Error>(runner_.exited_error(**code));
    }
    Task<Result<void>> interrupt() override { co_return runner_.interrupt(); }
    // Interrupts the agent and ends the job as unsuccessful. A failed interrupt is ignored, so the
    // shutdown gets its answer either way.
    Task<LocalRunnerOutput> detach_for_shutdown() override {
        output::print("\rQuit     : interrupting " + state_.display_label + " for daemon shutdown\n");
        (void)runner_.interrupt();
        co_return LocalRunnerOutput{"Runner shutdown requested before this job completed.", std::string(), std::nullopt,
                                    false};
    }
    std::string_view nothing_readable_answer() const override { return kNoOutputAnswer; }

private:
    // Borrowed from run_job_streaming, where this agent is a local variable and the loop finishes
    // before the function returns.
    PtyPersistentRunner& runner_;
    std::chrono::milliseconds receive_;
};

// Runs one job from start to finish: take over waiting output, connect, announce the known labels,
// then either answer locally or hand the prompt to the shared loop. Model switches, control
// prompts, resizes and interrupts are tried in that order, and the first match ends the job
// without entering the loop.
Result<LocalRunnerOutput> PtyPersistentRunner::run_job_streaming(std::string_view job_id, std::string_view prompt,
                                                                 std::string_view contextual_prompt,
                                                                 const TurnStreamConnector& connect,
                                                                 const std::atomic<bool>& shutdown,
                                                                 const PersistentTurnLimits& limits) {
    auto& st = *state_;
    // Opening: what the agent printed since the last turn goes to the log
    // and the screen before anything is typed.
    auto exited_at_open = exited_code();
    // Only a failed status check ends the job at this point. An exit that was detected is reported
    // further down, after the agent's last output has been logged and the stream is connected.
    if (!exited_at_open) return std::unexpected(exited_at_open.error());
    auto log_path = persistent_raw_log_path(job_id);
    if (!log_path) return std::unexpected(log_path.error());
    while (auto chunk = st.output->try_receive()) {
        // Logged before it is processed, and as raw bytes, so the file keeps the escape sequences
        // that the cleaned screen loses. A logging error ends the job before the prompt is typed.
        if (auto logged = append_capped_bytes_0600(*log_path, *chunk, kRawLogCap); !logged) {
            return std::unexpected(logged.error());
        }
        process_screen_bytes(*chunk);
    }
    refresh_status_from_screen();
    // Cleaned screen as it stands before the prompt is typed. It is handed to the turn loop as the
    // state from which this turn starts.
    const std::string baseline = clean_terminal_screen(screen_text());
    st.last_screen = baseline;

    auto connection = connect();
    if (!connection) return std::unexpected(connection.error());
    // Refers to the stream inside the connection, which therefore has to stay in scope until the
    // function ends.
    BlockingSender send{**connection};
    if (*exited_at_open) {
        return fail("persistent " + st.display_label + " session is not running. Restart `corvane chat daemon`.");
    }
    if (st.model_label) {
        if (auto sent = send.chunk("model", *st.model_label); !sent) return std::unexpected(sent.error());
    }
    if (st.directory_label) {
        if (auto sent = send.chunk("directory", *st.directory_label); !sent) return std::unexpected(sent.error());
    }

    PersistentTurnState state = PersistentTurnState::Submitting;
    auto interrupt_answer = [&]() -> Result<LocalRunnerOutput> {
        // Set before the status chunk is built, because the label in its text is taken from this
        // variable.
        state = PersistentTurnState::Interrupted;
        if (auto sent = interrupt(); !sent) return std::unexpected(sent.error());
        std::string answer = "Interrupt sent to the persistent local CLI session.";
        if (auto sent = send.chunk("status", answer + " State: " + std::string(label(state))); !sent) {
            return std::unexpected(sent.error());
        }
        output::print("\rState     : " + std::string(job_id) + " interrupted\n");
        return answer_output(answer);
    };

    // Local answers.
    if (auto request = ModelSwitchRequest::parse(prompt)) {
        // The counter is passed by reference, so the dialogue's chunks continue after the model
        // and directory chunks sent above instead of starting at zero again.
        auto answer = switch_model(*request, **connection, send.seq, limits.model_switch);
        if (!answer) return std::unexpected(answer.error());
        return answer_output(std::move(*answer));
    }
    // Answered from the labels held in the state, without typing anything into the agent's
    // terminal.
    if (auto answer = local_control_output(prompt)) {
        if (auto sent = send.chunk("screen", *answer); !sent) return std::unexpected(sent.error());
        return answer_output(std::move(*answer));
    }
    if (auto resize = parse_resize_prompt(prompt)) {
        std::string answer;
        // The parsed value holds either a size to apply or a finished text. The text is sent back
        // as the answer, and the terminal then keeps its size.
        if (auto* size = std::get_if<TerminalRows>(&*resize)) {
            if (auto resized = resize_terminal(size->rows, size->columns); !resized) {
                return std::unexpected(resized.error());
            }
            answer = "Terminal resized to " + std::to_string(size->rows) + " rows x " + std::to_string(size->columns) +
                     " columns.\n\nState: resized";
        } else {
            answer = std::get<std::string>(*resize);
        }
        if (auto sent = send.chunk("screen", answer); !sent) return std::unexpected(sent.error());
        return answer_output(std::move(answer));
    }
    // Tested last among the local answers, and before the loop, so the interrupt wording itself is
    // not typed as a prompt.
    if (is_interrupt_prompt(prompt)) return interrupt_answer();

    // Submission, polling and completion: the loop both runners share, run
    // here on this thread's own small runtime (every wait of this runner
    // blocks the thread anyway).
    PtyTurnAgent agent(*this, st, limits.receive);
    BlockingTurnStream async_stream(**connection);
    // Starts from the number reached so far, so the loop's chunks follow those already sent in
    // this turn.
    TurnSender async_send(async_stream, send.seq);
    // The texts are copied into the input, while the shutdown flag is passed by address, so the
    // loop sees a change made by another thread during the turn.
    TurnLoopInput input{std::string(job_id), std::string(prompt), std::string(contextual_prompt), baseline,
                        *log_path, &shutdown, limits};
    boost::asio::io_context runtime;
    // Only schedules the loop; nothing of it runs until the runtime does. The agent and sender are
    // locals used by the coroutine, which is fine because this function stays here until it has
    // finished.
    auto outcome = boost::asio::co_spawn(runtime, run_turn_poll_loop(agent, async_send, std::move(input)),
                                         boost::asio::use_future);
    // Blocks this thread until the loop has no work left, so the future is ready afterwards.
    // Calling get first would wait forever, as no other thread runs this context.
    runtime.run();
    // Returns the loop's result, or rethrows an exception that escaped from the coroutine.
    return outcome.get();
}

}  // namespace corvane::inbox
