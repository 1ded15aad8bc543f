/*
 * Supplies the SQL that brings a journal database to its current shape, in two constant parts
 * meant to run in order: the batch, then the column migrations. On a new database the batch
 * creates full tables, so each migration then meets a column that is there already. On an older
 * one IF NOT EXISTS leaves a table as it stands, and the migrations add what it lacks. The
 * full-text table keeps no copy of title and body, so the triggers must hand it the old values to
 * unindex a row on delete or update; losing one would leave searches out of step with
 * memory_items.
 */
#include "journal_schema.hpp"

#include <array>

namespace corvane::inbox::schema {

// Declarations here are what stored databases hold: never change one. A
// column added to an existing table also gets a migration below, and the
// indexes name only columns that every older database has, since the batch
// runs before the migrations.
const char* const kBatch = R"sql(
CREATE TABLE IF NOT EXISTS chat_jobs (
  job_id TEXT PRIMARY KEY,
  thread_id TEXT NOT NULL,
  workspace_id TEXT NOT NULL,
  runner TEXT NOT NULL,
  mode TEXT NOT NULL,
  prompt TEXT NOT NULL,
  prompt_sha256 TEXT NOT NULL,
  ciphertext_sha256 TEXT NOT NULL,
  status TEXT NOT NULL,
  model TEXT,
  directory TEXT,
  stdout_path TEXT,
  stderr_path TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_chat_jobs_thread_updated ON chat_jobs(thread_id, updated_at);

-- One row per job a daemon of this store took from the service, written
-- before the agent sees the job and kept when the job's records are
-- forgotten: a job id runs once per store. `answered_at` stays NULL until
-- the service has the job's result.
CREATE TABLE IF NOT EXISTS job_claims (
  job_id TEXT PRIMARY KEY,
  workspace_id TEXT NOT NULL,
  mode TEXT NOT NULL,
  runner_session_id TEXT NOT NULL,
  claimed_at TEXT NOT NULL,
  answered_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_job_claims_unanswered ON job_claims(workspace_id) WHERE answered_at IS NULL;

CREATE TABLE IF NOT EXISTS chat_events (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  job_id TEXT NOT NULL,
  thread_id TEXT NOT NULL,
  seq INTEGER NOT NULL,
  kind TEXT NOT NULL,
  text TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_chat_events_job_seq ON chat_events(job_id, seq);
CREATE INDEX IF NOT EXISTS idx_chat_events_thread_id ON chat_events(thread_id, id);

CREATE TABLE IF NOT EXISTS chat_threads (
  thread_id TEXT PRIMARY KEY,
  workspace_id TEXT NOT NULL,
  title TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_chat_threads_updated ON chat_threads(updated_at);

CREATE TABLE IF NOT EXISTS runner_sessions (
  runner_session_id TEXT PRIMARY KEY,
  workspace_id TEXT NOT NULL,
  workspace_label TEXT NOT NULL,
  runner_handle TEXT NOT NULL,
  runner_kind TEXT NOT NULL,
  runner_mode TEXT NOT NULL,
  terminal_backend TEXT NOT NULL DEFAULT 'structured',
  model TEXT,
  write_authority TEXT NOT NULL,
  started_at TEXT NOT NULL,
  last_seen_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_runner_sessions_workspace ON runner_sessions(workspace_id, last_seen_at);

CREATE TABLE IF NOT EXISTS runner_capabilities (
  runner_session_id TEXT PRIMARY KEY,
  capabilities_json TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  FOREIGN KEY (runner_session_id) REFERENCES runner_sessions(runner_session_id) ON DELETE CASCADE
);

CREATE TABLE IF NOT EXISTS runner_invites (
  invite_id TEXT PRIMARY KEY,
  workspace_id TEXT NOT NULL,
  workspace_label TEXT,
  runner_handle TEXT,
  runner_kind TEXT,
  runner_mode TEXT,
  model TEXT,
  pin_sha256 TEXT,
  refresh_key_sha256 TEXT,
  created_at TEXT NOT NULL,
  expires_at TEXT NOT NULL,
  accepted_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_runner_invites_workspace ON runner_invites(workspace_id, expires_at);

CREATE TABLE IF NOT EXISTS chat_messages (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  thread_id TEXT NOT NULL,
  job_id TEXT NOT NULL,
  role TEXT NOT NULL,
  text TEXT NOT NULL,
  text_sha256 TEXT NOT NULL,
  created_at TEXT NOT NULL,
  UNIQUE (job_id, role, text_sha256)
);
CREATE INDEX IF NOT EXISTS idx_chat_messages_thread_id ON chat_messages(thread_id, id);

CREATE TABLE IF NOT EXISTS turn_summaries (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  thread_id TEXT NOT NULL,
  job_id TEXT NOT NULL,
  summary TEXT NOT NULL,
  summary_sha256 TEXT NOT NULL,
  created_at TEXT NOT NULL,
  UNIQUE (job_id, summary_sha256)
);
CREATE INDEX IF NOT EXISTS idx_turn_summaries_thread_id ON turn_summaries(thread_id, id);

CREATE TABLE IF NOT EXISTS thread_summaries (
  thread_id TEXT PRIMARY KEY,
  workspace_id TEXT NOT NULL,
  title TEXT NOT NULL,
  summary TEXT NOT NULL,
  current_goal TEXT NOT NULL,
  last_user_intent TEXT NOT NULL,
  last_assistant_outcome TEXT NOT NULL,
  open_questions_json TEXT NOT NULL DEFAULT '[]',
  summary_version TEXT NOT NULL,
  source_job_id TEXT,
  updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_thread_summaries_workspace ON thread_summaries(workspace_id, updated_at);

CREATE TABLE IF NOT EXISTS workspace_summaries (
  workspace_id TEXT PRIMARY KEY,
  summary TEXT NOT NULL,
  current_goal TEXT NOT NULL,
  open_tasks_json TEXT NOT NULL DEFAULT '[]',
  decisions_json TEXT NOT NULL DEFAULT '[]',
  active_files_json TEXT NOT NULL DEFAULT '[]',
  known_failures_json TEXT NOT NULL DEFAULT '[]',
  user_directives_json TEXT NOT NULL DEFAULT '[]',
  summary_version TEXT NOT NULL,
  source_job_id TEXT,
  updated_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS user_directives (
  directive_id TEXT PRIMARY KEY,
  workspace_id TEXT NOT NULL,
  scope TEXT NOT NULL,
  text TEXT NOT NULL,
  source_job_id TEXT,
  created_at TEXT NOT NULL,
  revoked_at TEXT
);
CREATE INDEX IF NOT EXISTS idx_user_directives_workspace ON user_directives(workspace_id, created_at);

CREATE TABLE IF NOT EXISTS context_packs (
  context_pack_id TEXT PRIMARY KEY,
  job_id TEXT NOT NULL,
  thread_id TEXT NOT NULL,
  workspace_id TEXT NOT NULL,
  runner_session_id TEXT NOT NULL,
  mode TEXT NOT NULL,
  input_sha256 TEXT NOT NULL,
  context_sha256 TEXT NOT NULL,
  prompt_sha256 TEXT NOT NULL,
  item_count INTEGER NOT NULL,
  byte_count INTEGER NOT NULL DEFAULT 0,
  created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_context_packs_job ON context_packs(job_id);
CREATE INDEX IF NOT EXISTS idx_context_packs_workspace ON context_packs(workspace_id, created_at);

CREATE TABLE IF NOT EXISTS context_pack_items (
  context_pack_id TEXT NOT NULL,
  rank INTEGER NOT NULL,
  source_kind TEXT NOT NULL,
  source_id TEXT NOT NULL,
  label TEXT NOT NULL,
  text_sha256 TEXT NOT NULL,
  byte_count INTEGER NOT NULL DEFAULT 0,
  preview TEXT NOT NULL,
  created_at TEXT NOT NULL,
  PRIMARY KEY (context_pack_id, rank),
  FOREIGN KEY (context_pack_id) REFERENCES context_packs(context_pack_id) ON DELETE CASCADE
);

CREATE TABLE IF NOT EXISTS runner_state (
  runner_session_id TEXT PRIMARY KEY,
  runner_handle TEXT NOT NULL DEFAULT '',
  workspace_id TEXT NOT NULL,
  current_thread_id TEXT,
  last_job_id TEXT,
  last_context_pack_id TEXT,
  mode TEXT NOT NULL,
  terminal_backend TEXT NOT NULL DEFAULT '',
  model_label TEXT NOT NULL DEFAULT '',
  directory_label TEXT NOT NULL DEFAULT '',
  last_prompt_at TEXT,
  last_output_at TEXT,
  state TEXT NOT NULL DEFAULT 'idle',
  updated_at TEXT NOT NULL,
  FOREIGN KEY (runner_session_id) REFERENCES runner_sessions(runner_session_id) ON DELETE CASCADE
);

CREATE TABLE IF NOT EXISTS browser_hydration_snapshots (
  snapshot_id TEXT PRIMARY KEY,
  browser_key_id TEXT NOT NULL DEFAULT 'unknown',
  workspace_id TEXT NOT NULL,
  thread_ids_json TEXT NOT NULL DEFAULT '[]',
  payload_sha256 TEXT NOT NULL,
  source_runner_session_id TEXT,
  context_pack_id TEXT,
  snapshot_sha256 TEXT NOT NULL,
  thread_count INTEGER NOT NULL,
  byte_count INTEGER NOT NULL,
  snapshot_json TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_browser_hydration_snapshots_workspace
  ON browser_hydration_snapshots(workspace_id, created_at);

CREATE TABLE IF NOT EXISTS handoff_summaries (
  handoff_id TEXT PRIMARY KEY,
  parent_job_id TEXT,
  source_runner_handle TEXT NOT NULL DEFAULT '',
  thread_id TEXT NOT NULL DEFAULT '',
  workspace_id TEXT NOT NULL,
  source_thread_id TEXT NOT NULL,
  source_job_id TEXT,
  target_runner_handle TEXT,
  summary TEXT NOT NULL,
  files_json TEXT NOT NULL DEFAULT '[]',
  decisions_json TEXT NOT NULL DEFAULT '[]',
  risks_json TEXT NOT NULL DEFAULT '[]',
  tests_json TEXT NOT NULL DEFAULT '[]',
  write_authority TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_handoff_summaries_workspace ON handoff_summaries(workspace_id, created_at);

CREATE TABLE IF NOT EXISTS orchestration_runs (
  orchestration_id TEXT PRIMARY KEY,
  workspace_id TEXT NOT NULL,
  thread_id TEXT NOT NULL DEFAULT '',
  parent_job_id TEXT NOT NULL,
  kind TEXT NOT NULL DEFAULT '',
  target_runners_json TEXT NOT NULL DEFAULT '[]',
  strategy TEXT NOT NULL,
  status TEXT NOT NULL,
  max_children INTEGER NOT NULL,
  write_policy TEXT NOT NULL DEFAULT '',
  write_authority_policy TEXT NOT NULL,
  created_at TEXT NOT NULL,
  completed_at TEXT,
  updated_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_orchestration_runs_workspace ON orchestration_runs(workspace_id, updated_at);

CREATE TABLE IF NOT EXISTS orchestration_children (
  orchestration_id TEXT NOT NULL,
  child_job_id TEXT NOT NULL,
  runner_session_id TEXT,
  runner_handle TEXT,
  role TEXT NOT NULL,
  status TEXT NOT NULL,
  handoff_id TEXT,
  result_summary TEXT,
  created_at TEXT NOT NULL,
  completed_at TEXT,
  updated_at TEXT NOT NULL,
  PRIMARY KEY (orchestration_id, child_job_id),
  FOREIGN KEY (orchestration_id) REFERENCES orchestration_runs(orchestration_id) ON DELETE CASCADE
);

CREATE TABLE IF NOT EXISTS repo_snapshots (
  snapshot_id TEXT PRIMARY KEY,
  workspace_id TEXT NOT NULL,
  git_head TEXT,
  status_text TEXT NOT NULL,
  diff_stat TEXT NOT NULL,
  created_at TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_repo_snapshots_workspace ON repo_snapshots(workspace_id, created_at);

CREATE TABLE IF NOT EXISTS repo_files (
  snapshot_id TEXT NOT NULL,
  path TEXT NOT NULL,
  status TEXT NOT NULL,
  file_sha256 TEXT,
  created_at TEXT NOT NULL,
  PRIMARY KEY (snapshot_id, path),
  FOREIGN KEY (snapshot_id) REFERENCES repo_snapshots(snapshot_id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_repo_files_path ON repo_files(path);

CREATE TABLE IF NOT EXISTS repo_symbols (
  snapshot_id TEXT NOT NULL,
  path TEXT NOT NULL,
  name TEXT NOT NULL,
  kind TEXT NOT NULL,
  line INTEGER NOT NULL,
  created_at TEXT NOT NULL,
  PRIMARY KEY (snapshot_id, path, name, kind, line),
  FOREIGN KEY (snapshot_id) REFERENCES repo_snapshots(snapshot_id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_repo_symbols_name ON repo_symbols(name);

CREATE TABLE IF NOT EXISTS repo_imports (
  snapshot_id TEXT NOT NULL,
  path TEXT NOT NULL,
  target TEXT NOT NULL,
  kind TEXT NOT NULL,
  line INTEGER NOT NULL,
  created_at TEXT NOT NULL,
  PRIMARY KEY (snapshot_id, path, target, kind, line),
  FOREIGN KEY (snapshot_id) REFERENCES repo_snapshots(snapshot_id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_repo_imports_target ON repo_imports(target);

CREATE TABLE IF NOT EXISTS repo_calls (
  snapshot_id TEXT NOT NULL,
  path TEXT NOT NULL,
  caller TEXT NOT NULL,
  callee TEXT NOT NULL,
  line INTEGER NOT NULL,
  created_at TEXT NOT NULL,
  PRIMARY KEY (snapshot_id, path, caller, callee, line),
  FOREIGN KEY (snapshot_id) REFERENCES repo_snapshots(snapshot_id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_repo_calls_callee ON repo_calls(callee);

CREATE TABLE IF NOT EXISTS memory_sources (
  source TEXT PRIMARY KEY,
  last_imported_at TEXT,
  last_status TEXT,
  scanned_files INTEGER NOT NULL DEFAULT 0,
  imported_items INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS memory_items (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  source TEXT NOT NULL,
  source_id TEXT NOT NULL,
  source_path_hash TEXT NOT NULL,
  source_mtime TEXT,
  workspace_hint TEXT,
  role TEXT NOT NULL,
  title TEXT NOT NULL,
  body TEXT NOT NULL,
  body_sha256 TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  UNIQUE (source, source_id, body_sha256)
);
CREATE INDEX IF NOT EXISTS idx_memory_items_source ON memory_items(source, source_id);
CREATE INDEX IF NOT EXISTS idx_memory_items_workspace ON memory_items(workspace_hint, updated_at);

CREATE TABLE IF NOT EXISTS memory_summaries (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  source TEXT NOT NULL,
  scope TEXT NOT NULL,
  scope_id TEXT NOT NULL,
  summary TEXT NOT NULL,
  summary_sha256 TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  UNIQUE (source, scope, scope_id, summary_sha256)
);
CREATE INDEX IF NOT EXISTS idx_memory_summaries_scope ON memory_summaries(source, scope, scope_id, updated_at);

CREATE TABLE IF NOT EXISTS memory_embeddings (
  memory_item_id INTEGER PRIMARY KEY,
  provider TEXT NOT NULL,
  model TEXT NOT NULL,
  dimensions INTEGER NOT NULL,
  vector_blob BLOB NOT NULL,
  vector_sha256 TEXT NOT NULL,
  created_at TEXT NOT NULL,
  FOREIGN KEY (memory_item_id) REFERENCES memory_items(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_memory_embeddings_model ON memory_embeddings(provider, model, dimensions);

CREATE TABLE IF NOT EXISTS memory_embedding_vectors (
  memory_item_id INTEGER NOT NULL,
  provider TEXT NOT NULL,
  model TEXT NOT NULL,
  dimensions INTEGER NOT NULL,
  vector_blob BLOB NOT NULL,
  vector_sha256 TEXT NOT NULL,
  created_at TEXT NOT NULL,
  PRIMARY KEY (memory_item_id, provider, model),
  FOREIGN KEY (memory_item_id) REFERENCES memory_items(id) ON DELETE CASCADE
);
CREATE INDEX IF NOT EXISTS idx_memory_embedding_vectors_model
  ON memory_embedding_vectors(provider, model, dimensions);

INSERT OR IGNORE INTO memory_embedding_vectors
  (memory_item_id, provider, model, dimensions, vector_blob, vector_sha256, created_at)
  SELECT memory_item_id, provider, model, dimensions, vector_blob, vector_sha256, created_at
  FROM memory_embeddings;

CREATE VIRTUAL TABLE IF NOT EXISTS memory_items_fts USING fts5(
  title,
  body,
  content = 'memory_items',
  content_rowid = 'id'
);

CREATE TRIGGER IF NOT EXISTS memory_items_ai AFTER INSERT ON memory_items BEGIN
  INSERT INTO memory_items_fts(rowid, title, body) VALUES (new.id, new.title, new.body);
END;
CREATE TRIGGER IF NOT EXISTS memory_items_ad AFTER DELETE ON memory_items BEGIN
  INSERT INTO memory_items_fts(memory_items_fts, rowid, title, body) VALUES ('delete', old.id, old.title, old.body);
END;
CREATE TRIGGER IF NOT EXISTS memory_items_au AFTER UPDATE ON memory_items BEGIN
  INSERT INTO memory_items_fts(memory_items_fts, rowid, title, body) VALUES ('delete', old.id, old.title, old.body);
  INSERT INTO memory_items_fts(rowid, title, body) VALUES (new.id, new.title, new.body);
END;
)sql";

namespace {

// SQLite has no IF NOT EXISTS for ADD COLUMN, so a repeat ends in a duplicate-column error. It
// also refuses a NOT NULL column without a non-null default, which is why input_sha256,
// context_sha256, source_kind and payload_sha256 have DEFAULT '' here but none in the batch: an
// insert that omits one fails on a new database yet stores '' on a migrated one, so inserts must
// name them. Added columns go last in the table, so read columns by name, not by position. The
// size must follow the list: with 34 and 33 texts, the last element would be an empty view.
constexpr std::array<std::string_view, 33> kMigrations{
    "ALTER TABLE runner_sessions ADD COLUMN terminal_backend TEXT NOT NULL DEFAULT 'structured'",
    "ALTER TABLE runner_state ADD COLUMN runner_handle TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE runner_state ADD COLUMN terminal_backend TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE runner_state ADD COLUMN model_label TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE runner_state ADD COLUMN directory_label TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE runner_state ADD COLUMN last_prompt_at TEXT",
    "ALTER TABLE runner_state ADD COLUMN last_output_at TEXT",
    "ALTER TABLE runner_state ADD COLUMN state TEXT NOT NULL DEFAULT 'idle'",
    "ALTER TABLE handoff_summaries ADD COLUMN parent_job_id TEXT",
    "ALTER TABLE handoff_summaries ADD COLUMN source_runner_handle TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE handoff_summaries ADD COLUMN thread_id TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE handoff_summaries ADD COLUMN files_json TEXT NOT NULL DEFAULT '[]'",
    "ALTER TABLE handoff_summaries ADD COLUMN decisions_json TEXT NOT NULL DEFAULT '[]'",
    "ALTER TABLE handoff_summaries ADD COLUMN risks_json TEXT NOT NULL DEFAULT '[]'",
    "ALTER TABLE handoff_summaries ADD COLUMN tests_json TEXT NOT NULL DEFAULT '[]'",
    "ALTER TABLE orchestration_runs ADD COLUMN thread_id TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE orchestration_runs ADD COLUMN kind TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE orchestration_runs ADD COLUMN target_runners_json TEXT NOT NULL DEFAULT '[]'",
    "ALTER TABLE orchestration_runs ADD COLUMN write_policy TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE orchestration_runs ADD COLUMN completed_at TEXT",
    "ALTER TABLE orchestration_children ADD COLUMN completed_at TEXT",
    "ALTER TABLE runner_invites ADD COLUMN workspace_label TEXT",
    "ALTER TABLE runner_invites ADD COLUMN model TEXT",
    "ALTER TABLE runner_invites ADD COLUMN pin_sha256 TEXT",
    "ALTER TABLE runner_invites ADD COLUMN refresh_key_sha256 TEXT",
    "ALTER TABLE context_packs ADD COLUMN input_sha256 TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE context_packs ADD COLUMN context_sha256 TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE context_packs ADD COLUMN byte_count INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE context_pack_items ADD COLUMN source_kind TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE context_pack_items ADD COLUMN byte_count INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE browser_hydration_snapshots ADD COLUMN browser_key_id TEXT NOT NULL DEFAULT 'unknown'",
    "ALTER TABLE browser_hydration_snapshots ADD COLUMN thread_ids_json TEXT NOT NULL DEFAULT '[]'",
    "ALTER TABLE browser_hydration_snapshots ADD COLUMN payload_sha256 TEXT NOT NULL DEFAULT ''",
};

}  // namespace

// The span covers static storage and stays valid for the whole run of the program. Each element is
// one statement, to be executed by itself, and views a string literal, so its data() is
// NUL-terminated. A duplicate-column error must not end the loop over them: a database that has
// runner_sessions.terminal_backend but not runner_state.state fails on the first element and still
// needs the eighth.
std::span<const std::string_view> column_migrations() { return kMigrations; }

}  // namespace corvane::inbox::schema
