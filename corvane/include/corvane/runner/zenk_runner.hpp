// ZenkPersistentRunner: one agent command-line tool kept running in a named
// zenk session, driven through zenk's client library. The runner types into
// window 0, pane 0 of the session and reads the pane's screen back as text
// (a library snapshot, else `zenk capture-pane` run as a command).
//
// The session lives in the zenk server, not in the runner: destroying the
// runner closes its connection and leaves the agent running, and a later
// runner with the same workspace and program (a restarted daemon) finds the same
// session by name and reuses it. Only `kill_session` ends it.
//
// Thread-safety: external synchronization required; the operations are
// coroutines awaited one at a time on the daemon's runtime.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/error.hpp"
#include "corvane/inbox/args.hpp"
#include "corvane/inbox/job_records.hpp"
#include "corvane/runner/pty_runner.hpp"
#include "corvane/runner/turn_loop.hpp"
#include "corvane/task.hpp"

namespace corvane::inbox {

// What a zenk runner keeps to start the same agent on a pseudo-terminal
// when the zenk runtime breaks down during a turn.
struct PtyRuntimeFallback {
    std::vector<std::string> command;
    std::string working_directory;
    std::chrono::milliseconds startup_window{2'000};
    std::optional<RunnerKind> kind;
};

class ZenkPersistentRunner {
public:
    static constexpr std::uint16_t kRows = 1000;
    static constexpr std::uint16_t kColumns = 160;

    // Connects to (or starts) the zenk server within 5 s, then creates or
    // reuses the session named by `zenk_session_name` running `command` in
    // `working_directory` with TERM=xterm-256color and COLORTERM=truecolor,
    // and titles its pane "corvane {program}" (a failing title is ignored).
    // Errors: "--runner-command requires at least one command token",
    // "zenk backend unavailable: {}", "zenk session ensure failed: {}".
    // With a runner handle the runner claims the session for as long as it
    // lives (SessionClaim); when another live daemon holds that claim, it
    // takes the first further place no live daemon holds
    // (`zenk_session_name` with a place) and says so.
    static Task<Result<std::unique_ptr<ZenkPersistentRunner>>> spawn(std::vector<std::string> command,
                                                                     std::string working_directory,
                                                                     std::string workspace_id,
                                                                     std::optional<RunnerKind> kind,
                                                                     std::string runner_handle = {});
    ~ZenkPersistentRunner();
    ZenkPersistentRunner(const ZenkPersistentRunner&) = delete;
    ZenkPersistentRunner& operator=(const ZenkPersistentRunner&) = delete;

    const std::string& display_label() const;
    const std::string& session_name() const;
    // Whether this runner's spawn created the session (false: it reused one).
    bool created_session() const;
    // Whether the session is one of a further place, which its daemon ends
    // when it stops: the workspace's shared session stays for the next
    // daemon to adopt.
    bool further_place() const;
    std::optional<RunnerKind> kind() const;
    const std::optional<std::string>& model_label() const;
    const std::optional<std::string>& directory_label() const;
    const std::string& last_screen() const;

    void set_runtime_fallback(PtyRuntimeFallback fallback);
    bool has_runtime_fallback() const;
    // Takes the record out: it serves at most once.
    std::optional<PtyRuntimeFallback> take_runtime_fallback();

    // The pane's visible text, uncleaned; refreshes the labels it shows.
    Task<Result<std::string>> capture_screen();
    // The pane's text from `zenk -S {endpoint} capture-pane -p -t
    // {session}:0.0`; blocks until the command ends. `sdk_error` is the
    // snapshot's failure, quoted in the errors.
    Result<std::string> capture_screen_via_zenk_cli(std::string_view sdk_error) const;
    // True when the pane's program has exited, the server no longer has the
    // pane (a server that keeps no dead panes removes it, and the session
    // with it), or the server is gone (its socket refuses, the connection was
    // cut). False when the question cannot be answered in time.
    Task<bool> child_exited();
    // What the agent's pane showed when it exited, rebuilt from its output:
    // the server keeps an exited pane's output readable for a few seconds
    // after it removed the pane. Empty when none is to be had.
    Task<std::string> exited_pane_screen();
    // Ctrl+C to the agent.
    Task<Result<void>> interrupt();
    // The text (bracketed for a built-in agent), then Enter for "\r", Tab for
    // "\t", any other submit text as typed.
    Task<Result<void>> write_prompt(std::string text, std::string submit);
    Task<Result<void>> resize_terminal(std::uint16_t rows, std::uint16_t columns);
    // Kills the session; the outcome is ignored.
    Task<void> kill_session();

    // Succeeds when the agent is still there after `window` and its screen
    // can be read.
    Task<Result<void>> ensure_alive_after_startup(std::chrono::milliseconds window);

    std::optional<std::string> local_control_output(std::string_view prompt) const;

    // One chat turn: local answers, else the prompt typed into the pane and
    // the answer followed on its screen and streamed until it completes. On
    // an agent the spawn found running, the first turn that types waits
    // first until the screen settles (unchanged, and not showing the agent
    // busy, for `limits.idle_settle` at the agent's idle prompt or for
    // `limits.quiet` otherwise; at most `limits.turn`) and takes that screen
    // as its starting point.
    Task<Result<LocalRunnerOutput>> run_job_streaming(std::string job_id, std::string prompt,
                                                      std::string contextual_prompt, AsyncTurnStreamConnector connect,
                                                      const std::atomic<bool>& shutdown,
                                                      PersistentTurnLimits limits = {});

    struct State;

private:
    explicit ZenkPersistentRunner(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace corvane::inbox
