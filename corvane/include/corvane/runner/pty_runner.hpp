// PtyPersistentRunner: one agent command-line tool kept running on a
// pseudo-terminal of its own between chat turns, with our terminal emulator
// showing what a 1000-row, 160-column terminal would show.
//
// A reader thread copies the agent's output into an unbounded channel; the
// owner drains that channel into the emulator whenever it needs the screen,
// so output the agent writes between turns is seen (and logged) at the next
// turn. The owner reads the agent's model and directory from its status
// line, answers local control prompts, resizes the terminal, interrupts the
// agent, drives its `/model` picker and runs chat turns.
//
// Destroying the runner ends the agent's process group as a fresh run's is
// ended (SIGHUP, up to 500 ms for the agent, then SIGKILL to the group, also
// when the agent had already exited, so no helper it started outlives it)
// and closes the terminal; the reader thread ends at the terminal's end of
// output.
//
// Thread-safety: external synchronization required; the waits block the
// calling thread (up to 100 ms per receive, 250 ms in a turn).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/error.hpp"
#include "corvane/inbox/args.hpp"
#include "corvane/inbox/job_records.hpp"
#include "corvane/runner/model_switch_request.hpp"
#include "corvane/runner/turn_stream.hpp"

namespace corvane::inbox {

// The time-outs of the `/model` dialogues.
struct ModelSwitchLimits {
    std::chrono::milliseconds picker{8'000};
    std::chrono::milliseconds settle{3'000};
    std::chrono::milliseconds search_settle{900};
};

// The time limits of a persistent turn. Tests shorten them; the daemon uses
// the defaults.
struct PersistentTurnLimits {
    std::chrono::milliseconds receive{250};
    std::chrono::milliseconds quiet{10'000};
    std::chrono::milliseconds queued_quiet{30'000};
    std::chrono::milliseconds no_output{45'000};
    std::chrono::milliseconds queued_no_output{900'000};
    std::chrono::milliseconds marker_settle{1'000};
    std::chrono::milliseconds idle_settle{2'000};
    std::chrono::milliseconds heartbeat{5'000};
    std::chrono::milliseconds flush{150};
    std::chrono::milliseconds maintenance{300'000};
    std::chrono::milliseconds turn{900'000};
    std::size_t flush_bytes = 255;
    std::size_t browser_bytes = 160'000;
    ModelSwitchLimits model_switch;
};

// Opens the turn's stream connection.
using TurnStreamConnector = std::function<Result<std::unique_ptr<TurnStream>>()>;

class PtyPersistentRunner {
public:
    static constexpr std::uint16_t kRows = 1000;
    static constexpr std::uint16_t kColumns = 160;
    static constexpr std::uint64_t kRawLogCap = 1'048'576;

    // Starts the first token with the others as arguments in
    // `working_directory`, with TERM=xterm-256color and COLORTERM=truecolor.
    // An empty command fails with "--runner-command requires at least one
    // command token".
    static Result<std::unique_ptr<PtyPersistentRunner>> spawn(std::vector<std::string> command,
                                                              std::string working_directory,
                                                              std::optional<RunnerKind> kind);
    ~PtyPersistentRunner();
    PtyPersistentRunner(const PtyPersistentRunner&) = delete;
    PtyPersistentRunner& operator=(const PtyPersistentRunner&) = delete;

    const std::string& display_label() const;
    std::optional<RunnerKind> kind() const;
    const std::optional<std::string>& model_label() const;
    const std::optional<std::string>& directory_label() const;
    const std::string& last_screen() const;
    // The emulator's visible rows, one line each.
    std::string screen_text() const;

    // Succeeds when the agent still runs after `duration`; otherwise fails
    // with its exit code and the last readable screen.
    Result<void> ensure_alive_after_startup(std::chrono::milliseconds duration);
    // " with code N" once the agent has exited, nothing while it runs.
    Result<std::optional<std::string>> exit_reason();

    // Feeds one chunk to the emulator, updates the labels, returns the screen.
    // The labels come from the agent's own status, not from the echo of a
    // prompt typed into it (status_labels.hpp).
    std::string process_screen_bytes(std::string_view chunk);
    void refresh_status_from_screen();
    void refresh_status_labels(std::string_view screen);
    // Feeds every chunk already waiting, without blocking; returns them.
    std::vector<std::string> take_waiting_output();

    // The first screen for which `predicate` holds; fails when the agent
    // exits, its output ends or the time-out passes.
    Result<std::string> wait_for_screen(std::chrono::milliseconds timeout,
                                        const std::function<bool(std::string_view)>& predicate);
    // The screen after feeding output for `duration`.
    Result<std::string> drain_screen_for(std::chrono::milliseconds duration);

    // The text (between bracketed-paste markers for a built-in agent), then
    // the submit bytes.
    Result<void> write_prompt(std::string_view text, std::string_view submit);
    Result<void> write_bytes(std::string_view bytes);
    Result<void> interrupt();
    Result<void> navigate_picker(std::size_t current, std::size_t target);
    Result<void> resize_terminal(std::uint16_t rows, std::uint16_t columns);

    std::optional<std::string> local_control_output(std::string_view prompt) const;
    std::optional<std::string> control_command_status(std::string_view prompt) const;

    // Drives the agent's own `/model` dialogue; sends "screen" chunks from
    // `seq` on and advances it.
    Result<std::string> switch_model(const ModelSwitchRequest& request, TurnStream& stream, std::int64_t& seq,
                                     const ModelSwitchLimits& limits = {});

    // One chat turn: local answers, else the prompt typed into the agent and
    // its answer followed on the screen and streamed until it completes.
    Result<LocalRunnerOutput> run_job_streaming(std::string_view job_id, std::string_view prompt,
                                                std::string_view contextual_prompt, const TurnStreamConnector& connect,
                                                const std::atomic<bool>& shutdown,
                                                const PersistentTurnLimits& limits = {});

private:
    friend class PtyTurnAgent;
    struct State;
    explicit PtyPersistentRunner(std::unique_ptr<State> state);

    // Exit code once the agent has exited (reaping it).
    Result<std::optional<std::uint32_t>> exited_code();
    Error exited_error(std::uint32_t code) const;
    Result<void> open_model_command();
    Result<std::string> switch_codex_model(const ModelSwitchRequest& request, TurnStream& stream, std::int64_t& seq,
                                           const ModelSwitchLimits& limits);
    Result<std::string> switch_claude_model(const ModelSwitchRequest& request, TurnStream& stream, std::int64_t& seq,
                                            const ModelSwitchLimits& limits);
    Result<std::string> switch_gemini_model(const ModelSwitchRequest& request, TurnStream& stream, std::int64_t& seq,
                                            const ModelSwitchLimits& limits);
    Result<std::string> switch_opencode_model(const ModelSwitchRequest& request, TurnStream& stream,
                                              std::int64_t& seq, const ModelSwitchLimits& limits);

    std::unique_ptr<State> state_;
};

}  // namespace corvane::inbox
