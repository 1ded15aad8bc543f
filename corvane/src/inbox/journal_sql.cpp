/*
 * Runs the journal's SQL through SQLite: texts become statements, values are bound, rows are
 * stepped through and read, and failures come back as errors. A Statement either owns its
 * sqlite3_stmt or borrows it from a StatementCache, and its destructor finalizes or returns it
 * accordingly. Binding never fails on the spot; the first bad code is held until step() reports
 * it. Write groups use the connection's autocommit state to tell whether a transaction is open, so
 * a group inside another joins it and leaves the commit to the outer one.
 */
#include "journal_sql.hpp"

#include <sqlite3.h>
#include <string>
#include <unordered_map>
#include <utility>

#include "corvane/inbox/time_labels.hpp"

namespace corvane::inbox::sql {

// The message belongs to the connection's most recent call, so take it before another call on the
// same connection can replace it.
Error db_error(sqlite3* db) { return Error(sqlite3_errmsg(db)); }

namespace {

// SQLite calls this for each pair it orders and needs a consistent total order, or sorts and
// indexes using the collation go wrong.
int compare_instants(void*, int left_size, const void* left, int right_size, const void* right) {
    // SQLite passes lengths in bytes and promises no terminating NUL, so both views are built from
    // the sizes.
    std::string_view a(static_cast<const char*>(left), static_cast<std::size_t>(left_size));
    std::string_view b(static_cast<const char*>(right), static_cast<std::size_t>(right_size));
    auto ia = parse_rfc3339(a);
    auto ib = parse_rfc3339(b);
    // Unreadable texts first, then instants; bytes break ties so that the
    // order stays total.
    if (ia.has_value() != ib.has_value()) return ia ? 1 : -1;
    if (ia && *ia != *ib) return *ia < *ib ? -1 : 1;
    // Reached when both texts are unreadable or both name the same instant. If "…:05Z" and
    // "…:05.0Z" parse to equal instants, the second sorts first, since '.' is a smaller byte than
    // 'Z'; only identical texts compare equal.
    int bytes = a.compare(b);
    return bytes < 0 ? -1 : (bytes > 0 ? 1 : 0);
}

}  // namespace

// A collation lives on one connection and is not stored in the database, so register it before
// preparing any statement that names it there; otherwise that prepare fails.
bool register_instant_collation(sqlite3* db) {
    return sqlite3_create_collation_v2(db, kInstantCollation, SQLITE_UTF8, nullptr, compare_instants, nullptr) ==
           SQLITE_OK;
}

// Compiles only the first statement in the text, so pass one statement at a time. The explicit
// size means the text needs no terminating NUL.
Result<Statement> Statement::prepare(sqlite3* db, std::string_view sql) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
    if (rc != SQLITE_OK) {
        // SQLite leaves the pointer null when compiling fails, and finalizing null does nothing,
        // so the error message is still there for db_error.
        sqlite3_finalize(stmt);
        return std::unexpected(db_error(db));
    }
    return Statement(db, stmt);
}

// Takes the loan flag along with the statement. The source is left with two null pointers, so its
// destructor finalizes null, a no-op, and exactly one object finalizes or returns the statement.
Statement::Statement(Statement&& other) noexcept
    : db_(other.db_),
      stmt_(std::exchange(other.stmt_, nullptr)),
      lent_(std::exchange(other.lent_, nullptr)),
      bind_rc_(other.bind_rc_) {}

// A null lent_ means this object owns the statement, or was moved from. A borrowed one is cleaned
// first and marked free last, so the cache hands out only statements that are rewound and unbound.
Statement::~Statement() {
    if (lent_ == nullptr) {
        sqlite3_finalize(stmt_);
        return;
    }
    // Back to the cache: no bound text kept alive, no read left open.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    *lent_ = false;
}

// --- StatementCache ---------------------------------------------------------

namespace {

// Enough for every statement text the journal runs; texts made at run time
// beyond it are prepared each time rather than kept without bound.
constexpr std::size_t kCachedStatements = 128;

// The transparent hash, together with std::equal_to<>, lets the map be searched with a string_view
// without building a std::string for each lookup. The standard guarantees that a string and a view
// of the same characters hash alike.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

}  // namespace

// The cache owns stmt. While it is out, the borrowing Statement holds the address of lent, so an
// entry must neither move nor be erased during a loan.
struct StatementCache::Entry {
    sqlite3_stmt* stmt = nullptr;
    bool lent = false;
};

struct StatementCache::Entries {
    // Node-based: an entry stays where it is while others are added.
    std::unordered_map<std::string, Entry, TextHash, std::equal_to<>> by_text;
};

// Entries is only declared in the header, so the constructor and destructor have to be defined
// here, where the type is complete.
StatementCache::StatementCache(sqlite3* db) : db_(db), entries_(std::make_unique<Entries>()) {}

// A Statement still on loan would be left with a finalized statement and a pointer to a destroyed
// flag, so borrowers must go first.
StatementCache::~StatementCache() {
    for (auto& [text, entry] : entries_->by_text) sqlite3_finalize(entry.stmt);
}

// Looks the exact text up, so texts that differ only in spacing are kept separately. Nothing is
// evicted: once 128 texts are kept, a 129th is compiled on each use and finalized with its
// Statement, while the first 128 go on being reused.
Result<Statement> StatementCache::prepare(std::string_view sql) {
    auto& by_text = entries_->by_text;
    auto found = by_text.find(sql);
    if (found == by_text.end()) {
        if (by_text.size() >= kCachedStatements) return Statement::prepare(db_, sql);
        auto made = Statement::prepare(db_, sql);
        if (!made) return made;
        // Taking the pointer out of the new Statement passes ownership to the map; otherwise its
        // destructor would finalize the statement the cache has just stored.
        found = by_text.emplace(std::string(sql), Entry{std::exchange(made->stmt_, nullptr), false}).first;
    } else if (found->second.lent) {
        return Statement::prepare(db_, sql);
    }
    found->second.lent = true;
    return Statement(db_, found->second.stmt, &found->second.lent);
}

// --- Write groups -----------------------------------------------------------

Result<void> begin_write_group(sqlite3* db, bool& opened) {
    // Cleared before the early return, so that a group joining an open transaction is not taken
    // for the one that must commit it.
    opened = false;
    if (sqlite3_get_autocommit(db) == 0) return {};  // inside the caller's transaction
    // A plain BEGIN would ask for the write lock only at the first write, where a transaction that
    // has already read can be refused at once instead of waiting out the busy time-out.
    if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        return std::unexpected(db_error(db));
    }
    opened = true;
    return {};
}

// With opened false the transaction belongs to an outer group or caller, and what was written here
// stays pending until that one commits.
Result<void> end_write_group(sqlite3* db, bool opened) {
    // A transaction the engine already ended (rolled back on a full disk or
    // an I/O error) has nothing left to commit.
    if (!opened || sqlite3_get_autocommit(db) != 0) return {};
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return {};
    // Copied out before the ROLLBACK below, whose own result would replace the connection's
    // message.
    auto error = db_error(db);
    // A COMMIT refused because the database is busy leaves the transaction open. Without the
    // rollback, the next write group would find autocommit off, join this leftover and never
    // commit it.
    if (sqlite3_get_autocommit(db) == 0) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return std::unexpected(std::move(error));
}

// Keeps the first failure only, so later binds in a chain, whether they succeed or fail, do not
// hide the original cause.
void Statement::note(int rc) {
    if (rc != SQLITE_OK && bind_rc_ == SQLITE_OK) bind_rc_ = rc;
}

Statement& Statement::bind(int index, std::string_view text) {
    // A null pointer would bind SQL NULL; an empty text must stay a text.
    const char* data = text.data() != nullptr ? text.data() : "";
    // SQLITE_TRANSIENT makes SQLite copy the text during the call, so the caller's buffer may go
    // away before the statement is stepped.
    note(sqlite3_bind_text64(stmt_, index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
    return *this;
}

// An absent value is stored as NULL and a present but empty one as '', and optional_text() reads
// the two back as different.
Statement& Statement::bind(int index, std::optional<std::string_view> text) {
    return text ? bind(index, *text) : bind_null(index);
}

Statement& Statement::bind(int index, std::int64_t value) {
    note(sqlite3_bind_int64(stmt_, index, value));
    return *this;
}

Statement& Statement::bind_null(int index) {
    note(sqlite3_bind_null(stmt_, index));
    return *this;
}

// As with text, a null pointer would bind NULL, so empty bytes get a non-null pointer and become a
// zero-length blob.
Statement& Statement::bind_blob(int index, std::string_view bytes) {
    const char* data = bytes.data() != nullptr ? bytes.data() : "";
    note(sqlite3_bind_blob64(stmt_, index, data, bytes.size(), SQLITE_TRANSIENT));
    return *this;
}

// After a failed bind the statement is not run at all, since the parameter would be NULL or hold
// an older value. The stored code supplies the message because later calls may have changed the
// connection's own.
Result<bool> Statement::step() {
    if (bind_rc_ != SQLITE_OK) return fail(sqlite3_errstr(bind_rc_));
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return std::unexpected(db_error(db_));
}

// Rows on the way are discarded. The count leaves out changes made by triggers and foreign-key
// cascades: deleting three memory_items rows gives 3, although the delete trigger also writes to
// the full-text table three times. A statement other than INSERT, UPDATE or DELETE does not set
// the count, so the result then says nothing about it.
Result<std::int64_t> Statement::run() {
    for (;;) {
        auto row = step();
        if (!row) return std::unexpected(std::move(row.error()));
        if (!*row) return sqlite3_changes64(db_);
    }
}

// sqlite3_reset keeps the old bindings, so they are cleared separately. The noted bind error must
// go too, or each later step would fail with it.
void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    bind_rc_ = SQLITE_OK;
}

// The text is fetched before its size because the fetch may convert the value: an integer 42
// becomes "42", and only then is the byte count 2. Using the size also keeps any embedded NUL.
std::string Statement::text(int column) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    if (data == nullptr) return {};
    return std::string(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

// The type is checked first because reading a column as text may convert it, after which SQLite no
// longer defines its reported type.
std::optional<std::string> Statement::optional_text(int column) const {
    if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
    return text(column);
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

// SQLite returns a null pointer for a zero-length blob as well as for NULL, so both give an empty
// view. The view points into SQLite's memory; copy the bytes to keep them.
std::string_view Statement::blob(int column) const {
    const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
    if (data == nullptr) return {};
    return std::string_view(data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}

// The value belongs to the connection, not to this statement, so read it before another insert
// runs. An INSERT OR IGNORE that skips its row leaves the earlier rowid in place.
std::int64_t Statement::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

}  // namespace corvane::inbox::sql
