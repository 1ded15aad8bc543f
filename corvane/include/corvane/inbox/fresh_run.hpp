// Fresh agent runs: one agent process per chat job, its output streamed to
// the browser as sealed "job.stream" chunks on the job's own stream
// connection while it runs, and the whole output returned at the end.
//
// Two reader threads take the child's standard output (line by line) and
// standard error (pieces of at most 2,048 bytes) into one queue; the run
// drains it on the caller's task, batches display text (sent every 150 ms,
// or at once from 2,048 bytes, at most 80,000 bytes per run), sends a
// still-running note every 5 s and answers the browser's controls: an
// interrupt ends the agent's whole process group, a steering prompt is
// answered with a note. The daemon's shutdown flag ends the run too.
//
// Stopping an agent never waits for ever: the group gets a hang-up, then a
// kill after a short grace, and the readers are waited for only up to a
// bound (a helper that left the group may still hold a pipe).
//
// Runs on the caller's task; the reader threads are the run's own.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "corvane/child_spawn.hpp"
#include "corvane/error.hpp"
#include "corvane/inbox/args.hpp"
#include "corvane/inbox/daemon_parts.hpp"
#include "corvane/inbox/daemon_shutdown.hpp"
#include "corvane/inbox/fresh_command.hpp"
#include "corvane/inbox/job_records.hpp"
#include "corvane/task.hpp"

namespace corvane::inbox {

// Bounds of stopping an agent; tests shorten them.
struct FreshRunLimits {
    std::chrono::milliseconds stop_grace{kChildStopGrace};  // hang-up, then kill
    std::chrono::milliseconds reader_bound{2000};  // then the readers are left behind
    std::chrono::milliseconds status_every{5000};
};

// What a run borrows from the daemon; all pointers outlive the run.
struct FreshRunContext {
    const api::ApiClient* client = nullptr;
    const InboxConfig* config = nullptr;
    const RunnerRealtimeInfo* runner = nullptr;
    std::string runner_session_id;
    std::string job_id;
    ChatJournal* journal = nullptr;  // chunks are recorded when a thread id is given too
    std::optional<std::string> thread_id;
    ShutdownFlag shutdown;
    FreshRunLimits limits = {};
};

inline constexpr std::size_t kFreshStreamBudget = 80'000;
inline constexpr std::string_view kStreamPausedNotice =
    "\n\n[Browser stream paused. Full output will be available when the job completes.]\n";

Task<Result<LocalRunnerOutput>> run_builtin_review_streaming(RunnerKind kind, std::string workspace,
                                                             std::string prompt, std::optional<std::string> model,
                                                             bool allow_codex_mcp, FreshRunContext context);

// The user's words: the first is the program. An empty list fails with
// "--runner-command requires at least one command token".
Task<Result<LocalRunnerOutput>> run_command_review_streaming(std::vector<std::string> command, std::string workspace,
                                                             std::string prompt, FreshRunContext context);

// One run of a prepared command; `display_kind` nothing for a user command
// (its lines shown as they are).
Task<Result<LocalRunnerOutput>> run_review_command_streaming(PreparedCommand command, std::string prompt,
                                                             std::optional<RunnerKind> display_kind,
                                                             std::string label, FreshRunContext context);

}  // namespace corvane::inbox
