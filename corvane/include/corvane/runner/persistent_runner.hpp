// PersistentRunner: the one persistent agent runner the chat daemon owns,
// either an agent in a zenk session (`ZenkPersistentRunner`) or one on a
// pseudo-terminal of its own (`PtyPersistentRunner`). Replacing or dropping
// it drops the runner: a pseudo-terminal agent ends, a zenk session stays.
//
// A runner is only handed out after its start-up check: the agent must
// survive a start-up window. With the backend chosen automatically, a zenk
// runner that cannot start or fails its check gives way to a pseudo-terminal
// runner for the same agent, and a zenk runner that passes keeps what it
// needs to make that move later (`PtyRuntimeFallback`).
//
// Thread-safety: external synchronization required (the daemon's task).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "corvane/error.hpp"
#include "corvane/inbox/args.hpp"
#include "corvane/runner/pty_runner.hpp"
#include "corvane/runner/zenk_runner.hpp"
#include "corvane/task.hpp"

namespace corvane::inbox {

// How long a fresh agent must keep running: the first start and every restart.
inline constexpr std::chrono::milliseconds kPersistentStartupWindow{2'000};

// Everything a start (and a restart) of the daemon's runner needs.
struct PersistentStartup {
    std::chrono::milliseconds window = kPersistentStartupWindow;
    std::vector<std::string> command;
    std::string working_directory;
    std::string workspace_id;
    // The daemon's runner handle: it claims the zenk session (SessionClaim);
    // empty, the session is not claimed.
    std::string runner_handle;
    TerminalBackend configured = TerminalBackend::Auto;
    TerminalBackend resolved = TerminalBackend::Pty;
    std::optional<RunnerKind> kind;

    // With `auto` resolved to zenk, a failing zenk start moves to a pseudo-terminal.
    bool fallback_allowed() const {
        return configured == TerminalBackend::Auto && resolved == TerminalBackend::Zenk;
    }
};

class PersistentRunner {
public:
    explicit PersistentRunner(std::unique_ptr<PtyPersistentRunner> runner) : runner_(std::move(runner)) {}
    explicit PersistentRunner(std::unique_ptr<ZenkPersistentRunner> runner) : runner_(std::move(runner)) {}

    // Starts a runner of the resolved backend and checks it, falling back to
    // a pseudo-terminal where allowed; prints the recovery and ready lines.
    static Task<Result<std::unique_ptr<PersistentRunner>>> spawn_with_startup_check(PersistentStartup startup);
    // A pseudo-terminal runner, checked and announced; no runtime fallback.
    static Result<std::unique_ptr<PersistentRunner>> spawn_pty_with_startup_check(
        std::vector<std::string> command, std::string working_directory, std::optional<RunnerKind> kind,
        std::chrono::milliseconds window);

    // The runner of either kind, or null.
    PtyPersistentRunner* pty();
    ZenkPersistentRunner* zenk();

    const std::string& display_label() const;
    const std::optional<std::string>& model_label() const;
    const std::optional<std::string>& directory_label() const;

    Task<Result<void>> ensure_alive_after_startup(std::chrono::milliseconds window);
    // Kept by a zenk runner, discarded by a pseudo-terminal one.
    void set_runtime_fallback(PtyRuntimeFallback fallback);
    // A zenk runner's record, taken out; nothing for a pseudo-terminal one.
    std::optional<PtyRuntimeFallback> take_runtime_fallback();
    // "Runner    : persistent {label} session started".
    void announce_ready() const;
    // Kills a zenk session that this runner's spawn created; nothing else.
    Task<void> cleanup_failed_startup();
    // Kills a zenk session, created or reused.
    Task<void> cleanup_for_restart();

    // Nothing while the agent runs; the reason once it has exited: "" for a
    // zenk agent, " with code N" for a pseudo-terminal one.
    Task<Result<std::optional<std::string>>> exit_reason();

private:
    std::variant<std::unique_ptr<PtyPersistentRunner>, std::unique_ptr<ZenkPersistentRunner>> runner_;
};

// Ends the runner in `slot` (killing a zenk session), prints the restart
// line with `reason` and starts a new one with the same settings. The slot
// holds the new runner on success and nothing on failure.
Task<Result<void>> restart_persistent_runner_after_exit(std::string reason, std::unique_ptr<PersistentRunner>& slot,
                                                        PersistentStartup startup);

}  // namespace corvane::inbox
