// The chat journal under a daemon's write load and at open: records 10,000
// jobs the way the daemon does (receipt, "decrypted", 10 stream chunks, the
// final result with its messages and summaries), then opens the journal of
// that size again. Figures: time per job and per statement-level record,
// file size, and the time of an open (median and worst of several).
//
// Then the journal against a bare SQLite program that stores the same rows
// with the same statements and the same commit pattern: its statements
// prepared once, its values made before the clock starts, nothing but the
// engine's calls in the timed loop. Both sides run in this process, in
// alternated pairs (journal first, then bare first), each on a fresh
// database; each side is timed in CPU time of this thread (user and system),
// so other work on the machine does not count. The ratio printed is the
// median of the pairs' ratios.
//
// Usage: journal_bench [jobs] [pair-jobs] [pairs] (defaults 10000, 1000,
// 8). Works in a fresh directory under TMPDIR (else /tmp) and removes it.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <time.h>
#include <unistd.h>
#include <vector>

#include <sqlite3.h>

#include "corvane/inbox/args.hpp"
#include "corvane/inbox/context_text.hpp"
#include "corvane/inbox/digests.hpp"
#include "corvane/inbox/job_records.hpp"
#include "corvane/inbox/journal.hpp"
#include "corvane/inbox/time_labels.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using corvane::inbox::ChatJournal;

// Shared by record_job, bare_job and BareJournal::record, so a change here alters the load of both
// sides alike.
constexpr int kChunksPerJob = 10;
constexpr int kOpens = 20;

// Sorts its own copy and leaves the caller's order alone. An even count gives the upper of the two
// middle values: of 8 pairs, index 4, the fifth smallest. The list must not be empty, which main
// ensures by refusing fewer than one pair.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Unwraps a result, or prints the error and ends the process with status 1, so the callers need no
// error path of their own.
template <class T>
T must(corvane::Result<T> result, const char* what) {
    if (!result) {
        std::fprintf(stderr, "%s failed: %s\n", what, result.error().message().c_str());
        std::exit(1);
    }
    // A result without a value has nothing to move out, so that case must not compile the return.
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// Adds up the database and its two side files, since in WAL mode committed pages may still be in
// -wal and not yet in the main file.
std::uintmax_t journal_bytes(const std::filesystem::path& path) {
    std::uintmax_t total = 0;
    for (const char* suffix : {"", "-wal", "-shm"}) {
        auto file = path;
        // += extends the file name itself, giving chat-state.sqlite-wal; the / operator would
        // start a new path component.
        file += suffix;
        std::error_code ec;
        // On failure the returned size is the largest possible number, so it may be added only
        // when ec is clear. A missing side file counts as nothing.
        auto size = std::filesystem::file_size(file, ec);
        if (!ec) total += size;
    }
    return total;
}

// Only the difference of two calls on the same thread means anything. Time spent blocked, for
// example on the disk, is not in it, unlike in seconds_since.
double thread_cpu_seconds() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Chunks the size of a few screen lines, like a persistent turn streams.
const std::string kChunk = "Reading corvane/src/inbox/journal.cpp and checking how the schema batch runs on open.\n";

std::string job_id(int i) { return "job_" + std::to_string(i); }
// Jobs share 50 threads: jobs 0, 50 and 100 all go to thread_0. From job 50 on, the thread and
// thread summary statements of the bare side therefore take their ON CONFLICT branch.
std::string thread_id(int i) { return "thread_" + std::to_string(i % 50); }
// The number makes each job's prompt, and so its digest, differ. Both sides build their prompts
// here, which keeps their rows alike.
std::string job_prompt(int i) {
    return "Explain step " + std::to_string(i) + " of the migration and keep the tests green.";
}

// One job the way the daemon records it: receipt, "decrypted", the stream
// chunks, the final result.
void record_job(ChatJournal& journal, int i) {
    std::string id = job_id(i);
    std::string thread = thread_id(i);
    // "p" and "c" are the same short values that the bare side binds as prompt_sha256 and
    // ciphertext_sha256.
    corvane::inbox::InboxJob job{id, "ws_bench", "execute", "p", "c", std::nullopt};
    corvane::inbox::ParsedPrompt parsed;
    parsed.thread_id = thread;
    parsed.prompt = job_prompt(i);
    must(journal.record_job_received(job, parsed, corvane::inbox::RunnerKind::Codex), "record_job_received");
    must(journal.record_transition(id, "decrypted"), "record_transition");
    // The first chunk is a "screen" and the other nine are "append"; BareJournal::record makes the
    // same choice.
    for (int seq = 0; seq < kChunksPerJob; ++seq) {
        must(journal.record_stream(id, thread, seq, seq == 0 ? "screen" : "append", kChunk), "record_stream");
    }
    must(journal.record_final(id, "completed", "gpt-5", "/work/repo", std::nullopt, std::nullopt), "record_final");
}

// --- The same rows through the bare engine ----------------------------------

// Whether the journal runs an operation's statements in one transaction
// (receipt, final result); the bare side commits the same way.
constexpr bool kGroupedOperations = true;

// Everything a job writes, made before the clock starts.
struct BareJob {
    // The statements bind these strings by pointer without copying, so a BareJob must stay alive
    // and unchanged while it is recorded.
    std::string id, thread, prompt, prompt_sha, title, answer, answer_sha, summary, summary_sha, goal, intent,
        outcome, now;
};

// Does the digests, truncations and summary of a job ahead of time, so that the bare side's clock
// sees none of that work. The order matters: the answer is cut to its limit before its digest, the
// summary and the outcome are taken from it.
BareJob bare_job(int i) {
    using namespace corvane::inbox;
    BareJob job;
    job.id = job_id(i);
    job.thread = thread_id(i);
    job.prompt = job_prompt(i);
    job.prompt_sha = sha256_hex(job.prompt);
    job.title = truncate_context_text(job.prompt, 80);
    // Ten chunks of 86 bytes make 860, so with the present chunk neither the limit of 3000 nor the
    // 1600 of the outcome is reached. A longer chunk or more of them could change that.
    for (int seq = 0; seq < kChunksPerJob; ++seq) job.answer += kChunk;
    job.answer = truncate_context_text(job.answer, 3000);
    job.answer_sha = sha256_hex(job.answer);
    job.summary = summarize_turn_for_memory(job.prompt, job.answer);
    job.summary_sha = sha256_hex(job.summary);
    job.goal = truncate_context_text(job.prompt, 240);
    job.intent = truncate_context_text(job.prompt, 1200);
    job.outcome = truncate_context_text(job.answer, 1600);
    // One time label serves all rows of the job, so the timed loop never asks for the time.
    job.now = must(now_iso(), "now_iso");
    return job;
}

// The statements of a job, in the order the journal runs them.
enum BareSql {
    // These values index both kBareSqlText and the prepared statements, so a new entry needs its
    // text at the same position in the table. kBareSqlCount must stay last, as it sizes both
    // arrays.
    kJobReceived, kThreadReceived, kMessage, kThreadTouched, kTransition, kStream, kChunks, kJobFinal, kJobRead,
    kTurnSummary, kThreadSummary, kWorkspaceSummary, kChildren, kRuns, kRunnerState, kBegin, kCommit, kBareSqlCount
};

// One text per BareSql value, in the same order. A parameter number used twice is bound once: ?9
// in the first statement fills created_at and updated_at. The ON CONFLICT branches leave
// created_at out, so a row that already exists keeps its first time, and the receipt's thread
// statement keeps the first title too.
constexpr const char* kBareSqlText[kBareSqlCount] = {
    R"sql(INSERT INTO chat_jobs (job_id, thread_id, workspace_id, runner, mode, prompt, prompt_sha256,
                               ciphertext_sha256, status, created_at, updated_at)
        VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 'received', ?9, ?9)
        ON CONFLICT(job_id) DO UPDATE SET
          thread_id = excluded.thread_id, workspace_id = excluded.workspace_id, runner = excluded.runner,
          mode = excluded.mode, prompt = excluded.prompt, prompt_sha256 = excluded.prompt_sha256,
          ciphertext_sha256 = excluded.ciphertext_sha256, status = 'received', updated_at = excluded.updated_at)sql",
    R"sql(INSERT INTO chat_threads (thread_id, workspace_id, title, created_at, updated_at)
        VALUES (?1, ?2, ?3, ?4, ?4)
        ON CONFLICT(thread_id) DO UPDATE SET
          workspace_id = excluded.workspace_id, updated_at = excluded.updated_at)sql",
    R"sql(INSERT OR IGNORE INTO chat_messages (thread_id, job_id, role, text, text_sha256, created_at)
        VALUES (?1, ?2, ?3, ?4, ?5, ?6))sql",
    "UPDATE chat_threads SET updated_at = ?2 WHERE thread_id = ?1",
    "UPDATE chat_jobs SET status = ?2, updated_at = ?3 WHERE job_id = ?1",
    "INSERT INTO chat_events (job_id, thread_id, seq, kind, text, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
    R"sql(SELECT text FROM chat_events WHERE job_id = ?1 AND kind IN ('stdout', 'append', 'screen')
            ORDER BY seq ASC)sql",
    R"sql(UPDATE chat_jobs SET status = ?2, updated_at = ?3, model = COALESCE(?4, model),
          directory = COALESCE(?5, directory), stdout_path = COALESCE(?6, stdout_path),
          stderr_path = COALESCE(?7, stderr_path)
        WHERE job_id = ?1)sql",
    "SELECT thread_id, workspace_id, prompt FROM chat_jobs WHERE job_id = ?1",
    R"sql(INSERT OR IGNORE INTO turn_summaries (thread_id, job_id, summary, summary_sha256, created_at)
            VALUES (?1, ?2, ?3, ?4, ?5))sql",
    R"sql(INSERT INTO thread_summaries (thread_id, workspace_id, title, summary, current_goal, last_user_intent,
                                      last_assistant_outcome, open_questions_json, summary_version, source_job_id,
                                      updated_at)
        VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, '[]', ?8, ?9, ?10)
        ON CONFLICT(thread_id) DO UPDATE SET
          workspace_id = excluded.workspace_id, title = excluded.title, summary = excluded.summary,
          current_goal = excluded.current_goal, last_user_intent = excluded.last_user_intent,
          last_assistant_outcome = excluded.last_assistant_outcome, summary_version = excluded.summary_version,
          source_job_id = excluded.source_job_id, updated_at = excluded.updated_at)sql",
    R"sql(INSERT INTO workspace_summaries (workspace_id, summary, current_goal, open_tasks_json, decisions_json,
                                         active_files_json, known_failures_json, user_directives_json,
                                         summary_version, source_job_id, updated_at)
        VALUES (?1, ?2, ?3, '[]', '[]', '[]', '[]', '[]', ?4, ?5, ?6)
        ON CONFLICT(workspace_id) DO UPDATE SET
          summary = excluded.summary, current_goal = excluded.current_goal,
          summary_version = excluded.summary_version, source_job_id = excluded.source_job_id,
          updated_at = excluded.updated_at)sql",
    R"sql(UPDATE orchestration_children SET status = ?2, result_summary = COALESCE(?3, result_summary),
          completed_at = ?4, updated_at = ?4
        WHERE child_job_id = ?1)sql",
    R"sql(UPDATE orchestration_runs SET status = ?2,
          completed_at = CASE WHEN EXISTS (
              SELECT 1 FROM orchestration_children AS c
              WHERE c.orchestration_id = orchestration_runs.orchestration_id
                AND c.status IN ('running', 'claimed', 'decrypted'))
            THEN completed_at ELSE ?3 END,
          updated_at = ?3
        WHERE orchestration_id IN (SELECT orchestration_id FROM orchestration_children WHERE child_job_id = ?1))sql",
    R"sql(UPDATE runner_state SET
          model_label = CASE WHEN ?2 IS NOT NULL AND ?2 <> '' THEN ?2 ELSE model_label END,
          directory_label = CASE WHEN ?3 IS NOT NULL AND ?3 <> '' THEN ?3 ELSE directory_label END,
          last_output_at = ?4, state = ?5, updated_at = ?4
        WHERE last_job_id = ?1)sql",
    "BEGIN IMMEDIATE",
    "COMMIT",
};

// Owns one connection and its 17 prepared statements, and replays a BareJob through them. Any
// SQLite error that it checks ends the process through die, so record has no failure to report.
class BareJournal {
public:
    // The order is fixed: the schema must exist before the statements are prepared, because SQLite
    // resolves tables and columns while preparing. The journal that creates it is a temporary,
    // gone at the end of its statement.
    explicit BareJournal(const std::filesystem::path& path) {
        // The journal makes the schema; the bare side only writes rows.
        must(ChatJournal::open_path(path), "creating the schema");
        // Without the create flag a missing file is an error instead of an empty database. NOMUTEX
        // drops the connection's own locking, which holds only while one thread at a time uses it.
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
            die("open");
        }
        sqlite3_busy_timeout(db_, 5000);
        // WAL with NORMAL does not sync the log at every commit, which decides much of what a
        // commit costs. The synchronous and foreign_keys settings belong to the connection, so
        // they have to be set here even though the journal has opened the file before.
        for (const char* text : {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL", "PRAGMA foreign_keys = ON"}) {
            if (sqlite3_exec(db_, text, nullptr, nullptr, nullptr) != SQLITE_OK) die(text);
        }
        for (int i = 0; i < kBareSqlCount; ++i) {
            if (sqlite3_prepare_v2(db_, kBareSqlText[i], -1, &stmts_[i], nullptr) != SQLITE_OK) die(kBareSqlText[i]);
        }
    }
    // A copy would finalize the same statements and close the same connection a second time.
    BareJournal(const BareJournal&) = delete;
    BareJournal& operator=(const BareJournal&) = delete;
    ~BareJournal() {
        // Statements go before the connection; with some left, sqlite3_close_v2 would put off the
        // real close until they were finalized.
        for (auto* stmt : stmts_) sqlite3_finalize(stmt);
        sqlite3_close_v2(db_);
    }

    // Writes one job in 13 commits while operations are grouped: one for the receipt, one for the
    // transition, one for each of the ten chunks and one for the final result. The single
    // statements between the groups commit by themselves.
    void record(const BareJob& job) {
        group_begin();
        run(kJobReceived, {job.id, job.thread, "ws_bench", "codex", "execute", job.prompt, "p", "c", job.now});
        run(kThreadReceived, {job.thread, "ws_bench", job.title, job.now});
        run(kMessage, {job.thread, job.id, "user", job.prompt, job.prompt_sha, job.now});
        run(kThreadTouched, {job.thread, job.now});
        group_end();
        run(kTransition, {job.id, "decrypted", job.now});
        for (int seq = 0; seq < kChunksPerJob; ++seq) {
            // Bound by hand because seq is an integer and run() takes only text.
            sqlite3_stmt* s = stmts_[kStream];
            bind_text(s, 1, job.id);
            bind_text(s, 2, job.thread);
            sqlite3_bind_int64(s, 3, seq);
            bind_text(s, 4, seq == 0 ? "screen" : "append");
            bind_text(s, 5, kChunk);
            bind_text(s, 6, job.now);
            step_all(s);
        }
        group_begin();
        {
            // Reads the job's chunks back and adds up their sizes: 860 bytes for ten chunks. A sum
            // of zero means the rows just written were not found, so the run stops instead of
            // timing an empty read.
            sqlite3_stmt* s = stmts_[kChunks];
            bind_text(s, 1, job.id);
            std::size_t bytes = 0;
            while (sqlite3_step(s) == SQLITE_ROW) bytes += static_cast<std::size_t>(sqlite3_column_bytes(s, 0));
            // Without the reset, binding the next job's id to this statement would fail.
            sqlite3_reset(s);
            if (bytes == 0) die("no chunks read back");
        }
        run(kJobFinal, {job.id, "completed", job.now, "gpt-5", "/work/repo", nullptr, nullptr});
        {
            sqlite3_stmt* s = stmts_[kJobRead];
            bind_text(s, 1, job.id);
            // One step is enough since a single row is expected. The statement is therefore not at
            // its end, and the reset is what finishes the read.
            if (sqlite3_step(s) != SQLITE_ROW) die("job read");
            sqlite3_reset(s);
        }
        // The same statement as for the user's message, now with the assistant's role and the
        // answer prepared by bare_job.
        run(kMessage, {job.thread, job.id, "assistant", job.answer, job.answer_sha, job.now});
        run(kThreadTouched, {job.thread, job.now});
        run(kTurnSummary, {job.thread, job.id, job.summary, job.summary_sha, job.now});
        run(kThreadSummary, {job.thread, "ws_bench", job.title, job.summary, job.goal, job.intent, job.outcome,
                             "extractive-v1", job.id, job.now});
        run(kWorkspaceSummary, {"ws_bench", job.summary, job.goal, "extractive-v1", job.id, job.now});
        // Nothing in record() inserts into the tables of these three statements; they run so that
        // their lookups are part of the time. kRuns reads the status of the children, so it has to
        // follow kChildren.
        run(kChildren, {job.id, "completed", job.summary, job.now});
        run(kRuns, {job.id, "completed", job.now});
        run(kRunnerState, {job.id, "gpt-5", "/work/repo", job.now, "completed"});
        group_end();
    }

private:
    // A view of text that owns nothing. Its implicit constructors let one braced list mix strings,
    // literals and nullptr; what it points to must outlive the step that uses it.
    struct Text {
        Text(const std::string& s) : data(s.data()), size(s.size()) {}
        Text(const char* s) : data(s), size(s != nullptr ? std::char_traits<char>::length(s) : 0) {}
        // A null becomes SQL NULL. The final job update passes two of them, and its COALESCE then
        // keeps the stored stdout_path and stderr_path.
        Text(std::nullptr_t) : data(nullptr), size(0) {}
        const char* data;
        std::size_t size;
    };

    // Prints the connection's latest error, so it has to be called before another SQLite call
    // replaces that message.
    [[noreturn]] void die(const char* what) {
        std::fprintf(stderr, "bare SQLite: %s: %s\n", what, db_ != nullptr ? sqlite3_errmsg(db_) : "no connection");
        std::exit(1);
    }
    static void bind_text(sqlite3_stmt* s, int index, Text text) {
        if (text.data == nullptr) {
            sqlite3_bind_null(s, index);
        } else {
            // SQLITE_STATIC makes SQLite keep the pointer instead of a copy. This saves copying in
            // the timed loop, and it is why the text has to stay in place until the statement has
            // run.
            sqlite3_bind_text64(s, index, text.data, text.size, SQLITE_STATIC, SQLITE_UTF8);
        }
    }
    // Runs a statement to its end, ignoring rows. The reset makes it ready to be bound and run
    // again for the next job; anything but a normal end stops the program.
    void step_all(sqlite3_stmt* s) {
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) die(sqlite3_sql(s));
        sqlite3_reset(s);
    }
    // The position in the list is the parameter number: the first value goes to ?1. A reset does
    // not clear bindings, so a list that is too short would silently reuse values from the
    // previous run of that statement.
    void run(BareSql which, std::initializer_list<Text> values) {
        sqlite3_stmt* s = stmts_[which];
        int index = 0;
        for (Text value : values) bind_text(s, ++index, value);
        step_all(s);
    }
    void group_begin() {
        // BEGIN IMMEDIATE takes the write lock at once instead of at the first write. Each call
        // needs its group_end before the next one, as SQLite refuses a transaction within a
        // transaction.
        if (kGroupedOperations) step_all(stmts_[kBegin]);
    }
    void group_end() {
        if (kGroupedOperations) step_all(stmts_[kCommit]);
    }

    sqlite3* db_ = nullptr;
    // Starts as all nulls, which sqlite3_finalize accepts and ignores.
    sqlite3_stmt* stmts_[kBareSqlCount] = {};
};

// CPU seconds of `jobs` jobs through the journal, on a fresh file.
double journal_side(const std::filesystem::path& path, int jobs) {
    auto journal = must(ChatJournal::open_path(path), "creating the journal");
    // The clock starts after the open, so creating the schema is not counted. The journal is
    // destroyed after the return value has been computed, so closing it is not counted either.
    double start = thread_cpu_seconds();
    for (int i = 0; i < jobs; ++i) record_job(journal, i);
    return thread_cpu_seconds() - start;
}

// The same through the bare engine, its values made first.
double bare_side(const std::filesystem::path& path, int jobs) {
    std::vector<BareJob> values;
    values.reserve(static_cast<std::size_t>(jobs));
    for (int i = 0; i < jobs; ++i) values.push_back(bare_job(i));
    // Opening, schema and preparing all happen before the clock starts, as does building the
    // values; only the calls of record() are timed.
    BareJournal bare(path);
    double start = thread_cpu_seconds();
    for (const BareJob& job : values) bare.record(job);
    return thread_cpu_seconds() - start;
}

}  // namespace

int main(int argc, char** argv) {
    int jobs = argc > 1 ? std::atoi(argv[1]) : 10000;
    int pair_jobs = argc > 2 ? std::atoi(argv[2]) : 1000;
    int pairs = argc > 3 ? std::atoi(argv[3]) : 8;
    // atoi gives 0 for text that is not a number, so such arguments end up here too. At least one
    // of each is needed, as the medians and divisions below have no answer for zero.
    if (jobs < 1 || pair_jobs < 1 || pairs < 1) {
        std::fprintf(stderr, "usage: journal_bench [jobs] [pair-jobs] [pairs]\n");
        return 2;
    }
    const char* tmp = std::getenv("TMPDIR");
    auto dir = std::filesystem::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") /
               ("corvane-journal-bench-" + std::to_string(::getpid()));
    // Clears anything left under the same process number, so the journal below starts from a new
    // file.
    std::filesystem::remove_all(dir);
    auto path = dir / "chat-state.sqlite";

    auto created = Clock::now();
    auto journal = must(ChatJournal::open_path(path), "creating the journal");
    double create_seconds = seconds_since(created);

    std::vector<double> job_ms;
    // Space for all samples is taken beforehand, so the list does not have to grow while the
    // recording is timed.
    job_ms.reserve(static_cast<std::size_t>(jobs));
    auto recording = Clock::now();
    for (int i = 0; i < jobs; ++i) {
        // This is wall time, unlike in the pairs below, so waiting for the disk shows in the
        // median, p99 and maximum.
        auto started = Clock::now();
        record_job(journal, i);
        job_ms.push_back(seconds_since(started) * 1000);
    }
    double record_seconds = seconds_since(recording);
    // The figures below are picked by position: with 10,000 jobs the median is index 5000 and p99
    // index 9900. With a single job all three are index 0.
    std::sort(job_ms.begin(), job_ms.end());

    std::printf("journal: %d jobs x %d stream chunks\n", jobs, kChunksPerJob);
    std::printf("  create new journal      %9.1f ms\n", create_seconds * 1000);
    std::printf("  record all jobs         %9.2f s   (%.0f jobs/s, %.0f chunks/s)\n", record_seconds,
                jobs / record_seconds, jobs * kChunksPerJob / record_seconds);
    std::printf("  per job                 median %.3f ms, p99 %.3f ms, max %.3f ms\n", job_ms[job_ms.size() / 2],
                job_ms[job_ms.size() * 99 / 100], job_ms.back());
    // Taken while the journal is still open, because SQLite normally folds the -wal file into the
    // database and deletes it when the last connection closes.
    std::printf("  size on disk            %9.1f MiB (with -wal and -shm)\n",
                static_cast<double>(journal_bytes(path)) / (1024.0 * 1024.0));
    journal = must(ChatJournal::open_path(dir / "scratch.sqlite"), "opening a scratch journal");  // closes the big one

    std::vector<double> open_ms;
    for (int i = 0; i < kOpens; ++i) {
        auto started = Clock::now();
        // The reopened journal is destroyed at the end of each pass, after its time has been
        // stored. Closing is thus not measured, and the next pass does not find this one still
        // open.
        auto reopened = must(ChatJournal::open_path(path), "reopening the journal");
        open_ms.push_back(seconds_since(started) * 1000);
    }
    std::sort(open_ms.begin(), open_ms.end());
    std::printf("  open (%d times)         median %.2f ms, best %.2f ms, worst %.2f ms\n", kOpens,
                open_ms[open_ms.size() / 2], open_ms.front(), open_ms.back());

    // The pairs: each side on a fresh file, the order alternated.
    std::vector<double> ratios, journal_ms, bare_ms;
    for (int pair = 0; pair < pairs; ++pair) {
        auto journal_path = dir / ("pair-journal-" + std::to_string(pair) + ".sqlite");
        auto bare_path = dir / ("pair-bare-" + std::to_string(pair) + ".sqlite");
        double ours = 0, bare = 0;
        // Even pairs run the journal first and odd pairs the bare side, so neither gains steadily
        // from going second. The default of 8 pairs gives each order four times.
        if (pair % 2 == 0) {
            ours = journal_side(journal_path, pair_jobs);
            bare = bare_side(bare_path, pair_jobs);
        } else {
            bare = bare_side(bare_path, pair_jobs);
            ours = journal_side(journal_path, pair_jobs);
        }
        // The ratio is formed within a pair, whose two sides ran right after each other: 0.6 s
        // against 0.5 s gives 1.2. The median of these is printed, which need not equal the ratio
        // of the two medians printed above it.
        ratios.push_back(ours / bare);
        // Seconds for the whole side become milliseconds for one job: 0.25 s over 1000 jobs is
        // 0.25 ms.
        journal_ms.push_back(ours * 1000 / pair_jobs);
        bare_ms.push_back(bare * 1000 / pair_jobs);
    }
    std::printf("journal against bare SQLite (same statements and commits, %s; %d pairs of %d jobs, CPU time)\n",
                kGroupedOperations ? "receipt and final result one transaction each" : "every statement its own commit",
                pairs, pair_jobs);
    std::printf("  journal                 median %.3f ms CPU per job\n", median(journal_ms));
    std::printf("  bare SQLite             median %.3f ms CPU per job\n", median(bare_ms));
    // Best is the smallest ratio, since a lower one means less CPU time on top of the bare
    // engine's; 1.00 would be no difference.
    std::printf("  ratio journal / bare    median %.2f (best %.2f, worst %.2f)\n", median(ratios),
                *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
    std::filesystem::remove_all(dir);
    return 0;
}
