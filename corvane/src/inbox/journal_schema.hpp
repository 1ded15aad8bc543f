// The journal's schema: the batch of idempotent statements that every open
// runs, and the column migrations that bring a database made by an older
// build up to date.
//
// Internal to the journal's source files and tests. Constant data.
#pragma once

#include <span>
#include <string_view>

namespace corvane::inbox::schema {

// Every table, index, the full-text table and its triggers, created only
// when absent, and the copy of legacy vectors; one multi-statement text.
extern const char* const kBatch;

// "ALTER TABLE … ADD COLUMN …" statements in the order they run. Each fails
// harmlessly on a database that has the column already.
std::span<const std::string_view> column_migrations();

}  // namespace corvane::inbox::schema
