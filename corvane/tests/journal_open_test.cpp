/*
 * Checks what opening a journal does to the disk: it creates the schema and private files, leaves
 * a current database alone, upgrades older ones and reports paths it cannot use. Most tests build
 * on a fixture that holds an open journal and a second SQLite connection, peek_, through which
 * rows are read independently of the journal. The upgrade test points peek_ at another database
 * for a while and has to put it back. The last test forks two processes that create and fill the
 * same journal at once, then counts the rows they left.
 */
#include <fcntl.h>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "corvane/inbox/args.hpp"
#include "corvane/inbox/config.hpp"
#include "corvane/inbox/context_pack.hpp"
#include "corvane/inbox/job_records.hpp"
#include "corvane/inbox/runner_identity.hpp"
#include "journal_fixture.hpp"

namespace corvane::inbox {
namespace {

using testing::JournalTest;

// The mask keeps the permission bits with setuid, setgid and sticky, and drops the file type:
// 0100600 becomes 0600. If stat fails, the zeroed struct makes the result 0, so the caller's
// comparison fails too.
mode_t mode_of(const std::filesystem::path& path) {
    struct stat st{};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// name (type): every object of the schema but the engine's own.
const std::set<std::string> kSchemaObjects = {
    "browser_hydration_snapshots (table)", "chat_events (table)", "chat_jobs (table)", "chat_messages (table)",
    "chat_threads (table)", "context_pack_items (table)", "context_packs (table)", "handoff_summaries (table)",
    "idx_browser_hydration_snapshots_workspace (index)", "idx_chat_events_job_seq (index)",
    "idx_chat_events_thread_id (index)", "idx_chat_jobs_thread_updated (index)",
    "idx_chat_messages_thread_id (index)", "idx_chat_threads_updated (index)", "idx_context_packs_job (index)",
    "idx_context_packs_workspace (index)", "idx_handoff_summaries_workspace (index)",
    "idx_memory_embedding_vectors_model (index)", "idx_memory_embeddings_model (index)",
    "idx_memory_items_source (index)", "idx_memory_items_workspace (index)", "idx_memory_summaries_scope (index)",
    "idx_orchestration_runs_workspace (index)", "idx_repo_calls_callee (index)", "idx_repo_files_path (index)",
    "idx_repo_imports_target (index)", "idx_repo_snapshots_workspace (index)", "idx_repo_symbols_name (index)",
    "idx_runner_invites_workspace (index)", "idx_runner_sessions_workspace (index)",
    "idx_thread_summaries_workspace (index)", "idx_turn_summaries_thread_id (index)",
    "idx_job_claims_unanswered (index)", "idx_user_directives_workspace (index)", "job_claims (table)",
    "memory_embedding_vectors (table)", "memory_embeddings (table)",
    "memory_items (table)", "memory_items_ad (trigger)", "memory_items_ai (trigger)", "memory_items_au (trigger)",
    "memory_items_fts (table)", "memory_sources (table)", "memory_summaries (table)",
    "orchestration_children (table)", "orchestration_runs (table)", "repo_calls (table)", "repo_files (table)",
    "repo_imports (table)", "repo_snapshots (table)", "repo_symbols (table)", "runner_capabilities (table)",
    "runner_invites (table)", "runner_sessions (table)", "runner_state (table)", "thread_summaries (table)",
    "turn_summaries (table)", "user_directives (table)", "workspace_summaries (table)",
};

// Leaves out SQLite's own objects, such as automatic indexes, and the helper tables the full-text
// engine keeps under memory_items_fts_. The full-text table itself stays in, since the pattern
// needs at least one more character after "fts".
constexpr const char* kObjects =
    "SELECT name || ' (' || type || ')' FROM sqlite_master "
    "WHERE name NOT LIKE 'sqlite_%' AND name NOT LIKE 'memory_items_fts_%' ORDER BY name";

// Every column of every table as "table.column type notnull", sorted.
constexpr const char* kColumns =
    "SELECT m.name || '.' || p.name || ' ' || p.type || ' ' || p.\"notnull\" "
    "FROM sqlite_master AS m, pragma_table_info(m.name) AS p WHERE m.type = 'table' ORDER BY 1";

// Compares the stored SQL text as well as the names, so a table or index that was dropped and
// rebuilt with other wording shows up even if its columns are the same.
constexpr const char* kSchemaText = "SELECT type, name, sql FROM sqlite_master ORDER BY type, name";

TEST_F(JournalTest, NewJournalHasTheWholeSchemaInPrivateFiles) {
    auto objects = rows(kObjects);
    EXPECT_EQ(std::set<std::string>(objects.begin(), objects.end()), kSchemaObjects);
    // The WAL setting is stored in the database file, so another connection sees the mode the
    // journal chose.
    EXPECT_EQ(value("PRAGMA journal_mode"), "wal");

    EXPECT_EQ(mode_of(path_), 0600u);
    EXPECT_EQ(mode_of(path_.parent_path()), 0700u);
    EXPECT_EQ(mode_of(dir_), 0700u) << "every directory the open made";
    // The += joins the suffix to the file name without a separator, giving "chat-state.sqlite-wal"
    // for a file "chat-state.sqlite". That file holds committed pages not yet moved into the main
    // one, so it has to be as private as the database.
    auto wal = path_;
    wal += "-wal";
    ASSERT_TRUE(std::filesystem::exists(wal));
    EXPECT_EQ(mode_of(wal), 0600u);
}

TEST_F(JournalTest, ReopeningACurrentJournalChangesNothing) {
    exec("INSERT INTO chat_threads VALUES ('t', 'w', 'title', '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')");
    auto before = rows(kSchemaText);
    // The fixture's journal stays open meanwhile, so each round opens the file beside a live
    // connection. Two rounds also catch a step that changes something only on a later open.
    for (int i = 0; i < 2; ++i) {
        auto again = ChatJournal::open_path(path_);
        ASSERT_TRUE(again) << again.error().message();
    }
    EXPECT_EQ(rows(kSchemaText), before);
    EXPECT_EQ(count("chat_threads"), 1);
}

TEST_F(JournalTest, OpeningTightensAWiderFileAndDirectory) {
    // Closes the fixture's journal first, so the modes checked below come from the new open and
    // from no earlier handle.
    journal_.reset();
    ASSERT_EQ(::chmod(path_.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(path_.parent_path().c_str(), 0755), 0);
    ASSERT_TRUE(ChatJournal::open_path(path_));
    EXPECT_EQ(mode_of(path_), 0600u);
    EXPECT_EQ(mode_of(path_.parent_path()), 0700u);
}

TEST(JournalOpen, StoreDirectoryComesFromTheEnvironment) {
    // The process id keeps test runs that overlap from sharing a directory; what an earlier run
    // with the same id left is removed before the open.
    auto store = std::filesystem::temp_directory_path() / ("corvane-journal-env-" + std::to_string(::getpid()));
    std::filesystem::remove_all(store);
    ::setenv("CORVANE_HOME", (store / "deep" / "store").c_str(), 1);
    auto journal = ChatJournal::open();
    ASSERT_TRUE(journal) << journal.error().message();
    // The variable names the store directory itself and the file goes straight into it. Neither
    // "deep" nor "store" existed, so the open has to create the whole chain.
    EXPECT_TRUE(std::filesystem::is_regular_file(store / "deep" / "store" / "chat-state.sqlite"));
    ::unsetenv("CORVANE_HOME");
    std::filesystem::remove_all(store);
}

// A file that is not a database: ChatJournalOpen in runner_identity_test.
TEST(JournalOpen, FailsWhenThePathIsTaken) {
    auto dir = std::filesystem::temp_directory_path() / ("corvane-journal-bad-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    {
        // This plain file serves as the blocked parent further down. The inner scope closes the
        // stream, so the byte is written before the file is used.
        std::ofstream file(dir / "chat-state.sqlite");
        file << "x";
    }
    // A directory where the file should be.
    std::filesystem::create_directories(dir / "taken.sqlite");
    // SQLite cannot open a directory as a database file, so the failure comes from the open
    // itself. In the second case the path fails earlier, as no directory can be made below a plain
    // file.
    EXPECT_FALSE(ChatJournal::open_path(dir / "taken.sqlite"));

    // A file where a directory should be.
    auto blocked = ChatJournal::open_path(dir / "chat-state.sqlite" / "inner" / "x.sqlite");
    ASSERT_FALSE(blocked);
    // 20 is ENOTDIR on Linux; the text pins both the system's wording and the number that callers
    // see.
    EXPECT_EQ(blocked.error().message(), "Not a directory (os error 20)");
    std::filesystem::remove_all(dir);
}

TEST_F(JournalTest, FullTextIndexFollowsMemoryItems) {
    exec(R"sql(INSERT INTO memory_items (source, source_id, source_path_hash, role, title, body, body_sha256,
                                         created_at, updated_at)
               VALUES ('codex', 's1', 'h', 'user', 'deploy notes', 'rotate the staging keys', 'x', 't', 't'))sql");
    // The rows are changed with plain SQL, without any journal method, so the index can keep up
    // only through the triggers stored in the database.
    const std::string match = "SELECT rowid FROM memory_items_fts WHERE memory_items_fts MATCH ";
    EXPECT_EQ(rows(match + "'staging'").size(), 1u);
    exec("UPDATE memory_items SET body = 'rotate the production keys'");
    // The update has to take out the old words as well as add the new ones. If only the new text
    // were added, "staging" would still find the row.
    EXPECT_EQ(rows(match + "'staging'").size(), 0u);
    EXPECT_EQ(rows(match + "'production'").size(), 1u);
    exec("DELETE FROM memory_items");
    EXPECT_EQ(rows(match + "'production'").size(), 0u);
    // "deploy" stands in the title, not the body, so this checks that no word of the title
    // outlives the row either.
    EXPECT_EQ(rows(match + "'deploy'").size(), 0u);
}

TEST_F(JournalTest, DeletesCascadeThroughForeignKeys) {
    // Puts at least one row into each child table counted below, so a count of 0 there means the
    // rows were removed and not that they never existed.
    exec(R"sql(
        INSERT INTO runner_sessions (runner_session_id, workspace_id, workspace_label, runner_handle, runner_kind,
                                     runner_mode, write_authority, started_at, last_seen_at)
          VALUES ('rs', 'w', 'l', '@a', 'codex', 'fresh', 'direct', 't', 't');
        INSERT INTO runner_capabilities VALUES ('rs', '{}', 't');
        INSERT INTO runner_state (runner_session_id, workspace_id, mode, updated_at) VALUES ('rs', 'w', 'fresh', 't');
        INSERT INTO context_packs (context_pack_id, job_id, thread_id, workspace_id, runner_session_id, mode,
                                   input_sha256, context_sha256, prompt_sha256, item_count, created_at)
          VALUES ('ctx', 'j', 't', 'w', 'rs', 'm', '', '', '', 1, 't');
        INSERT INTO context_pack_items (context_pack_id, rank, source_kind, source_id, label, text_sha256, preview,
                                        created_at) VALUES ('ctx', 0, 'k', 's', 'l', 'h', 'p', 't');
        INSERT INTO orchestration_runs (orchestration_id, workspace_id, parent_job_id, strategy, status, max_children,
                                        write_authority_policy, created_at, updated_at)
          VALUES ('o', 'w', 'j', 'fanout', 'running', 1, 'single-writer', 't', 't');
        INSERT INTO orchestration_children (orchestration_id, child_job_id, role, status, created_at, updated_at)
          VALUES ('o', 'j', 'fanout', 'running', 't', 't');
        INSERT INTO repo_snapshots VALUES ('snap', 'w', NULL, '', '', 't');
        INSERT INTO repo_files VALUES ('snap', 'a.rs', 'tracked', NULL, 't');
        INSERT INTO repo_symbols VALUES ('snap', 'a.rs', 'main', 'function', 1, 't');
        INSERT INTO repo_imports VALUES ('snap', 'a.rs', 'std', 'use', 1, 't');
        INSERT INTO repo_calls VALUES ('snap', 'a.rs', 'main', 'run', 2, 't');
        INSERT INTO memory_items (id, source, source_id, source_path_hash, role, title, body, body_sha256, created_at,
                                  updated_at) VALUES (7, 'codex', 's', 'h', 'user', 't', 'b', 'x', 't', 't');
        INSERT INTO memory_embeddings VALUES (7, 'local', 'hash-v1', 4, x'00', 'h', 't');
        INSERT INTO memory_embedding_vectors VALUES (7, 'local', 'hash-v1', 4, x'00', 'h', 't');
    )sql");
    // The journal's own connection enforces foreign keys.
    ASSERT_TRUE(journal().revoke_runner_session("w", "@a"));
    // The runner_state row refers to the session by a foreign key, so it has to vanish when the
    // session is revoked.
    EXPECT_EQ(count("runner_state"), 0);
    // SQLite keeps this setting per connection and has it off by default. The journal's setting
    // does not carry over to the connection used here, and without this line the deletes could
    // leave the child rows behind.
    exec("PRAGMA foreign_keys = ON");
    exec("DELETE FROM context_packs; DELETE FROM orchestration_runs; DELETE FROM repo_snapshots; "
         "DELETE FROM memory_items");
    for (const char* table : {"context_pack_items", "orchestration_children", "repo_files", "repo_symbols",
                              "repo_imports", "repo_calls", "memory_embeddings", "memory_embedding_vectors"}) {
        EXPECT_EQ(count(table), 0) << table;
    }
}

TEST_F(JournalTest, LegacyVectorsAreCopiedOnTheNextOpen) {
    exec(R"sql(
        INSERT INTO memory_items (id, source, source_id, source_path_hash, role, title, body, body_sha256, created_at,
                                  updated_at)
          VALUES (1, 'codex', 'a', 'h', 'user', 't', 'b', 'x1', 't', 't'),
                 (2, 'codex', 'b', 'h', 'user', 't', 'b', 'x2', 't', 't');
        INSERT INTO memory_embeddings VALUES (1, 'local', 'hash-v1', 4, x'01', 'legacy', 'old'),
                                             (2, 'local', 'hash-v1', 4, x'02', 'legacy', 'old');
        INSERT INTO memory_embedding_vectors VALUES (2, 'local', 'hash-v1', 4, x'22', 'current', 'new');
    )sql");
    // Item 1 has a vector only in memory_embeddings, so the open copies it, hash and creation time
    // included. Item 2 has one in both tables, and its newer row has to survive: the result is
    // "2|current|new", not "2|legacy|old".
    ASSERT_TRUE(ChatJournal::open_path(path_));
    EXPECT_EQ(rows("SELECT memory_item_id, vector_sha256, created_at FROM memory_embedding_vectors ORDER BY 1"),
              (std::vector<std::string>{"1|legacy|old", "2|current|new"}));
}

// Databases as older builds left them: each made from its own schema text,
// seeded, then opened by this build.
struct OlderVersion {
    // Goes into the failure trace, to tell which of the databases a failed check belongs to.
    const char* name;
    // Holds only some of the tables. The open has to create the others and add the missing columns
    // to these, since the result is compared with the complete schema.
    const char* schema;
    // The inserts name no columns, so each needs one value per column in the order of the schema
    // text above it.
    const char* seed;
    // Columns are separated by "|", NULL is spelled out and an empty string prints as nothing. So
    // "||||NULL|NULL|idle" is seven columns: four empty strings, two NULLs and "idle".
    std::vector<std::pair<std::string, std::string>> expected;  // query, its rows joined by ","
};

// The expected values are the defaults that old rows receive for added columns. They are not
// worked out from related data: runner_handle in runner_state stays empty although the session is
// "@old", and thread_id of a hand-off stays empty although source_thread_id is "t". The seeded
// legacy vector has two bytes for 8 dimensions and still has to be copied, so the copy must not
// depend on decoding it.
const OlderVersion kOlderVersions[] = {
    {"runner state and context packs before their labels",
     R"sql(
        CREATE TABLE chat_jobs (job_id TEXT PRIMARY KEY, thread_id TEXT NOT NULL, workspace_id TEXT NOT NULL,
          runner TEXT NOT NULL, mode TEXT NOT NULL, prompt TEXT NOT NULL, prompt_sha256 TEXT NOT NULL,
          ciphertext_sha256 TEXT NOT NULL, status TEXT NOT NULL, model TEXT, directory TEXT, stdout_path TEXT,
          stderr_path TEXT, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
        CREATE TABLE runner_sessions (runner_session_id TEXT PRIMARY KEY, workspace_id TEXT NOT NULL,
          workspace_label TEXT NOT NULL, runner_handle TEXT NOT NULL, runner_kind TEXT NOT NULL,
          runner_mode TEXT NOT NULL, model TEXT, write_authority TEXT NOT NULL, started_at TEXT NOT NULL,
          last_seen_at TEXT NOT NULL);
        CREATE INDEX idx_runner_sessions_workspace ON runner_sessions(workspace_id, last_seen_at);
        CREATE TABLE runner_state (runner_session_id TEXT PRIMARY KEY, workspace_id TEXT NOT NULL,
          current_thread_id TEXT, last_job_id TEXT, last_context_pack_id TEXT, mode TEXT NOT NULL,
          updated_at TEXT NOT NULL,
          FOREIGN KEY (runner_session_id) REFERENCES runner_sessions(runner_session_id) ON DELETE CASCADE);
        CREATE TABLE context_packs (context_pack_id TEXT PRIMARY KEY, job_id TEXT NOT NULL, thread_id TEXT NOT NULL,
          workspace_id TEXT NOT NULL, runner_session_id TEXT NOT NULL, mode TEXT NOT NULL,
          prompt_sha256 TEXT NOT NULL, item_count INTEGER NOT NULL, created_at TEXT NOT NULL);
        CREATE TABLE context_pack_items (context_pack_id TEXT NOT NULL, rank INTEGER NOT NULL,
          source_id TEXT NOT NULL, label TEXT NOT NULL, text_sha256 TEXT NOT NULL, preview TEXT NOT NULL,
          created_at TEXT NOT NULL, PRIMARY KEY (context_pack_id, rank),
          FOREIGN KEY (context_pack_id) REFERENCES context_packs(context_pack_id) ON DELETE CASCADE);
     )sql",
     R"sql(
        INSERT INTO runner_sessions VALUES ('rs', 'w', 'repo', '@old', 'codex', 'persistent', NULL, 'direct',
                                            '2025-01-01T00:00:00Z', '2025-01-01T00:00:00Z');
        INSERT INTO runner_state VALUES ('rs', 'w', 't', 'j', 'ctx_old', 'persistent', '2025-01-01T00:00:00Z');
        INSERT INTO context_packs VALUES ('ctx_old', 'j', 't', 'w', 'rs', 'persistent', 'p', 2,
                                          '2025-01-01T00:00:00Z');
        INSERT INTO context_pack_items VALUES ('ctx_old', 0, 'src', 'label', 'h', 'preview', '2025-01-01T00:00:00Z');
     )sql",
     {{"SELECT terminal_backend FROM runner_sessions", "structured"},
      {"SELECT runner_handle, terminal_backend, model_label, directory_label, last_prompt_at, last_output_at, state "
       "FROM runner_state",
       "||||NULL|NULL|idle"},
      {"SELECT input_sha256, context_sha256, byte_count FROM context_packs", "||0"},
      {"SELECT source_kind, byte_count FROM context_pack_items", "|0"}}},
    {"orchestration, hand-offs, invites and snapshots before their later columns; legacy vectors",
     R"sql(
        CREATE TABLE runner_invites (invite_id TEXT PRIMARY KEY, workspace_id TEXT NOT NULL, runner_handle TEXT,
          runner_kind TEXT, runner_mode TEXT, created_at TEXT NOT NULL, expires_at TEXT NOT NULL, accepted_at TEXT);
        CREATE TABLE handoff_summaries (handoff_id TEXT PRIMARY KEY, workspace_id TEXT NOT NULL,
          source_thread_id TEXT NOT NULL, source_job_id TEXT, target_runner_handle TEXT, summary TEXT NOT NULL,
          write_authority TEXT NOT NULL, created_at TEXT NOT NULL);
        CREATE TABLE orchestration_runs (orchestration_id TEXT PRIMARY KEY, workspace_id TEXT NOT NULL,
          parent_job_id TEXT NOT NULL, strategy TEXT NOT NULL, status TEXT NOT NULL, max_children INTEGER NOT NULL,
          write_authority_policy TEXT NOT NULL, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
        CREATE TABLE orchestration_children (orchestration_id TEXT NOT NULL, child_job_id TEXT NOT NULL,
          runner_session_id TEXT, runner_handle TEXT, role TEXT NOT NULL, status TEXT NOT NULL, handoff_id TEXT,
          result_summary TEXT, created_at TEXT NOT NULL, updated_at TEXT NOT NULL,
          PRIMARY KEY (orchestration_id, child_job_id),
          FOREIGN KEY (orchestration_id) REFERENCES orchestration_runs(orchestration_id) ON DELETE CASCADE);
        CREATE TABLE browser_hydration_snapshots (snapshot_id TEXT PRIMARY KEY, workspace_id TEXT NOT NULL,
          source_runner_session_id TEXT, context_pack_id TEXT, snapshot_sha256 TEXT NOT NULL,
          thread_count INTEGER NOT NULL, byte_count INTEGER NOT NULL, snapshot_json TEXT NOT NULL,
          created_at TEXT NOT NULL);
        CREATE TABLE memory_items (id INTEGER PRIMARY KEY AUTOINCREMENT, source TEXT NOT NULL,
          source_id TEXT NOT NULL, source_path_hash TEXT NOT NULL, source_mtime TEXT, workspace_hint TEXT,
          role TEXT NOT NULL, title TEXT NOT NULL, body TEXT NOT NULL, body_sha256 TEXT NOT NULL,
          created_at TEXT NOT NULL, updated_at TEXT NOT NULL, UNIQUE (source, source_id, body_sha256));
        CREATE TABLE memory_embeddings (memory_item_id INTEGER PRIMARY KEY, provider TEXT NOT NULL,
          model TEXT NOT NULL, dimensions INTEGER NOT NULL, vector_blob BLOB NOT NULL, vector_sha256 TEXT NOT NULL,
          created_at TEXT NOT NULL, FOREIGN KEY (memory_item_id) REFERENCES memory_items(id) ON DELETE CASCADE);
     )sql",
     R"sql(
        INSERT INTO runner_invites VALUES ('rinv_old', 'w', '@guest', 'claude', 'fresh', '2025-01-01T00:00:00Z',
                                           '2025-01-02T00:00:00Z', NULL);
        INSERT INTO handoff_summaries VALUES ('h1', 'w', 't', 'j', '@b', 'carry on', 'direct', '2025-01-01T00:00:00Z');
        INSERT INTO orchestration_runs VALUES ('o', 'w', 'j', 'fanout', 'running', 2, 'single-writer',
                                               '2025-01-01T00:00:00Z', '2025-01-01T00:00:00Z');
        INSERT INTO orchestration_children VALUES ('o', 'j', NULL, '@b', 'fanout', 'running', NULL, NULL,
                                                   '2025-01-01T00:00:00Z', '2025-01-01T00:00:00Z');
        INSERT INTO browser_hydration_snapshots VALUES ('s', 'w', NULL, NULL, 'd', 0, 2, '{}', '2025-01-01T00:00:00Z');
        INSERT INTO memory_items VALUES (3, 'codex', 's', 'h', NULL, 'w', 'user', 'title', 'body', 'b',
                                         '2025-01-01T00:00:00Z', '2025-01-01T00:00:00Z');
        INSERT INTO memory_embeddings VALUES (3, 'local', 'hash-v1', 8, x'0102', 'v', '2025-01-01T00:00:00Z');
     )sql",
     {{"SELECT workspace_label, model, pin_sha256, refresh_key_sha256 FROM runner_invites", "NULL|NULL|NULL|NULL"},
      {"SELECT parent_job_id, source_runner_handle, thread_id, files_json, decisions_json, risks_json, tests_json "
       "FROM handoff_summaries",
       "NULL|||[]|[]|[]|[]"},
      {"SELECT thread_id, kind, target_runners_json, write_policy, completed_at FROM orchestration_runs",
       "||[]||NULL"},
      {"SELECT completed_at FROM orchestration_children", "NULL"},
      {"SELECT browser_key_id, thread_ids_json, payload_sha256 FROM browser_hydration_snapshots", "unknown|[]|"},
      {"SELECT memory_item_id, model, dimensions FROM memory_embedding_vectors", "3|hash-v1|8"}}},
};

// The rows "a" and "b" become "a,b", and no rows at all become an empty string.
std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& part : parts) out += (out.empty() ? "" : ",") + part;
    return out;
}

TEST_F(JournalTest, OlderDatabasesAreBroughtUpToDate) {
    // The fixture's new journal is the yardstick: an upgraded database has to end up with the same
    // columns and objects as one created from nothing. Both lists are read before peek_ is pointed
    // elsewhere.
    const auto current_columns = rows(kColumns);
    const auto current_objects = rows(kObjects);
    for (const OlderVersion& version : kOlderVersions) {
        SCOPED_TRACE(version.name);
        auto older = dir_ / "older" / "chat-state.sqlite";
        // Each round starts in an empty directory, so no table of the previous version, nor its
        // -wal file, can leak into the next.
        std::filesystem::remove_all(older.parent_path());
        std::filesystem::create_directories(older.parent_path());
        {
            // Writes the old database through a bare SQLite connection, which never runs the
            // journal's schema code. It is closed before the journal opens the file, so the
            // upgrade meets a database nobody else holds.
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(older.c_str(), &db), SQLITE_OK);
            char* error = nullptr;
            EXPECT_EQ(sqlite3_exec(db, version.schema, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
            EXPECT_EQ(sqlite3_exec(db, version.seed, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
            sqlite3_close(db);
        }
        auto upgraded = ChatJournal::open_path(older);
        ASSERT_TRUE(upgraded) << upgraded.error().message();

        // rows() and value() read through peek_, so it is swapped to the upgraded database and the
        // fixture's handle is kept aside. From here to the end of the round the queries no longer
        // see the fixture's journal.
        sqlite3* saved = peek_;
        ASSERT_EQ(sqlite3_open(older.c_str(), &peek_), SQLITE_OK);
        // The list is sorted by name, so a column that an upgrade appends at the end of a table
        // still equals one declared in the middle. Type and NOT NULL have to agree as well.
        EXPECT_EQ(rows(kColumns), current_columns);
        EXPECT_EQ(rows(kObjects), current_objects);
        for (const auto& [query, expected] : version.expected) EXPECT_EQ(joined(rows(query)), expected) << query;

        // A second open finds nothing left to do.
        auto schema = rows(kSchemaText);
        // Opened while the first handle is still in use; that handle goes on to write below.
        ASSERT_TRUE(ChatJournal::open_path(older));
        EXPECT_EQ(rows(kSchemaText), schema);

        // The records of this build land in the upgraded tables.
        InboxConfig config{"w", "repo", "/repo"};
        EXPECT_TRUE(upgraded->record_runner_session("rs", config, RunnerRealtimeInfo{"@a", "codex", "fresh", "direct"},
                                                    "pty", std::nullopt, true, false));
        ContextPackBuild build{"prompt", {{"kind", "id", "label", "text"}}};
        EXPECT_TRUE(upgraded->record_context_pack("j2", "t", "w", "rs", "fresh", "in", build));
        // Stops the test on failure, because the accept below needs this invite. It is found by
        // workspace, PIN and key, and its expiry in 2999 lies after the time passed to the accept.
        // In the second version the seeded invite without a PIN is in the table too and must not
        // get in the way.
        ASSERT_TRUE(upgraded->record_runner_invite(config, "@new", "codex", "fresh", std::nullopt, "1234", "key",
                                                   "2999-01-01T00:00:00Z"));
        EXPECT_TRUE(upgraded->accept_runner_invite("w", "1234", "key", "2026-01-01T00:00:00Z"));
        // Uses "s2" because the second version already holds a snapshot "s", and snapshot_id is
        // the primary key.
        EXPECT_TRUE(upgraded->record_browser_hydration_snapshot("s2", "bk", "w", {}, "{}", 0, "2026-01-01T00:00:00Z"));
        // In the first version "rs" already has an idle row, which has to be updated; in the
        // second the table is empty and a row has to be added. Both end with exactly one running
        // row.
        EXPECT_EQ(value("SELECT count(*) FROM runner_state WHERE state = 'running'"), "1");
        sqlite3_close(peek_);
        // Hands the fixture its own connection back after the temporary one is closed. Otherwise
        // the next round, and whatever uses peek_ after the test, would be left with a closed
        // handle.
        peek_ = saved;
    }
}

// One writer process: opens the journal (maybe creating it) once `go`
// reads end of file, then records its jobs; the exit status says how far
// it got.
int write_jobs(const std::filesystem::path& path, int go, int writer, int jobs) {
    char byte;
    (void)::read(go, &byte, 1);
    auto journal = ChatJournal::open_path(path);
    if (!journal) {
        // Runs in a forked child, where a failed test check would not reach the parent. The reason
        // goes to stderr, and the exit status separates a failed open (10) from a failed write
        // (11).
        std::fprintf(stderr, "open: %s\n", journal.error().message().c_str());
        return 10;
    }
    for (int i = 0; i < jobs; ++i) {
        // The writer number keeps the ids apart, as in "w0-job3" and "w1-job3"; chat_jobs is keyed
        // by job_id, so equal ids would spoil the counts.
        std::string id = "w" + std::to_string(writer) + "-job" + std::to_string(i);
        InboxJob job{id, "ws", "execute", "p", "c", std::nullopt};
        ParsedPrompt parsed;
        parsed.thread_id = "thread-" + std::to_string(writer);
        parsed.prompt = "prompt " + std::to_string(i);
        auto step = journal->record_job_received(job, parsed, RunnerKind::Codex);
        // Sequence numbers run from 0 to 4. The loop ends at the first failure and leaves it in
        // step, so the final record is skipped and the message printed below is that of the call
        // that failed.
        for (int seq = 0; step && seq < 5; ++seq) {
            step = journal->record_stream(id, parsed.thread_id, seq, "stdout", "chunk");
        }
        if (step) step = journal->record_final(id, "completed", "gpt", "/repo", std::nullopt, std::nullopt);
        if (!step) {
            std::fprintf(stderr, "record: %s\n", step.error().message().c_str());
            return 11;
        }
    }
    return 0;
}

TEST(JournalOpen, TwoProcessesCreateAndWriteAtOnce) {
    auto dir = std::filesystem::temp_directory_path() / ("corvane-journal-procs-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    auto path = dir / "store" / "chat-state.sqlite";
    constexpr int kJobs = 40;
    // Nothing is ever written to this pipe. It is a starting gate: a read on it blocks while some
    // process still holds the write end, and returns end of file once the last copy is closed.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> writers;
    for (int writer = 0; writer < 2; ++writer) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child has to close its own copy of the write end, or its read would wait forever. It
        // leaves through _exit, which skips the exit handlers and buffered output inherited from
        // the parent and keeps the child from running the rest of the tests.
        if (pid == 0) {
            ::close(go[1]);
            ::_exit(write_jobs(path, go[0], writer, kJobs));
        }
        writers.push_back(pid);
    }
    // Closing the pipe releases both writers at once.
    ::close(go[0]);
    ::close(go[1]);
    // Both children are awaited before the database is read, so the counts below cannot catch a
    // writer halfway.
    for (pid_t pid : writers) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // A child killed by a signal has no exit code, so WIFEXITED is asked first. The message
        // shows the raw status, in which the code is shifted by eight bits on Linux: a failed
        // open, 10, appears as 2560 and a failed write, 11, as 2816.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    // With 40 jobs per writer this means 80 jobs, 400 events and 160 messages. The events equal
    // the five stream calls of each job, so receiving and finishing a job must add none; each job
    // leaves two messages. A lost or repeated write from either process changes a count.
    const std::pair<const char*, int> expectations[] = {
        {"SELECT count(*) FROM chat_jobs WHERE status = 'completed'", 2 * kJobs},
        {"SELECT count(*) FROM chat_events", 2 * kJobs * 5},
        {"SELECT count(*) FROM chat_messages", 2 * kJobs * 2},
    };
    for (auto [sql, expected] : expectations) {
        sqlite3_stmt* stmt = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int(stmt, 0), expected) << sql;
        // Has to come before sqlite3_close, which refuses to close a connection that still has
        // open statements.
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace corvane::inbox
