// Opening the journal: the private file and directory, the connection's
// settings, the schema batch and the column migrations.
#include "corvane/inbox/journal.hpp"

#include <cerrno>
#include <chrono>
#include <thread>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "corvane/auth/store.hpp"
#include "journal_schema.hpp"
#include "journal_sql.hpp"
#include "zenk/text/os_error.hpp"

namespace corvane::inbox {

namespace {

constexpr mode_t kPrivateDir = 0700;
constexpr mode_t kPrivateFile = 0600;

// Creates `dir` and its missing ancestors, each private to the user; a
// directory that already exists is fine.
Result<void> create_private_dirs(const std::filesystem::path& dir) {
    std::vector<std::filesystem::path> missing;
    for (auto at = dir; !at.empty(); at = at.parent_path()) {
        struct stat st{};
        if (::stat(at.c_str(), &st) == 0) break;
        missing.push_back(at);
        if (at == at.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), kPrivateDir) != 0 && errno != EEXIST) {
            return fail(zenk::text::os_error_message(errno));
        }
    }
    return {};
}

// Takes group and other permissions off a file or directory of ours. Not
// ours, or gone: left as it is, the engine decides whether it can be used.
void make_private(const std::filesystem::path& path, mode_t mode) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || st.st_uid != ::geteuid()) return;
    if ((st.st_mode & 07777) != mode) ::chmod(path.c_str(), mode);
}

// The database file exists and is private before the engine opens it: the
// engine gives its write-ahead log and shared-memory files the same mode.
void prepare_private_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, kPrivateFile);
    if (fd >= 0) ::close(fd);
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
    make_private(path, kPrivateFile);
    // Companions left by an earlier run that made them with a wider mode.
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        auto companion = path;
        companion += suffix;
        make_private(companion, kPrivateFile);
    }
}

// Another process may be creating or opening the same journal. The engine
// answers some of the steps of that meeting at once instead of through the
// busy timeout: the switch to write-ahead logging while the other side holds
// a lock, and a statement whose schema the other side just changed. Those
// steps are tried again for as long as the busy timeout would have waited.
constexpr auto kOpenRetryFor = std::chrono::seconds(5);
constexpr auto kOpenRetryPause = std::chrono::milliseconds(10);

bool worth_retrying(int rc) {
    int primary = rc & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED || primary == SQLITE_SCHEMA;
}

int exec_retrying(sqlite3* db, const char* sql, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK || !worth_retrying(rc) || std::chrono::steady_clock::now() >= deadline) return rc;
        std::this_thread::sleep_for(kOpenRetryPause);
    }
}

// The schema batch and the column migrations, in one transaction that holds
// the write lock from its start, so two processes creating the journal take
// turns instead of meeting halfway.
Result<void> create_schema(sqlite3* db, std::chrono::steady_clock::time_point deadline) {
    if (exec_retrying(db, "BEGIN IMMEDIATE", deadline) != SQLITE_OK) return std::unexpected(sql::db_error(db));
    if (sqlite3_exec(db, schema::kBatch, nullptr, nullptr, nullptr) != SQLITE_OK) {
        auto error = sql::db_error(db);
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return std::unexpected(std::move(error));
    }
    // A database made by an older build lacks some columns; on a current one
    // every migration fails with a duplicate column, which is expected.
    for (std::string_view migration : schema::column_migrations()) {
        (void)sql::execute(db, migration);
    }
    if (exec_retrying(db, "COMMIT", deadline) != SQLITE_OK) {
        auto error = sql::db_error(db);
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return std::unexpected(std::move(error));
    }
    return {};
}

}  // namespace

Result<ChatJournal> ChatJournal::open() {
    auto dir = store::global_store_dir();
    if (!dir) return std::unexpected(std::move(dir.error()));
    return open_path(*dir / "chat-state.sqlite");
}

Result<ChatJournal> ChatJournal::open_path(const std::filesystem::path& path) {
    if (path.has_parent_path()) {
        auto created = create_private_dirs(path.parent_path());
        if (!created) return std::unexpected(std::move(created.error()));
        make_private(path.parent_path(), kPrivateDir);
    }
    prepare_private_file(path);

    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    ChatJournal journal(raw);
    if (rc != SQLITE_OK) {
        if (raw == nullptr) return fail(sqlite3_errstr(rc));
        return std::unexpected(sql::db_error(raw));
    }
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, 5000);
    if (!sql::register_instant_collation(raw)) return std::unexpected(sql::db_error(raw));
    // With write-ahead logging, NORMAL syncs at checkpoints rather than at
    // every commit: still safe from corruption, and a crash of the process
    // loses nothing; only a power cut may lose the newest commits. Every
    // stream chunk is its own commit, so a sync each would dominate a turn.
    auto deadline = std::chrono::steady_clock::now() + kOpenRetryFor;
    for (const char* text : {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL", "PRAGMA foreign_keys = ON"}) {
        if (exec_retrying(raw, text, deadline) != SQLITE_OK) return std::unexpected(sql::db_error(raw));
    }
    if (auto created = create_schema(raw, deadline); !created) return std::unexpected(std::move(created.error()));
    return journal;
}

ChatJournal::ChatJournal(sqlite3* db) : db_(db), statements_(std::make_unique<sql::StatementCache>(db)) {}

ChatJournal::ChatJournal(ChatJournal&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), statements_(std::move(other.statements_)) {}

ChatJournal& ChatJournal::operator=(ChatJournal&& other) noexcept {
    if (this != &other) {
        statements_.reset();
        sqlite3_close_v2(db_);
        db_ = std::exchange(other.db_, nullptr);
        statements_ = std::move(other.statements_);
    }
    return *this;
}

ChatJournal::~ChatJournal() {
    statements_.reset();
    sqlite3_close_v2(db_);
}

}  // namespace corvane::inbox
