// Journal records of a job's life: receipt, transitions, stream chunks,
// messages, the final result with its summaries and directives, and the
// orchestration a job belongs to.
#include <array>

#include <nlohmann/json.hpp>

#include "corvane/inbox/args.hpp"
#include "corvane/inbox/context_text.hpp"
#include "corvane/inbox/digests.hpp"
#include "corvane/inbox/job_records.hpp"
#include "corvane/inbox/journal.hpp"
#include "corvane/inbox/time_labels.hpp"
#include "inbox/text_helpers.hpp"
#include "journal_sql.hpp"
#include "zenk/text/utf8.hpp"
#include "zenk/text/whitespace.hpp"
#include "zenk/text/lowercase.hpp"

namespace corvane::inbox {

namespace {

using zenk::text::ascii_lower;

// Stored beside each thread and workspace summary and overwritten together with it, so the label
// belongs to the text now in the row. Change it when the way summaries are built changes.
constexpr std::string_view kSummaryVersion = "extractive-v1";
constexpr std::string_view kNoGoal = "No active goal recorded.";
constexpr std::string_view kDefaultOrchestrationKind = "fanout";
constexpr std::string_view kSingleWriter = "single-writer";
// Used twice in record_final: to stop gathering chunks, measured in bytes, and then as the limit
// for the final cut.
constexpr std::size_t kAnswerLimit = 3000;

// Plain, case-sensitive substring search, so callers pass lowered text and lowercase needles. Word
// ends are not checked: "token" is also found in "tokenizer". An empty needle would match every
// text.
bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles) {
    for (std::string_view needle : needles) {
        if (text.find(needle) != std::string_view::npos) return true;
    }
    return false;
}

// The first matching group wins, so the order is part of the result: "never deploy without a
// security build" is "release", and "never log a token during the build" is "security". The scope
// is hashed into the directive's id, so changing these words or their order gives the same text a
// new id.
std::string_view directive_scope(std::string_view lowered) {
    if (contains_any(lowered, {"publish", "deploy"})) return "release";
    if (contains_any(lowered, {"security", "secret", "token"})) return "security";
    if (contains_any(lowered, {"build"})) return "build";
    return "workspace";
}

// The view points into `text`, so the argument must outlive the result; do not pass a temporary.
std::optional<std::string_view> non_blank(const std::optional<std::string>& text) {
    if (!text || is_blank(*text)) return std::nullopt;
    return std::string_view(*text);
}

// An absent path stays absent, which lets the COALESCE in record_final keep the path already
// stored.
std::optional<std::string> path_text(const std::optional<std::filesystem::path>& path) {
    if (!path) return std::nullopt;
    return zenk::text::decode_utf8_lossy(path->native());
}

}  // namespace

// Job row, thread row and user message are written in one group. record_chat_message opens a group
// of its own inside this one, so in_write_group has to allow nesting. Call claim_job_run before
// this: once the job row exists, a new claim is refused.
Result<void> ChatJournal::record_job_received(const InboxJob& job, const ParsedPrompt& parsed, RunnerKind runner) {
    return sql::in_write_group(db_, [&]() -> Result<void> {
        auto now = now_iso();
        if (!now) return std::unexpected(std::move(now.error()));
        // Receiving the same job again refreshes its request and puts the status back to
        // 'received'. created_at and the columns not named here, such as model and stdout_path,
        // keep their values; a REPLACE would drop the old row and lose them.
        auto stored = sql::execute(*statements_, R"sql(
            INSERT INTO chat_jobs (job_id, thread_id, workspace_id, runner, mode, prompt, prompt_sha256,
                                   ciphertext_sha256, status, created_at, updated_at)
            VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 'received', ?9, ?9)
            ON CONFLICT(job_id) DO UPDATE SET
              thread_id = excluded.thread_id, workspace_id = excluded.workspace_id, runner = excluded.runner,
              mode = excluded.mode, prompt = excluded.prompt, prompt_sha256 = excluded.prompt_sha256,
              ciphertext_sha256 = excluded.ciphertext_sha256, status = 'received',
              updated_at = excluded.updated_at)sql",
                                   job.id, parsed.thread_id, job.workspace_id, word(runner), job.mode, parsed.prompt,
                                   job.prompt_sha256, job.ciphertext_sha256, *now);
        if (!stored) return std::unexpected(std::move(stored.error()));

        // The title is missing from the update list on purpose of the upsert: a thread keeps the
        // title cut from its first prompt, and later prompts move just workspace_id and
        // updated_at.
        auto thread = sql::execute(*statements_, R"sql(
            INSERT INTO chat_threads (thread_id, workspace_id, title, created_at, updated_at)
            VALUES (?1, ?2, ?3, ?4, ?4)
            ON CONFLICT(thread_id) DO UPDATE SET
              workspace_id = excluded.workspace_id, updated_at = excluded.updated_at)sql",
                                   parsed.thread_id, job.workspace_id, truncate_context_text(parsed.prompt, 80), *now);
        if (!thread) return std::unexpected(std::move(thread.error()));

        // record_final puts the same question to the stored prompt, so a prompt left out here gets
        // no assistant message or turn summary either.
        if (should_record_prompt_for_continuity(parsed.prompt)) {
            return record_chat_message(parsed.thread_id, job.id, "user", parsed.prompt);
        }
        return {};
    });
}

Result<void> ChatJournal::record_orchestration_child(const InboxJob& job, const ParsedPrompt& parsed,
                                                     std::string_view runner_session_id) {
    // A prompt without orchestration is the ordinary case and succeeds with nothing written.
    if (!parsed.orchestration) return {};
    return sql::in_write_group(db_, [&]() -> Result<void> {
        const PromptOrchestration& orchestration = *parsed.orchestration;
        // Without a usable id the job's own id names the run, so the job becomes the parent and a
        // child of a run of its own. A named id lets several jobs share one run.
        std::string_view orchestration_id = non_blank(orchestration.orchestration_id).value_or(job.id);
        std::string_view kind = non_blank(orchestration.kind).value_or(kDefaultOrchestrationKind);
        std::vector<std::string> targets = orchestration.target_runners.value_or(std::vector<std::string>{});
        // By default dump() throws on text that is not valid UTF-8; the replace handler writes a
        // replacement character instead, so a malformed runner name cannot throw out of the write
        // group.
        std::string targets_json =
            nlohmann::json(targets).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        // At least one child is allowed for, since this job is itself a child: no targets gives 1,
        // three targets give 3.
        auto max_children = static_cast<std::int64_t>(std::max<std::size_t>(targets.size(), 1));

        auto now = now_iso();
        if (!now) return std::unexpected(std::move(now.error()));
        // ?5 fills both kind and strategy, and ?8 both policy columns. When a further job joins
        // the run, the row keeps its first workspace_id, parent_job_id and created_at, while
        // status returns to 'running' and completed_at to NULL, so a finished run is opened again.
        auto run = sql::execute(*statements_, R"sql(
            INSERT INTO orchestration_runs (orchestration_id, workspace_id, thread_id, parent_job_id, kind,
                                            target_runners_json, strategy, status, max_children, write_policy,
                                            write_authority_policy, created_at, completed_at, updated_at)
            VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?5, 'running', ?7, ?8, ?8, ?9, NULL, ?9)
            ON CONFLICT(orchestration_id) DO UPDATE SET
              thread_id = excluded.thread_id, kind = excluded.kind, target_runners_json = excluded.target_runners_json,
              strategy = excluded.strategy, status = 'running', max_children = excluded.max_children,
              write_policy = excluded.write_policy, write_authority_policy = excluded.write_authority_policy,
              completed_at = NULL, updated_at = excluded.updated_at)sql",
                                orchestration_id, job.workspace_id, parsed.thread_id, job.id, kind, targets_json,
                                max_children, kSingleWriter, *now);
        if (!run) return std::unexpected(std::move(run.error()));

        // The handle named in the prompt's orchestration wins over the one on the job; with
        // neither, the view stays empty.
        std::string_view handle;
        if (orchestration.target_runner_handle) {
            handle = *orchestration.target_runner_handle;
        } else if (job.target_runner_handle) {
            handle = *job.target_runner_handle;
        }
        // REPLACE removes a clashing row whole, so a child recorded again starts afresh: its
        // earlier result_summary, handoff_id and completed_at are gone. The 'running' status is
        // what keeps the run open in record_orchestration_result.
        auto child = sql::execute(*statements_, R"sql(
            INSERT OR REPLACE INTO orchestration_children
              (orchestration_id, child_job_id, runner_session_id, runner_handle, role, status, handoff_id,
               result_summary, created_at, completed_at, updated_at)
            VALUES (?1, ?2, ?3, ?4, ?5, 'running', NULL, NULL, ?6, NULL, ?6))sql",
                                  orchestration_id, job.id, runner_session_id, handle, kind, *now);
        if (!child) return std::unexpected(std::move(child.error()));
        return {};
    });
}

// The status is stored as given, and an unknown job id changes no row yet still succeeds.
// 'completed' and 'failed' are the two values that unfinished_job_claims treats as the end of a
// job.
Result<void> ChatJournal::record_transition(std::string_view job_id, std::string_view status) {
    auto now = now_iso();
    if (!now) return std::unexpected(std::move(now.error()));
    auto updated = sql::execute(*statements_, "UPDATE chat_jobs SET status = ?2, updated_at = ?3 WHERE job_id = ?1",
                                job_id, status, *now);
    if (!updated) return std::unexpected(std::move(updated.error()));
    return {};
}

// Decides which caller may run a job. The test for an existing job row and the insert are one
// statement, so no other writer can come between them. An existing claim makes the insert a no-op
// through OR IGNORE, an existing job row through NOT EXISTS.
Result<JobClaim> ChatJournal::claim_job_run(const InboxJob& job, std::string_view runner_session_id) {
    auto now = now_iso();
    if (!now) return std::unexpected(std::move(now.error()));
    // A job row without a claim is a job run before claims were kept.
    auto taken = sql::execute(*statements_, R"sql(
        INSERT OR IGNORE INTO job_claims (job_id, workspace_id, mode, runner_session_id, claimed_at, answered_at)
        SELECT ?1, ?2, ?3, ?4, ?5, NULL WHERE NOT EXISTS (SELECT 1 FROM chat_jobs WHERE job_id = ?1))sql",
                              job.id, job.workspace_id, job.mode, runner_session_id, *now);
    if (!taken) return std::unexpected(std::move(taken.error()));
    // One inserted row means this caller owns the job. Zero means a claim or a job row was there
    // before, and the query below tells the two apart.
    if (*taken == 1) return JobClaim::Taken;
    auto stmt = statements_->prepare("SELECT answered_at IS NULL FROM job_claims WHERE job_id = ?1");
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    stmt->bind(1, job.id);
    auto row = stmt->step();
    if (!row) return std::unexpected(std::move(row.error()));
    // A claim with answered_at still NULL reads as 1 and gives AlreadyTaken. A claim with a time
    // gives AlreadyAnswered, and so does having no claim at all, where the job row alone blocked
    // the insert.
    return *row && stmt->integer(0) != 0 ? JobClaim::AlreadyTaken : JobClaim::AlreadyAnswered;
}

// Both conditions guard the delete: a session cannot give up a claim held by another, and an
// answered claim stays. Matching nothing is not an error. The job can be claimed anew afterwards
// if it has no chat_jobs row yet.
Result<void> ChatJournal::release_job_claim(std::string_view job_id, std::string_view runner_session_id) {
    auto released = sql::execute(
        *statements_, "DELETE FROM job_claims WHERE job_id = ?1 AND runner_session_id = ?2 AND answered_at IS NULL",
        job_id, runner_session_id);
    if (!released) return std::unexpected(std::move(released.error()));
    return {};
}

// The test for NULL and the write are one UPDATE, so of several callers closing the same claim one
// gets true and the rest get false. An unknown job also gives false.
Result<bool> ChatJournal::close_job_claim(std::string_view job_id) {
    auto now = now_iso();
    if (!now) return std::unexpected(std::move(now.error()));
    auto closed = sql::execute(*statements_,
                               "UPDATE job_claims SET answered_at = ?2 WHERE job_id = ?1 AND answered_at IS NULL",
                               job_id, *now);
    if (!closed) return std::unexpected(std::move(closed.error()));
    return *closed == 1;
}

// Undoes close_job_claim: the claim counts as unfinished again, and a later close can return true
// once more. Its session and claimed_at are left as they were.
Result<void> ChatJournal::reopen_job_claim(std::string_view job_id) {
    auto opened = sql::execute(*statements_, "UPDATE job_claims SET answered_at = NULL WHERE job_id = ?1", job_id);
    if (!opened) return std::unexpected(std::move(opened.error()));
    return {};
}

// Lists the workspace's unanswered claims, oldest first. It also writes: unfinished jobs that have
// no claim are given one first, so they appear in the same list and claim_job_run then reports
// them as AlreadyTaken.
Result<std::vector<OpenJobClaim>> ChatJournal::unfinished_job_claims(std::string_view workspace_id) {
    return sql::in_write_group(db_, [&]() -> Result<std::vector<OpenJobClaim>> {
        // An adopted claim takes the job's created_at as its claimed_at, so it is sorted by the
        // age of the job and not by the time of this call. Any status other than the two final
        // ones counts as unfinished.
        auto adopted = sql::execute(*statements_, R"sql(
            INSERT OR IGNORE INTO job_claims (job_id, workspace_id, mode, runner_session_id, claimed_at, answered_at)
            SELECT job_id, workspace_id, mode, '', created_at, NULL FROM chat_jobs
            WHERE workspace_id = ?1 AND status NOT IN ('completed', 'failed')
              AND job_id NOT IN (SELECT job_id FROM job_claims))sql",
                                    workspace_id);
        if (!adopted) return std::unexpected(std::move(adopted.error()));
        // rowid settles the order of claims made at the same instant, so it does not vary between
        // calls.
        auto stmt = statements_->prepare(R"sql(
            SELECT job_id, mode, runner_session_id FROM job_claims WHERE workspace_id = ?1 AND answered_at IS NULL
            ORDER BY claimed_at COLLATE instant ASC, rowid ASC)sql");
        if (!stmt) return std::unexpected(std::move(stmt.error()));
        stmt->bind(1, workspace_id);
        std::vector<OpenJobClaim> claims;
        for (;;) {
            auto row = stmt->step();
            if (!row) return std::unexpected(std::move(row.error()));
            if (!*row) return claims;
            claims.push_back(OpenJobClaim{stmt->text(0), stmt->text(1), stmt->text(2)});
        }
    });
}

Result<void> ChatJournal::record_stream(std::string_view job_id, std::string_view thread_id, std::int64_t seq,
                                        std::string_view kind, std::string_view text) {
    // A blank chunk leaves no row, so seq may have gaps. record_final sorts by seq and does not
    // count on unbroken numbers.
    if (is_blank(text)) return {};
    auto now = now_iso();
    if (!now) return std::unexpected(std::move(now.error()));
    auto stored = sql::execute(*statements_, R"sql(
        INSERT INTO chat_events (job_id, thread_id, seq, kind, text, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6))sql",
                               job_id, thread_id, seq, kind, text, *now);
    if (!stored) return std::unexpected(std::move(stored.error()));
    return {};
}

Result<void> ChatJournal::record_chat_message(std::string_view thread_id, std::string_view job_id,
                                              std::string_view role, std::string_view text) {
    return sql::in_write_group(db_, [&]() -> Result<void> {
        // The text is cut before the blank test and the hash, so text_sha256 is the digest of what
        // is stored, not of the full message.
        std::string cut = truncate_context_text(text, 16000);
        if (is_blank(cut)) return {};
        auto now = now_iso();
        if (!now) return std::unexpected(std::move(now.error()));
        auto stored = sql::execute(*statements_, R"sql(
            INSERT OR IGNORE INTO chat_messages (thread_id, job_id, role, text, text_sha256, created_at)
            VALUES (?1, ?2, ?3, ?4, ?5, ?6))sql",
                                   thread_id, job_id, role, cut, sha256_hex(cut), *now);
        if (!stored) return std::unexpected(std::move(stored.error()));
        // This also runs when OR IGNORE skipped the insert, so a repeated message still moves the
        // thread's updated_at.
        auto touched = now_iso();
        if (!touched) return std::unexpected(std::move(touched.error()));
        auto thread =
            sql::execute(*statements_, "UPDATE chat_threads SET updated_at = ?2 WHERE thread_id = ?1", thread_id,
                         *touched);
        if (!thread) return std::unexpected(std::move(thread.error()));
        return {};
    });
}

// Closes a job in one write group: the answer is rebuilt from chat_events, the job row is updated,
// then come the assistant message, the summaries, the directives, the orchestration and the
// runner's state. The prompt and thread are read from the job row, so record_job_received must
// have run for the job.
Result<void> ChatJournal::record_final(std::string_view job_id, std::string_view status,
                                       std::optional<std::string_view> model, std::optional<std::string_view> directory,
                                       const std::optional<std::filesystem::path>& stdout_path,
                                       const std::optional<std::filesystem::path>& stderr_path) {
    return sql::in_write_group(db_, [&]() -> Result<void> {
        // The answer is what the browser was shown, read back in sequence up
        // to the budget. A "screen" chunk is a whole answer (a persistent
        // turn sends its final one after streaming the same text as
        // "append" pieces): it replaces what came before it, and the
        // "append" pieces after it continue it.
        std::string answer;
        {
            // The block ends the read statement before the writes that follow; the same is done
            // for the read of chat_jobs below.
            auto chunks = statements_->prepare(R"sql(
                SELECT kind, text FROM chat_events WHERE job_id = ?1 AND kind IN ('stdout', 'append', 'screen')
                ORDER BY seq ASC)sql");
            if (!chunks) return std::unexpected(std::move(chunks.error()));
            chunks->bind(1, job_id);
            for (;;) {
                auto row = chunks->step();
                if (!row) return std::unexpected(std::move(row.error()));
                if (!*row) break;
                // This must come before the size test. After 3200 bytes of pieces, a "screen"
                // chunk of 500 bytes empties the answer and is then added; with the test first it
                // would be skipped, and the old text kept.
                if (chunks->text(0) == "screen") answer.clear();
                // Skips the piece but keeps reading, because a later "screen" chunk may still
                // replace everything. Exactly 3000 bytes is not yet over, so one more piece can be
                // added.
                if (answer.size() > kAnswerLimit) continue;
                // Pieces are parted by one newline unless the text already ends in one: "a" then
                // "b" and "a\n" then "b" both give "a\nb".
                if (!answer.empty() && !answer.ends_with('\n')) answer += '\n';
                answer += chunks->text(1);
            }
        }
        // The last piece is added whole and can overshoot: 2900 bytes, a newline and a piece of
        // 500 make 3401, which is cut here.
        answer = truncate_context_text(answer, kAnswerLimit);

        auto now = now_iso();
        if (!now) return std::unexpected(std::move(now.error()));
        auto out_path = path_text(stdout_path);
        auto err_path = path_text(stderr_path);
        // COALESCE keeps the stored value for each argument that is absent, so a caller can leave
        // out what it does not know without wiping what was recorded earlier.
        auto job = sql::execute(*statements_, R"sql(
            UPDATE chat_jobs SET status = ?2, updated_at = ?3, model = COALESCE(?4, model),
              directory = COALESCE(?5, directory), stdout_path = COALESCE(?6, stdout_path),
              stderr_path = COALESCE(?7, stderr_path)
            WHERE job_id = ?1)sql",
                                job_id, status, *now, model, directory, out_path, err_path);
        if (!job) return std::unexpected(std::move(job.error()));

        std::string thread_id;
        std::string workspace_id;
        std::string prompt;
        {
            auto read =
                statements_->prepare("SELECT thread_id, workspace_id, prompt FROM chat_jobs WHERE job_id = ?1");
            if (!read) return std::unexpected(std::move(read.error()));
            read->bind(1, job_id);
            auto row = read->step();
            if (!row) return std::unexpected(std::move(row.error()));
            // For an unknown job the update above matched nothing, and without a thread or prompt
            // there is nothing more to write, so this ends as a success.
            if (!*row) return {};
            thread_id = read->text(0);
            workspace_id = read->text(1);
            prompt = read->text(2);
        }

        bool continuity = should_record_prompt_for_continuity(prompt);
        if (continuity && !is_blank(answer)) {
            auto message = record_chat_message(thread_id, job_id, "assistant", answer);
            if (!message) return message;
        }
        // A prompt not kept for continuity gets an empty summary and so takes the else branch: no
        // turn summary, no thread or workspace summary, no directives.
        std::string summary = continuity ? summarize_turn_for_memory(prompt, answer) : std::string();
        if (!is_blank(summary)) {
            auto stamp = now_iso();
            if (!stamp) return std::unexpected(std::move(stamp.error()));
            // If a row for this turn is already there, the old summary stays. The calls below
            // still run and overwrite the thread and workspace summaries with the new text.
            auto turn = sql::execute(*statements_, R"sql(
                INSERT OR IGNORE INTO turn_summaries (thread_id, job_id, summary, summary_sha256, created_at)
                VALUES (?1, ?2, ?3, ?4, ?5))sql",
                                     thread_id, job_id, summary, sha256_hex(summary), *stamp);
            if (!turn) return std::unexpected(std::move(turn.error()));
            auto continuity_updated =
                update_continuity_summaries(workspace_id, thread_id, job_id, prompt, answer, summary);
            if (!continuity_updated) return continuity_updated;
            auto directives = record_directive_candidates(workspace_id, job_id, prompt);
            if (!directives) return directives;
            // Passing on `now` gives the child, the run, the job row and the runner's state one
            // and the same finishing time.
            auto result = record_orchestration_result(job_id, status, summary, *now);
            if (!result) return result;
        } else {
            // The child has to be closed even without a summary, or its run would stay open.
            // nullopt leaves a result_summary stored earlier in place.
            auto result = record_orchestration_result(job_id, status, std::nullopt, *now);
            if (!result) return result;
        }

        // The match on last_job_id leaves a runner alone once it has moved on to another job. The
        // CASE keeps a label for an empty value as well as for NULL; COALESCE would let the empty
        // one through.
        auto state = sql::execute(*statements_, R"sql(
            UPDATE runner_state SET
              model_label = CASE WHEN ?2 IS NOT NULL AND ?2 <> '' THEN ?2 ELSE model_label END,
              directory_label = CASE WHEN ?3 IS NOT NULL AND ?3 <> '' THEN ?3 ELSE directory_label END,
              last_output_at = ?4, state = ?5, updated_at = ?4
            WHERE last_job_id = ?1)sql",
                                  job_id, model, directory, *now, status);
        if (!state) return std::unexpected(std::move(state.error()));
        return {};
    });
}

// Copies the latest turn into one row for the thread and one for the workspace. The workspace row
// is shared by its threads, so it shows whichever turn was recorded last.
Result<void> ChatJournal::update_continuity_summaries(std::string_view workspace_id, std::string_view thread_id,
                                                      std::string_view job_id, std::string_view prompt,
                                                      std::string_view answer, std::string_view turn_summary) {
    return sql::in_write_group(db_, [&]() -> Result<void> {
        auto now = now_iso();
        if (!now) return std::unexpected(std::move(now.error()));
        std::string title = truncate_context_text(prompt, 80);
        // A blank prompt gets a fixed sentence, so current_goal has readable text in both tables.
        std::string goal = is_blank(prompt) ? std::string(kNoGoal) : truncate_context_text(prompt, 240);
        std::string intent = truncate_context_text(prompt, 1200);
        std::string outcome = truncate_context_text(answer, 1600);
        std::string summary = truncate_context_text(turn_summary, 2400);

        // Unlike the title in chat_threads, this one follows the newest prompt.
        // open_questions_json starts as an empty list and is left out of the update, so a value
        // put there later survives the next turn.
        auto thread = sql::execute(*statements_, R"sql(
            INSERT INTO thread_summaries (thread_id, workspace_id, title, summary, current_goal, last_user_intent,
                                          last_assistant_outcome, open_questions_json, summary_version, source_job_id,
                                          updated_at)
            VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, '[]', ?8, ?9, ?10)
            ON CONFLICT(thread_id) DO UPDATE SET
              workspace_id = excluded.workspace_id, title = excluded.title, summary = excluded.summary,
              current_goal = excluded.current_goal, last_user_intent = excluded.last_user_intent,
              last_assistant_outcome = excluded.last_assistant_outcome, summary_version = excluded.summary_version,
              source_job_id = excluded.source_job_id, updated_at = excluded.updated_at)sql",
                                   thread_id, workspace_id, title, summary, goal, intent, outcome, kSummaryVersion,
                                   job_id, *now);
        if (!thread) return std::unexpected(std::move(thread.error()));

        // The five JSON lists are likewise set on insert alone; a later turn replaces the summary,
        // goal, version, source job and time.
        auto workspace = sql::execute(*statements_, R"sql(
            INSERT INTO workspace_summaries (workspace_id, summary, current_goal, open_tasks_json, decisions_json,
                                             active_files_json, known_failures_json, user_directives_json,
                                             summary_version, source_job_id, updated_at)
            VALUES (?1, ?2, ?3, '[]', '[]', '[]', '[]', '[]', ?4, ?5, ?6)
            ON CONFLICT(workspace_id) DO UPDATE SET
              summary = excluded.summary, current_goal = excluded.current_goal,
              summary_version = excluded.summary_version, source_job_id = excluded.source_job_id,
              updated_at = excluded.updated_at)sql",
                                      workspace_id, summary, goal, kSummaryVersion, job_id, *now);
        if (!workspace) return std::unexpected(std::move(workspace.error()));
        return {};
    });
}

Result<void> ChatJournal::record_directive_candidates(std::string_view workspace_id, std::string_view job_id,
                                                      std::string_view prompt) {
    // The lowered copy serves the matching; the directive is stored with the prompt's own
    // capitals.
    std::string lowered = ascii_lower(prompt);
    // The space after "always" and "never" is part of the match: "never push" counts,
    // "nevertheless" does not, and neither does a prompt that ends in "never".
    if (!contains_any(lowered, {"going forward", "remember this directive", "always ", "never "})) return {};
    std::string text = truncate_context_text(prompt, 1000);
    if (text.empty()) return {};
    std::string_view scope = directive_scope(lowered);
    // The id is made from workspace, scope and cut text, so the same words in the same workspace
    // give the same id whichever job they came from. The newlines keep the parts distinct: "ab"
    // and "c" do not run together like "a" and "bc". Four characters of prefix and 24 hex digits
    // make 28.
    std::string key;
    key.append(workspace_id).append("\n").append(scope).append("\n").append(text);
    std::string directive_id = "dir_" + sha256_hex(key).substr(0, 24);

    auto now = now_iso();
    if (!now) return std::unexpected(std::move(now.error()));
    // A repeated directive keeps its first row, including source_job_id and revoked_at. Saying a
    // revoked directive again therefore does not revive it, and forget_thread removes it with the
    // job that first gave it.
    auto stored = sql::execute(*statements_, R"sql(
        INSERT OR IGNORE INTO user_directives (directive_id, workspace_id, scope, text, source_job_id, created_at,
                                               revoked_at)
        VALUES (?1, ?2, ?3, ?4, ?5, ?6, NULL))sql",
                               directive_id, workspace_id, scope, text, job_id, *now);
    if (!stored) return std::unexpected(std::move(stored.error()));
    return {};
}

// Closes the job's child rows and updates the runs they belong to. A job outside any orchestration
// matches no row in either statement, so record_final can call this for every job it finds.
Result<void> ChatJournal::record_orchestration_result(std::string_view job_id, std::string_view status,
                                                      std::optional<std::string_view> turn_summary,
                                                      std::string_view at) {
    return sql::in_write_group(db_, [&]() -> Result<void> {
        // The children must be updated first, because the EXISTS in the next statement reads their
        // new status; in the other order this child would still count as open and the run would
        // get no completed_at.
        auto children = sql::execute(*statements_, R"sql(
            UPDATE orchestration_children SET status = ?2, result_summary = COALESCE(?3, result_summary),
              completed_at = ?4, updated_at = ?4
            WHERE child_job_id = ?1)sql",
                                     job_id, status, turn_summary, at);
        if (!children) return std::unexpected(std::move(children.error()));
        // completed_at is set once no child is left in an open status. With children A and B
        // running, A's result leaves it NULL because B is still 'running'; B's result then sets it
        // to `at`.
        auto runs = sql::execute(*statements_, R"sql(
            UPDATE orchestration_runs SET status = ?2,
              completed_at = CASE WHEN EXISTS (
                  SELECT 1 FROM orchestration_children AS c
                  WHERE c.orchestration_id = orchestration_runs.orchestration_id
                    AND c.status IN ('running', 'claimed', 'decrypted'))
                THEN completed_at ELSE ?3 END,
              updated_at = ?3
            WHERE orchestration_id IN (
              SELECT orchestration_id FROM orchestration_children WHERE child_job_id = ?1))sql",
                                 job_id, status, at);
        if (!runs) return std::unexpected(std::move(runs.error()));
        return {};
    });
}

}  // namespace corvane::inbox
