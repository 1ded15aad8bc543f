// Forgetting a thread or a whole workspace: the journal's rows about them
// go, the runner registry stays.
#include "corvane/inbox/journal.hpp"
#include "journal_sql.hpp"

namespace corvane::inbox {

namespace {

// The first column of every row of `sql`, with `first` (and `second`) bound.
Result<std::vector<std::string>> read_ids(sqlite3* db, std::string_view sql, std::string_view first,
                                          std::optional<std::string_view> second = std::nullopt) {
    // The ids are gathered in full before returning, so the callers start deleting from these
    // tables after the scan over them has ended.
    auto stmt = sql::Statement::prepare(db, sql);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    stmt->bind(1, first);
    if (second) stmt->bind(2, *second);
    std::vector<std::string> ids;
    for (;;) {
        auto row = stmt->step();
        if (!row) return std::unexpected(std::move(row.error()));
        // The end of the rows is the way out of the loop; a query that matches nothing gives an
        // empty list, not an error.
        if (!*row) return ids;
        ids.push_back(stmt->text(0));
    }
}

// Runs each statement with `key` bound as its only parameter; the rows they
// deleted themselves.
Result<std::int64_t> delete_by(sql::StatementCache& db, std::initializer_list<std::string_view> statements,
                               std::string_view key) {
    std::int64_t deleted = 0;
    for (std::string_view statement : statements) {
        // The first failure ends the list, and its error is returned in place of the count
        // gathered so far.
        auto count = sql::execute(db, statement, key);
        if (!count) return std::unexpected(std::move(count.error()));
        deleted += *count;
    }
    return deleted;
}

}  // namespace

// The deletes below are keyed by job id, so the thread's job ids are read first. In each job's
// list the chat_jobs row goes last: it is where the ids come from, and with it gone first, a pass
// that stopped midway could not find the job's other rows again.
Result<std::int64_t> ChatJournal::forget_thread(std::string_view workspace_id, std::string_view thread_id) {
    // `instant` is not one of SQLite's built-in collations, so it has to be registered on the
    // connection before this query can be prepared.
    auto jobs = read_ids(db_,
                         "SELECT job_id FROM chat_jobs WHERE workspace_id = ?1 AND thread_id = ?2 "
                         "ORDER BY created_at COLLATE instant ASC",
                         workspace_id, thread_id);
    if (!jobs) return std::unexpected(std::move(jobs.error()));
    std::int64_t deleted = 0;
    for (const std::string& job_id : *jobs) {
        // A context pack's items go with it by cascade.
        auto count = delete_by(*statements_,
                               {"DELETE FROM user_directives WHERE source_job_id = ?1",
                                "DELETE FROM chat_events WHERE job_id = ?1",
                                "DELETE FROM chat_messages WHERE job_id = ?1",
                                "DELETE FROM turn_summaries WHERE job_id = ?1",
                                "DELETE FROM context_packs WHERE job_id = ?1",
                                "DELETE FROM chat_jobs WHERE job_id = ?1"},
                               job_id);
        if (!count) return std::unexpected(std::move(count.error()));
        deleted += *count;
    }
    // The thread's own rows follow its jobs, with chat_threads last, since forget_workspace finds
    // its threads through that table.
    for (std::string_view statement : {"DELETE FROM thread_summaries WHERE workspace_id = ?1 AND thread_id = ?2",
                                       "DELETE FROM chat_threads WHERE workspace_id = ?1 AND thread_id = ?2"}) {
        auto count = sql::execute(*statements_, statement, workspace_id, thread_id);
        if (!count) return std::unexpected(std::move(count.error()));
        deleted += *count;
    }
    return deleted;
}

// Goes thread by thread through forget_thread, then clears what is keyed by the workspace itself.
// The threads must come first, because their job-keyed rows are reached through chat_threads and
// chat_jobs. The user_directives delete further down takes those that no job of a listed thread
// accounted for.
Result<std::int64_t> ChatJournal::forget_workspace(std::string_view workspace_id) {
    auto threads = read_ids(db_,
                            "SELECT thread_id FROM chat_threads WHERE workspace_id = ?1 "
                            "ORDER BY updated_at COLLATE instant DESC",
                            workspace_id);
    if (!threads) return std::unexpected(std::move(threads.error()));
    std::int64_t deleted = 0;
    for (const std::string& thread_id : *threads) {
        auto count = forget_thread(workspace_id, thread_id);
        if (!count) return std::unexpected(std::move(count.error()));
        deleted += *count;
    }
    // Snapshots take their files, symbols, imports and calls, runs their
    // children, memory items their vectors and full-text entries.
    auto count = delete_by(*statements_,
                           {"DELETE FROM workspace_summaries WHERE workspace_id = ?1",
                            "DELETE FROM repo_snapshots WHERE workspace_id = ?1",
                            "DELETE FROM browser_hydration_snapshots WHERE workspace_id = ?1",
                            "DELETE FROM handoff_summaries WHERE workspace_id = ?1",
                            "DELETE FROM orchestration_runs WHERE workspace_id = ?1",
                            "DELETE FROM user_directives WHERE workspace_id = ?1",
                            "DELETE FROM memory_summaries WHERE scope_id = ?1",
                            "DELETE FROM memory_items WHERE workspace_hint = ?1"},
                           workspace_id);
    if (!count) return std::unexpected(std::move(count.error()));
    // The total adds both passes: two threads with 12 and 5 rows and 3 workspace rows give 20.
    return deleted + *count;
}

}  // namespace corvane::inbox
