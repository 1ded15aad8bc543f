/*
 * Turns a text into a hashed vector, packs it into bytes and runs the caller's prepared statement
 * with them, so one statement can serve a whole batch.
 */
#include "journal_vectors.hpp"

#include <string>

#include "corvane/inbox/digests.hpp"
#include "corvane/inbox/memory.hpp"

namespace corvane::inbox {

Result<void> store_item_vector(sql::Statement& statement, std::int64_t item_id, std::string_view text,
                               std::string_view created_at) {
    MemoryVector v = MemoryVector::hash(text);
    std::string blob = f32_vector_to_blob(v.values);
    // The statement may have run for an earlier item, so it is reset before new values are bound.
    statement.reset();
    // The numbers must match ?1 to ?7 in kStoreItemVector; the checksum covers the packed bytes,
    // not the text.
    statement.bind(1, item_id)
        .bind(2, v.provider)
        .bind(3, v.model)
        .bind(4, static_cast<std::int64_t>(v.dimensions))
        .bind_blob(5, blob)
        .bind(6, sha256_hex(blob))
        .bind(7, created_at);
    auto stored = statement.run();
    if (!stored) return std::unexpected(std::move(stored.error()));
    return {};
}

}  // namespace corvane::inbox
