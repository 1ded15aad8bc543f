#include "corvane/inbox/journal.hpp"

#include <sqlite3.h>
#include <system_error>
#include <utility>

#include "corvane/auth/store.hpp"
#include "zenk/text/os_error.hpp"

namespace corvane::inbox {

namespace {

// Idempotent: runs on every open.
constexpr const char* kSchema = R"sql(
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
)sql";

Error db_error(sqlite3* db) { return Error(sqlite3_errmsg(db)); }

// A prepared statement that finalizes itself.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) { rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr); }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return rc_ == SQLITE_OK; }
    sqlite3_stmt* get() const { return stmt_; }

    bool bind(int index, std::string_view text) {
        // A null pointer would bind SQL NULL; an empty text must stay a text.
        const char* data = text.data() != nullptr ? text.data() : "";
        return sqlite3_bind_text(stmt_, index, data, static_cast<int>(text.size()), SQLITE_TRANSIENT) ==
               SQLITE_OK;
    }

private:
    sqlite3_stmt* stmt_ = nullptr;
    int rc_ = SQLITE_OK;
};

}  // namespace

Result<ChatJournal> ChatJournal::open() {
    auto dir = store::global_store_dir();
    if (!dir) return std::unexpected(std::move(dir.error()));
    return open_path(*dir / "chat-state.sqlite");
}

Result<ChatJournal> ChatJournal::open_path(const std::filesystem::path& path) {
    if (path.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) return fail(zenk::text::os_error_message(ec));
    }
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    ChatJournal journal(raw);
    if (rc != SQLITE_OK) {
        if (raw == nullptr) return fail(sqlite3_errstr(rc));
        return std::unexpected(db_error(raw));
    }
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, 5000);
    for (const char* sql : {"PRAGMA journal_mode = WAL", "PRAGMA foreign_keys = ON", kSchema}) {
        if (sqlite3_exec(raw, sql, nullptr, nullptr, nullptr) != SQLITE_OK) return std::unexpected(db_error(raw));
    }
    return journal;
}

ChatJournal::ChatJournal(ChatJournal&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

ChatJournal& ChatJournal::operator=(ChatJournal&& other) noexcept {
    if (this != &other) {
        sqlite3_close_v2(db_);
        db_ = std::exchange(other.db_, nullptr);
    }
    return *this;
}

ChatJournal::~ChatJournal() { sqlite3_close_v2(db_); }

Result<bool> ChatJournal::runner_handle_exists(std::string_view workspace_id, std::string_view handle) {
    Statement stmt(db_, "SELECT 1 FROM runner_sessions WHERE workspace_id = ?1 AND runner_handle = ?2 LIMIT 1");
    if (!stmt.ok() || !stmt.bind(1, workspace_id) || !stmt.bind(2, handle)) return std::unexpected(db_error(db_));
    int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return std::unexpected(db_error(db_));
}

}  // namespace corvane::inbox
