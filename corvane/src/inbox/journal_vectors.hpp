// Storing a memory item's local hashed vector, as the memory backfill and
// the Codex import both do.
//
// Internal to the journal's source files; a statement belongs to one
// connection and thread, as journal_sql.hpp says.
#pragma once

#include <cstdint>
#include <string_view>

#include "corvane/error.hpp"
#include "journal_sql.hpp"

namespace corvane::inbox {

// The statement `store_item_vector` runs; prepare it once for a batch.
inline constexpr const char* kStoreItemVector = R"sql(
    INSERT OR REPLACE INTO memory_embedding_vectors
      (memory_item_id, provider, model, dimensions, vector_blob, vector_sha256, created_at)
    VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7))sql";

// Hashes `text` into a vector and stores it for memory item `item_id`,
// replacing the item's earlier one.
Result<void> store_item_vector(sql::Statement& statement, std::int64_t item_id, std::string_view text,
                               std::string_view created_at);

}  // namespace corvane::inbox
