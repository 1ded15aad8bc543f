// ChatJournal: the local chat journal, an SQLite database named
// "chat-state.sqlite" in the store directory.
//
// It records every chat job with its stream chunks, the threads and their
// messages, turn and continuity summaries, standing user directives,
// orchestration runs, the runner sessions of each workspace with their
// capabilities and invites, and the context pack put in front of each
// prompt. Later readers (memory, continuity answers, the repository graph)
// work on the same tables.
//
// Opening creates the file and its directory private to the user (0600 and
// 0700), creates every missing table, index, full-text table and trigger,
// and adds the columns an older database lacks. The operations of a job's
// life that write several rows (receipt, orchestration child, chat message,
// context pack, final result with its summaries) write them as one group,
// committed at its end; the others commit statement by statement. Either
// way an operation that fails part-way keeps what it already wrote (unless
// the engine itself rolls back, on a full disk or an I/O error), and running
// it again is safe except for `record_stream`, which adds a row on every
// call. Database errors are
// passed up with the engine's own message. Blank texts are not recorded and
// are not errors.
//
// Holds one database connection and nothing else; move-only. Used by one
// thread at a time. Several processes may open the same file at once
// (write-ahead logging; a writer waits up to 5000 ms for another's lock).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "corvane/error.hpp"

struct sqlite3;

namespace corvane::inbox {

enum class RunnerKind;
struct CodexImportStats;
struct ContextPackBuild;
struct InboxConfig;
struct InboxJob;
struct JournalTimelineEntry;
struct MemorySearchResult;
struct MemoryStats;
struct MemoryVector;
struct ParsedPrompt;
struct PromptContextMessage;
struct RunnerRealtimeInfo;
struct RepoGitState;
struct RepoGraphStats;

namespace sql {
class StatementCache;
}

// A registered runner session as listed.
struct RunnerSessionRow {
    std::string runner_handle;
    std::string runner_kind;
    std::string runner_mode;
    std::optional<std::string> model;
    std::string write_authority;
    std::string last_seen_at;

    friend bool operator==(const RunnerSessionRow&, const RunnerSessionRow&) = default;
};

// An invite as read back when it is accepted. Texts that were never given
// read as empty.
struct RunnerInviteRecord {
    std::string invite_id;
    std::string workspace_id;
    std::string workspace_label;
    std::string runner_handle;
    std::string runner_kind;
    std::string runner_mode;
    std::optional<std::string> model;
    std::string expires_at;
    std::optional<std::string> refresh_key_sha256;
    std::optional<std::string> accepted_at;  // as stored before this acceptance
};

// The newest context pack of a workspace.
struct ContextPackRow {
    std::string context_pack_id;
    std::string mode;
    std::int64_t item_count = 0;
    std::string created_at;
};

// One source of a context pack as shown.
struct ContextPackItemRow {
    std::int64_t rank = 0;
    std::string source_kind;
    std::string label;
    std::string preview;  // the item text cut to 500 bytes

    friend bool operator==(const ContextPackItemRow&, const ContextPackItemRow&) = default;
};

// What `ChatJournal::claim_job_run` found.
enum class JobClaim {
    Taken,            // this runner session runs the job
    AlreadyAnswered,  // a daemon of this store answered it
    AlreadyTaken,     // claimed and not answered: running in another daemon, or left by one that stopped
};

// A claim whose job was never answered.
struct OpenJobClaim {
    std::string job_id;
    std::string mode;
    std::string runner_session_id;  // empty for a job received before claims were kept
};

class ChatJournal {
public:
    // Opens (creating when missing) the journal in the store directory.
    static Result<ChatJournal> open();
    // The same on a given database file, whose missing directories are created.
    static Result<ChatJournal> open_path(const std::filesystem::path& path);

    ChatJournal(ChatJournal&& other) noexcept;
    ChatJournal& operator=(ChatJournal&& other) noexcept;
    ~ChatJournal();

    // --- Jobs, threads and messages ---------------------------------------
    // The daemon calls, per job: claim_job_run (below), record_job_received,
    // record_orchestration_child, record_transition("decrypted"),
    // record_context_pack, record_stream for each chunk sent, record_final,
    // close_job_claim.

    // The job (status "received"; a repeated receipt keeps `created_at` and
    // the final fields), its thread (titled by its first prompt) and the
    // prompt as the thread's "user" message unless it talks to the journal.
    Result<void> record_job_received(const InboxJob& job, const ParsedPrompt& parsed, RunnerKind runner);
    // For a prompt that belongs to an orchestration: the run (keyed by its id,
    // else the job id) back to "running", and this job as a running child.
    Result<void> record_orchestration_child(const InboxJob& job, const ParsedPrompt& parsed,
                                            std::string_view runner_session_id);
    // The job's status; a job never received is left alone.
    Result<void> record_transition(std::string_view job_id, std::string_view status);

    // --- Job claims: a job id runs once per store --------------------------
    // A daemon claims a job here before it claims it at the service, and
    // before the agent sees it; the claim stays open until the service has
    // the job's result. Forgetting a thread or workspace keeps the claims.

    // Claims the job for this runner session unless the store knows it
    // already: a claim of any daemon, or a job row written before claims
    // were kept. The check and the record are one statement, committed when
    // it returns, so of two daemons on one store that race for a job one
    // gets `Taken`.
    Result<JobClaim> claim_job_run(const InboxJob& job, std::string_view runner_session_id);
    // Drops this runner session's open claim of a job that never reached
    // the agent (the service refused it), so that it can run later.
    Result<void> release_job_claim(std::string_view job_id, std::string_view runner_session_id);
    // Marks the job answered; true when this call closed a claim that was
    // open (of two daemons closing the same claim, one gets true).
    Result<bool> close_job_claim(std::string_view job_id);
    // Opens a closed claim again: the answer did not reach the service.
    Result<void> reopen_job_claim(std::string_view job_id);
    // The workspace's jobs claimed and never answered, oldest first. A job
    // row of the workspace left unfinished from before claims were kept
    // ("received", "decrypted") first gets a claim without a runner session.
    Result<std::vector<OpenJobClaim>> unfinished_job_claims(std::string_view workspace_id);
    // One stream chunk, stored as given.
    Result<void> record_stream(std::string_view job_id, std::string_view thread_id, std::int64_t seq,
                               std::string_view kind, std::string_view text);
    // A message cut to 16000 bytes, once per job, role and text; moves the
    // thread's `updated_at`.
    Result<void> record_chat_message(std::string_view thread_id, std::string_view job_id, std::string_view role,
                                     std::string_view text);
    // The end of a turn: the job's final status and the labels and paths
    // given (absent ones keep their values), the answer built from the
    // "stdout", "append" and "screen" chunks as the "assistant" message, the
    // turn summary, the continuity summaries, directives, the orchestration
    // result and the runner's state. A job never received only succeeds.
    Result<void> record_final(std::string_view job_id, std::string_view status, std::optional<std::string_view> model,
                              std::optional<std::string_view> directory,
                              const std::optional<std::filesystem::path>& stdout_path,
                              const std::optional<std::filesystem::path>& stderr_path);
    // The rolling summaries of the thread and of the workspace after a turn.
    Result<void> update_continuity_summaries(std::string_view workspace_id, std::string_view thread_id,
                                             std::string_view job_id, std::string_view prompt,
                                             std::string_view answer, std::string_view turn_summary);
    // A standing instruction ("always …", "never …", "going forward",
    // "remember this directive") recorded once per workspace, scope and text.
    Result<void> record_directive_candidates(std::string_view workspace_id, std::string_view job_id,
                                             std::string_view prompt);
    // A finished job's status (and summary, when given) on its orchestration
    // child and run; the run completes when no child is left running.
    Result<void> record_orchestration_result(std::string_view job_id, std::string_view status,
                                             std::optional<std::string_view> turn_summary, std::string_view at);
    // Deletes the thread's jobs with their events, messages, summaries,
    // directives and context packs, and the thread; the rows deleted
    // directly (cascades not counted).
    Result<std::int64_t> forget_thread(std::string_view workspace_id, std::string_view thread_id);
    // Every thread of the workspace, then its summaries, snapshots, hand-offs,
    // orchestration runs, directives and memory; runner sessions and invites
    // stay.
    Result<std::int64_t> forget_workspace(std::string_view workspace_id);

    // --- Runner sessions and invites --------------------------------------

    // Registers (or refreshes) a daemon's runner session and its capability
    // document; `started_at` stays that of the first registration.
    Result<void> record_runner_session(std::string_view runner_session_id, const InboxConfig& config,
                                       const RunnerRealtimeInfo& runner, std::string_view terminal_backend,
                                       std::optional<std::string_view> model, bool memory_support,
                                       bool semantic_memory);
    // Most recently seen first; at most `limit` (capped at 100) rows.
    Result<std::vector<RunnerSessionRow>> list_runner_sessions(std::optional<std::string_view> workspace_id,
                                                               std::size_t limit);
    Result<std::optional<RunnerSessionRow>> runner_session_by_handle(std::string_view workspace_id,
                                                                     std::string_view handle);
    // Whether a runner session of `workspace_id` has exactly this handle.
    Result<bool> runner_handle_exists(std::string_view workspace_id, std::string_view handle);
    // Fails with "runner handle already exists in this workspace" (also for
    // the same handle) or "runner handle not found in this workspace".
    Result<void> rename_runner_session(std::string_view workspace_id, std::string_view current_handle,
                                       std::string_view new_handle);
    // Removes the session with its capabilities and state; fails with
    // "runner handle not found in this workspace".
    Result<void> revoke_runner_session(std::string_view workspace_id, std::string_view handle);
    // Keeps only hashes of the PIN and refresh key; the new "rinv_…" id.
    Result<std::string> record_runner_invite(const InboxConfig& config, std::string_view runner_handle,
                                             std::string_view runner_kind, std::string_view runner_mode,
                                             std::optional<std::string_view> model, std::string_view pin,
                                             std::string_view refresh_key, std::string_view expires_at);
    // Accepts the newest invite of the workspace with this PIN, once, while
    // its expiry lies after `now` (both RFC 3339 time stamps, compared as
    // instants). Fails with "runner invite not found for this workspace",
    // "runner invite has already been used", "runner invite has expired",
    // "runner invite refresh key is required" or "runner invite refresh key
    // is invalid".
    Result<RunnerInviteRecord> accept_runner_invite(std::string_view workspace_id, std::string_view pin,
                                                    std::optional<std::string_view> refresh_key,
                                                    std::string_view now);

    // --- Context packs and hydration snapshots ----------------------------

    // Records what was put in front of a prompt and marks the runner session
    // busy with this job ("running"); the new "ctx_…" id. `input_sha256` is
    // the digest of the prompt as received. A session missing from the
    // registry gets the pack but no state row (its foreign key forbids one).
    Result<std::string> record_context_pack(std::string_view job_id, std::string_view thread_id,
                                            std::string_view workspace_id, std::string_view runner_session_id,
                                            std::string_view mode, std::string_view input_sha256,
                                            const ContextPackBuild& build);
    // In rank order; empty for an unknown pack.
    Result<std::vector<ContextPackItemRow>> context_pack_items(std::string_view context_pack_id);
    Result<std::optional<ContextPackRow>> latest_context_pack_row(std::string_view workspace_id);
    // Keeps a history snapshot sent to a browser (a repeated id replaces it),
    // with the workspace's latest runner session and context pack.
    Result<void> record_browser_hydration_snapshot(std::string_view snapshot_id, std::string_view browser_key_id,
                                                   std::string_view workspace_id,
                                                   std::span<const std::string> thread_ids,
                                                   std::string_view snapshot_json, std::int64_t thread_count,
                                                   std::string_view created_at);

    // --- Repository graph --------------------------------------------------

    // Takes a snapshot of the workspace's `git` state and of its tracked and
    // changed source files (at most 512, in byte order of path) with their
    // symbols, imports and calls; the new "repo_…" id, or nothing when
    // `directory` is not a `git` working tree. Files are read and parsed
    // first; the rows are then written in one transaction, which still
    // commits the rows written before an insert that fails.
    Result<std::optional<std::string>> record_repo_snapshot(std::string_view workspace_id,
                                                            std::string_view directory);
    // The same from `git` state already taken (capture_repo_git_state).
    Result<std::string> record_repo_snapshot_of(std::string_view workspace_id, std::string_view directory,
                                                const RepoGitState& state);
    Result<std::optional<std::string>> latest_repo_snapshot_id(std::string_view workspace_id);
    // Prompt context sections from the newest snapshot: the rows whose
    // texts hold a word of the prompt, else the first rows; nothing without
    // a snapshot or rows.
    Result<std::optional<std::string>> repo_symbol_context(std::string_view workspace_id, std::string_view prompt);
    Result<std::optional<std::string>> repo_import_context(std::string_view workspace_id, std::string_view prompt);
    Result<std::optional<std::string>> repo_call_context(std::string_view workspace_id, std::string_view prompt);
    Result<std::optional<std::string>> repo_test_hint_context(std::string_view workspace_id,
                                                              std::string_view prompt);
    // Rows of one of "repo_files", "repo_symbols", "repo_imports" or
    // "repo_calls" in a snapshot.
    Result<std::uint64_t> repo_graph_count(std::string_view table, std::string_view snapshot_id);
    // The counts of the newest snapshot, or nothing without one.
    Result<std::optional<RepoGraphStats>> repo_graph_stats(std::string_view workspace_id);

    // --- Local memory -----------------------------------------------------
    // Searches run full-text first (best rank first), then fill free places
    // with the nearest hashed vectors whose bodies differ from every earlier
    // hit. With a workspace, only items whose workspace hint lies in it.

    // The vector a query is compared with: always the local hashing vector;
    // with `semantic` and stored semantic vectors, says on standard output
    // that the semantic query falls back.
    MemoryVector query_memory_vector(std::string_view query, bool semantic);
    Result<std::vector<MemorySearchResult>> search_memory(std::string_view query, std::size_t limit, bool semantic,
                                                          std::optional<std::string_view> workspace);
    // Role and body of the hits for a runner prompt; a blank workspace finds
    // nothing.
    Result<std::vector<PromptContextMessage>> search_memory_messages(std::string_view query,
                                                                     std::string_view workspace, std::size_t limit,
                                                                     bool semantic);
    // Gives every item without a local vector its vector, in one
    // transaction; the number written.
    Result<std::size_t> backfill_local_embeddings();
    // Writes nothing: fails with "semantic embeddings feature is not enabled"
    // as soon as an item lacks a semantic vector; 0 for an empty memory.
    Result<std::size_t> backfill_semantic_embeddings();
    Result<std::uint64_t> semantic_embedding_count();
    Result<MemoryStats> memory_stats();

    // --- Prompt context ---------------------------------------------------

    // At most 6 earlier messages (6000 bytes, each cut to 1200) for a job:
    // the thread's (or, without any, the workspace's) latest messages, then
    // turn summaries of other jobs, then with `memory_recall` memory hits of
    // `workspace_path`.
    Result<std::vector<PromptContextMessage>> recent_context(std::string_view thread_id, std::string_view job_id,
                                                             std::string_view workspace_path, std::string_view prompt,
                                                             bool memory_recall, bool semantic);
    Result<std::optional<PromptContextMessage>> thread_summary_context(std::string_view workspace_id,
                                                                       std::string_view thread_id);
    Result<std::optional<PromptContextMessage>> workspace_summary_context(std::string_view workspace_id);
    // The active directives, newest first, at most 8.
    Result<std::vector<PromptContextMessage>> user_directive_context(std::string_view workspace_id);
    // Earlier jobs of the workspace worth recalling, oldest first; at most
    // `limit` (0 counts as 1, capped at 50).
    Result<std::vector<JournalTimelineEntry>> workspace_journal_entries(std::string_view workspace_id,
                                                                        std::optional<std::string_view> skip_job_id,
                                                                        std::size_t limit);
    Result<std::optional<PromptContextMessage>> journal_timeline_context(std::string_view workspace_id,
                                                                         std::optional<std::string_view> skip_job_id,
                                                                         std::size_t limit);

    // --- Continuity answers -----------------------------------------------

    // The answer to a prompt that asks the journal itself (history, memory
    // search, forgetting, the workspace, earlier prompts, runners, models,
    // directives, hand-offs, where work stands); nothing for any other.
    Result<std::optional<std::string>> local_continuity_answer(const ParsedPrompt& parsed,
                                                               std::string_view workspace_id,
                                                               std::string_view job_id,
                                                               std::string_view workspace_path);
    // Earlier user prompts of the workspace worth recalling, newest first.
    Result<std::vector<std::string>> previous_user_prompts(std::string_view workspace_id,
                                                           std::optional<std::string_view> skip_job_id,
                                                           std::size_t limit);
    Result<std::optional<std::string>> workspace_journal_answer(std::string_view workspace_id,
                                                                std::optional<std::string_view> skip_job_id);
    // Records a review-only hand-off of the thread's summary (the same
    // summary keeps its id) and says so.
    Result<std::string> create_local_handoff_answer(const ParsedPrompt& parsed, std::string_view workspace_id);
    // The compact JSON history of the workspace's threads, runners and
    // memory, also recorded as a hydration snapshot. Limits: 0 counts as 1,
    // capped at 100.
    Result<std::string> history_snapshot_json(std::string_view workspace_id,
                                              std::optional<std::string_view> browser_key_id,
                                              std::size_t thread_limit, std::size_t turn_limit);

private:
    friend Result<CodexImportStats> import_codex_memory_into_journal(ChatJournal& journal,
                                                                     std::optional<std::string_view> codex_home,
                                                                     std::optional<std::string_view> workspace,
                                                                     std::size_t limit);

    explicit ChatJournal(sqlite3* db);

    sqlite3* db_ = nullptr;
    // The statements this connection runs again and again; goes before the
    // connection closes.
    std::unique_ptr<sql::StatementCache> statements_;
};

}  // namespace corvane::inbox
