// The journal's thin layer over SQLite: prepared statements whose every
// value is bound, kept per connection for reuse, write groups, and the
// engine's errors as corvane errors.
//
// Internal to the journal's source files. A Statement belongs to the
// connection it was prepared on and, like it, to one thread at a time; so
// does a StatementCache.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "corvane/error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace corvane::inbox::sql {

// The connection's latest error message, unchanged.
Error db_error(sqlite3* db);

// Collation for `_at` columns: orders RFC 3339 texts by the instant they
// name, so "…:05Z" sorts before "…:05.5Z" and ".25Z" before ".251Z";
// texts that are not time stamps sort first, by their bytes. Registered on
// every journal connection; use as `ORDER BY created_at COLLATE instant`.
inline constexpr const char* kInstantCollation = "instant";
bool register_instant_collation(sqlite3* db);

class StatementCache;

class Statement {
public:
    // A statement of its own, finalized when it goes.
    static Result<Statement> prepare(sqlite3* db, std::string_view sql);

    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    ~Statement();

    // Parameters count from 1. A failed bind is reported by the next step.
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
    Statement& bind(int index, std::optional<std::string_view> text);
    Statement& bind(int index, const std::optional<std::string>& text) {
        return text ? bind(index, std::string_view(*text)) : bind_null(index);
    }
    Statement& bind(int index, std::int64_t value);
    Statement& bind_null(int index);
    Statement& bind_blob(int index, std::string_view bytes);

    // One step: true with a row to read, false when done.
    Result<bool> step();
    // Steps to the end; the rows this statement itself changed.
    Result<std::int64_t> run();
    // Rewinds for another run with new bindings.
    void reset();

    // Columns count from 0. NULL reads as an empty text or zero.
    std::string text(int column) const;
    std::optional<std::string> optional_text(int column) const;
    std::int64_t integer(int column) const;
    // The column's bytes as stored, valid until the next step or reset.
    std::string_view blob(int column) const;
    // The last row this connection inserted.
    std::int64_t last_insert_rowid() const;

private:
    friend class StatementCache;
    Statement(sqlite3* db, sqlite3_stmt* stmt, bool* lent = nullptr) : db_(db), stmt_(stmt), lent_(lent) {}
    void note(int rc);

    sqlite3* db_;
    sqlite3_stmt* stmt_;
    // Set while the statement is lent out of a cache, which keeps it: the
    // statement is then reset and handed back instead of finalized.
    bool* lent_ = nullptr;
    int bind_rc_ = 0;
};

// The statements a connection runs again and again, prepared on first use
// and kept until the cache goes (before the connection closes). Parsing and
// planning SQL costs more than running most of the journal's statements.
// The engine prepares a kept statement again by itself when the schema
// changes. Owns nothing but its statements.
class StatementCache {
public:
    explicit StatementCache(sqlite3* db);
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;
    ~StatementCache();  // finalizes every kept statement; none may be lent out

    sqlite3* db() const { return db_; }

    // The kept statement for `sql`, ready for new bindings. A statement that
    // is lent out already (a query still being read while the same text runs
    // again) or one past the cache's size is prepared for this use alone.
    Result<Statement> prepare(std::string_view sql);

private:
    struct Entry;
    struct Entries;

    sqlite3* db_;
    std::unique_ptr<Entries> entries_;
};

// Binds each value in order (from parameter 1) and runs `sql`, prepared
// through `source` (a connection: prepared for this call alone; a cache:
// kept); the rows it changed.
template <class Source, class... Values>
Result<std::int64_t> execute(Source& source, std::string_view sql, const Values&... values) {
    auto stmt = [&] {
        if constexpr (std::is_same_v<Source, StatementCache>) {
            return source.prepare(sql);
        } else {
            return Statement::prepare(source, sql);
        }
    }();
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    int index = 0;
    (stmt->bind(++index, values), ...);
    return stmt->run();
}

// A write group: `body` runs in one transaction that takes the write lock
// at its start (waiting within the connection's busy time-out), or in the
// transaction already open. What the body wrote is committed whether it
// succeeds or stops at an error part-way, as when every statement committed
// on its own, except where the engine itself has rolled the transaction back
// (a full disk, an I/O error). The body's error comes first; then that of
// the commit.
Result<void> begin_write_group(sqlite3* db, bool& opened);
Result<void> end_write_group(sqlite3* db, bool opened);

template <class Body>
auto in_write_group(sqlite3* db, Body&& body) -> decltype(body()) {
    bool opened = false;
    if (auto begun = begin_write_group(db, opened); !begun) return std::unexpected(std::move(begun.error()));
    auto result = body();
    auto ended = end_write_group(db, opened);
    if (!result) return result;
    if (!ended) return std::unexpected(std::move(ended.error()));
    return result;
}

}  // namespace corvane::inbox::sql
