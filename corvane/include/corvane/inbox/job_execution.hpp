// Running one claimed chat job from start to finish: the workspace and
// mode checks, verifying and decrypting the prompt, journalling the turn,
// the context pack, choosing who answers (a local control answer, a local
// answer from the journal, or a fresh agent run), the run's output files,
// the audit record, the sealed result and its upload.
//
// A job whose agent failed is no error here: it is uploaded with status
// "failed". An error means the job stopped before its result was uploaded,
// or the upload failed; the daemon loop decides what the service is told.
//
// Runs on the daemon's task, one job at a time.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/error.hpp"
#include "corvane/inbox/args.hpp"
#include "corvane/inbox/daemon_parts.hpp"
#include "corvane/inbox/daemon_shutdown.hpp"
#include "corvane/inbox/fresh_run.hpp"
#include "corvane/inbox/job_records.hpp"
#include "corvane/task.hpp"

namespace corvane::inbox {

class RepoSnapshotReuse;

// What a job borrows from the daemon; the pointers outlive the call.
struct JobExecution {
    const api::ApiClient* client = nullptr;
    const InboxConfig* config = nullptr;
    ChatJournal* journal = nullptr;
    const RunnerRealtimeInfo* runner = nullptr;
    ShutdownFlag shutdown;
    std::string runner_session_id;
    RunnerKind kind = RunnerKind::Codex;
    std::optional<std::vector<std::string>> runner_command;
    PersistentRunner* persistent = nullptr;  // the daemon's persistent agent, if any
    // The daemon's snapshots, reused from job to job while the tree stays
    // as it was; without it every job takes one.
    RepoSnapshotReuse* repo_snapshots = nullptr;
    bool builtin_persistent = false;         // persistent with the kind's own command
    std::optional<std::string> model;
    bool allow_codex_mcp = false;
    bool memory_on = true;
    bool semantic_memory = false;
    FreshRunLimits limits = {};
};

// "codex_exec_direct", "claude_print_direct", ...
std::string_view runner_action(RunnerKind kind);
// "local-codex-config", ...
std::string_view runner_sandbox(RunnerKind kind);

// Writes `bytes` as "{store}/chat-runs/{job}.{suffix}" (private, whole) and
// returns the path; empty bytes write nothing and give no path.
Result<std::optional<std::filesystem::path>> write_run_output(std::string_view job_id, std::string_view suffix,
                                                              std::string_view bytes);

Task<Result<void>> execute_job(InboxJob job, JobExecution execution);

}  // namespace corvane::inbox
