// The journal's thin layer over SQLite: prepared statements whose every
// value is bound, and the engine's errors as corvane errors.
//
// Internal to the journal's source files. A Statement belongs to the
// connection it was prepared on and, like it, to one thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

class Statement {
public:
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
    Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    void note(int rc);

    sqlite3* db_;
    sqlite3_stmt* stmt_;
    int bind_rc_ = 0;
};

// Prepares, binds each value in order (from parameter 1) and runs `sql`;
// the rows it changed.
template <class... Values>
Result<std::int64_t> execute(sqlite3* db, std::string_view sql, const Values&... values) {
    auto stmt = Statement::prepare(db, sql);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    int index = 0;
    (stmt->bind(++index, values), ...);
    return stmt->run();
}

}  // namespace corvane::inbox::sql
