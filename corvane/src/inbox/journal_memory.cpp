// Memory search over the journal's memory items: full-text hits first, then
// the nearest hashed vectors; the vector backfills and the counts.
#include <algorithm>
#include <unordered_set>

#include <sqlite3.h>

#include "corvane/inbox/digests.hpp"
#include "corvane/inbox/job_records.hpp"
#include "corvane/inbox/journal.hpp"
#include "corvane/inbox/memory.hpp"
#include "corvane/inbox/time_labels.hpp"
#include "corvane/output/console.hpp"
#include "inbox/text_helpers.hpp"
#include "journal_sql.hpp"
#include "journal_vectors.hpp"
#include "zenk/text/whitespace.hpp"

namespace corvane::inbox {

namespace {

// An item without a hint, or with a blank one, never matches, so a workspace filter drops items
// that carry no workspace at all. The presence test has to come first because the later tests
// dereference the optional.
bool hint_matches(const std::optional<std::string>& hint, std::string_view workspace) {
    return hint && !is_blank(*hint) && is_workspace_match(*hint, workspace);
}

// Columns 0 to 4 stand in the same order as in the full-text select of search_memory, so one row
// maker serves both statements. Column 5 is the hint and column 6 the vector; nearest() reads both
// by these numbers, so a reordering must be carried through to it and to the makers.
constexpr const char* kVectorRows = R"sql(
    SELECT m.source, m.role, m.title, m.body, m.updated_at, m.workspace_hint, e.vector_blob
    FROM memory_items m JOIN memory_embedding_vectors e ON e.memory_item_id = m.id
    WHERE e.provider = ?1 AND e.model = ?2 AND e.dimensions = ?3)sql";

// Every stored vector of the query's kind that passes `keep`, with its
// distance, nearest first; equal distances keep the statement's order.
template <class Row, class Keep, class Make>
Result<std::vector<std::pair<float, Row>>> nearest(sqlite3* db, const MemoryVector& query, Keep keep, Make make) {
    auto stmt = sql::Statement::prepare(db, kVectorRows);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    stmt->bind(1, query.provider).bind(2, query.model).bind(3, static_cast<std::int64_t>(query.dimensions));
    std::vector<std::pair<float, Row>> candidates;
    for (;;) {
        auto row = stmt->step();
        if (!row) return std::unexpected(std::move(row.error()));
        if (!*row) break;
        // The hint is tested before the blob is decoded, so rows of other workspaces cost no
        // distance computation.
        if (!keep(stmt->optional_text(5))) continue;
        auto values = blob_to_f32_vector(stmt->blob(6));
        // A blob that does not decode drops only its own row; the search goes on with the others.
        if (!values) continue;
        candidates.emplace_back(memory_vector_distance(query.values, *values), make(*stmt));
    }
    // The comparison looks at the distance alone, as the row types need no ordering of their own.
    // Distances 0.4, 0.2, 0.4 come out as the second, first and third row.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return candidates;
}

// Runs a statement whose first column is a number. The optional parameter goes to ?1, and a
// statement that yields no row counts as 0, while prepare and step errors reach the caller.
Result<std::uint64_t> count(sqlite3* db, std::string_view sql_text, std::optional<std::string_view> param = {}) {
    auto stmt = sql::Statement::prepare(db, sql_text);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    if (param) stmt->bind(1, *param);
    auto row = stmt->step();
    if (!row) return std::unexpected(std::move(row.error()));
    return static_cast<std::uint64_t>(*row ? stmt->integer(0) : 0);
}

}  // namespace

// The result is the hashed vector whatever the flag says. Asking for semantic search only adds a
// console notice, and only when semantic vectors are stored; a failing count is ignored, so it
// cannot stop a search.
MemoryVector ChatJournal::query_memory_vector(std::string_view query, bool semantic) {
    if (semantic) {
        auto semantic_count = semantic_embedding_count();
        if (semantic_count && *semantic_count > 0) {
            output::print("Memory   : semantic query fallback: " + std::string(kSemanticEmbeddingsDisabled) + "\n");
        }
    }
    return MemoryVector::hash(query);
}

Result<std::vector<MemorySearchResult>> ChatJournal::search_memory(std::string_view query, std::size_t limit,
                                                                   bool semantic,
                                                                   std::optional<std::string_view> workspace) {
    std::vector<MemorySearchResult> results;
    // Without a workspace every item passes, including those with no hint. search_memory_messages
    // is stricter and keeps nothing when its workspace is blank.
    auto keep = [&](const std::optional<std::string>& hint) { return !workspace || hint_matches(hint, *workspace); };
    auto make = [](const sql::Statement& s) {
        return MemorySearchResult{s.text(0), s.text(1), s.text(2), s.text(3), s.text(4)};
    };

    std::string q = fts_query(query);
    if (!q.empty()) {
        // Rows are filtered by hint after SQL has applied its LIMIT, so more are fetched than
        // wanted. The division guards the multiplication against overflow. With the clamp, a limit
        // of 3 gives 18 and fetches 24, 10 fetches 60, and 30 gives 180 and fetches 120.
        std::size_t fetch = limit > SIZE_MAX / 6 ? SIZE_MAX : 6 * limit;
        fetch = std::clamp<std::size_t>(fetch, 24, 120);
        auto stmt = statements_->prepare(R"sql(
            SELECT m.source, m.role, m.title, m.body, m.updated_at, m.workspace_hint
            FROM memory_items m JOIN memory_items_fts fts ON fts.rowid = m.id
            WHERE memory_items_fts MATCH ?1 ORDER BY rank LIMIT ?2)sql");
        if (!stmt) return std::unexpected(std::move(stmt.error()));
        stmt->bind(1, q).bind(2, static_cast<std::int64_t>(fetch));
        while (results.size() < limit) {
            auto row = stmt->step();
            if (!row) return std::unexpected(std::move(row.error()));
            if (!*row) break;
            if (keep(stmt->optional_text(5))) results.push_back(make(*stmt));
        }
    }
    // Vectors only fill the places that full text left open. A limit of 0 also ends here, with an
    // empty list, and a blank query is never hashed.
    if (results.size() >= limit || is_blank(query)) return results;

    // Bodies are compared by digest, so two items with the same body but different titles count as
    // one. The set starts with the full-text hits, which keeps the vector stage from repeating
    // them; the hits are not checked against each other.
    std::unordered_set<std::string> seen;
    for (const auto& r : results) seen.insert(sha256_hex(r.body));
    MemoryVector v = query_memory_vector(query, semantic);
    auto candidates = nearest<MemorySearchResult>(db_, v, keep, make);
    if (!candidates) return std::unexpected(std::move(candidates.error()));
    for (auto& [distance, result] : *candidates) {
        if (results.size() >= limit) break;
        // insert reports false in second when the digest is already there, so this one call both
        // tests and records the body. A skipped row takes up no place, and the next nearest gets
        // its chance.
        if (!seen.insert(sha256_hex(result.body)).second) continue;
        results.push_back(std::move(result));
    }
    return results;
}

Result<std::vector<PromptContextMessage>> ChatJournal::search_memory_messages(std::string_view query,
                                                                              std::string_view workspace,
                                                                              std::size_t limit, bool semantic) {
    std::vector<PromptContextMessage> results;
    auto keep = [&](const std::optional<std::string>& hint) {
        return !is_blank(workspace) && hint_matches(hint, workspace);
    };

    std::string q = fts_query(query);
    if (!q.empty()) {
        // The fetch has a floor of 24 but, unlike in search_memory, no ceiling of 120: a limit of
        // 2 fetches 24 and a limit of 6 fetches 36. The inner select picks rows by rank, the outer
        // one orders them by update time, so the latest of the best-ranked rows are taken first.
        std::size_t fetch = std::max<std::size_t>(limit > SIZE_MAX / 6 ? SIZE_MAX : 6 * limit, 24);
        auto stmt = statements_->prepare(R"sql(
            SELECT role, body, workspace_hint FROM memory_items
            WHERE id IN (SELECT rowid FROM memory_items_fts WHERE memory_items_fts MATCH ?1 ORDER BY rank LIMIT ?2)
            ORDER BY updated_at DESC)sql");
        if (!stmt) return std::unexpected(std::move(stmt.error()));
        // The bound keeps the cast from turning a huge count negative, which SQLite would read as
        // no limit.
        stmt->bind(1, q).bind(2, static_cast<std::int64_t>(std::min<std::size_t>(fetch, INT64_MAX)));
        while (results.size() < limit) {
            auto row = stmt->step();
            if (!row) return std::unexpected(std::move(row.error()));
            if (!*row) break;
            if (keep(stmt->optional_text(2))) results.push_back(PromptContextMessage{stmt->text(0), stmt->text(1)});
        }
    }
    if (results.size() >= limit || is_blank(query)) return results;

    std::unordered_set<std::string> seen;
    for (const auto& m : results) seen.insert(sha256_hex(m.text));
    MemoryVector v = query_memory_vector(query, semantic);
    // The vector statement reads role and body in the first two of the
    // shared columns' places: source and role come first there.
    auto candidates = nearest<PromptContextMessage>(
        db_, v, keep, [](const sql::Statement& s) { return PromptContextMessage{s.text(1), s.text(3)}; });
    if (!candidates) return std::unexpected(std::move(candidates.error()));
    // Only the nearest rows up to the limit are considered, and duplicates are dropped afterwards,
    // so the list may end up shorter than the limit.
    if (candidates->size() > limit) candidates->resize(limit);
    for (auto& [distance, message] : *candidates) {
        if (results.size() >= limit) break;
        if (!seen.insert(sha256_hex(message.text)).second) continue;
        results.push_back(std::move(message));
    }
    return results;
}

Result<std::size_t> ChatJournal::backfill_local_embeddings() {
    auto begun = sql::execute(*statements_, "BEGIN DEFERRED");
    if (!begun) return std::unexpected(std::move(begun.error()));
    // The work sits in a lambda so that each early return inside it passes the single rollback
    // check below.
    auto work = [&]() -> Result<std::size_t> {
        struct Missing {
            std::int64_t id;
            std::string text;
        };
        // The missing items are collected in full first, and the inner block ends the reading
        // statement's scope before the inserts change the table it joins.
        std::vector<Missing> missing;
        {
            // Provider and model are tested in the join condition, so an item with no such vector
            // still yields a row with nulls, which the WHERE then selects. Moved into the WHERE,
            // those tests would discard exactly these items.
            auto stmt = statements_->prepare(R"sql(
                SELECT m.id, m.title, m.body FROM memory_items m
                LEFT JOIN memory_embedding_vectors e
                  ON e.memory_item_id = m.id AND e.provider = ?1 AND e.model = ?2
                WHERE e.memory_item_id IS NULL)sql");
            if (!stmt) return std::unexpected(std::move(stmt.error()));
            stmt->bind(1, kLocalVectorProvider).bind(2, kLocalVectorModel);
            for (;;) {
                auto row = stmt->step();
                if (!row) return std::unexpected(std::move(row.error()));
                if (!*row) break;
                missing.push_back(Missing{stmt->integer(0), stmt->text(1) + "\n" + stmt->text(2)});
            }
        }
        // One time is taken for the whole batch, so all vectors written in this run carry the same
        // stamp.
        auto now = now_iso();
        if (!now) return std::unexpected(std::move(now.error()));
        auto insert = statements_->prepare(kStoreItemVector);
        if (!insert) return std::unexpected(std::move(insert.error()));
        std::size_t written = 0;
        for (const Missing& item : missing) {
            auto stored = store_item_vector(*insert, item.id, item.text, *now);
            if (!stored) return std::unexpected(std::move(stored.error()));
            ++written;
        }
        auto committed = sql::execute(*statements_, "COMMIT");
        if (!committed) return std::unexpected(std::move(committed.error()));
        return written;
    };
    auto written = work();
    // SQLite may already have rolled back by itself after some errors; autocommit is 0 only while
    // a transaction is still open. The rollback's own result is dropped so that the caller gets
    // the first error.
    if (!written && sqlite3_get_autocommit(db_) == 0) (void)sql::execute(*statements_, "ROLLBACK");
    return written;
}

// Writes nothing. It reports 0 when each item already has a vector of the semantic provider,
// whatever the model, and otherwise fails with the disabled message. A single step is enough to
// tell the two cases apart.
Result<std::size_t> ChatJournal::backfill_semantic_embeddings() {
    auto stmt = statements_->prepare(R"sql(
        SELECT m.id, m.title, m.body FROM memory_items m
        LEFT JOIN memory_embedding_vectors e ON e.memory_item_id = m.id AND e.provider = ?1
        WHERE e.memory_item_id IS NULL ORDER BY m.updated_at DESC LIMIT 512)sql");
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    stmt->bind(1, kSemanticVectorProvider);
    auto row = stmt->step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::size_t{0};
    return fail(std::string(kSemanticEmbeddingsDisabled));
}

Result<std::uint64_t> ChatJournal::semantic_embedding_count() {
    return count(db_, "SELECT COUNT(*) FROM memory_embedding_vectors WHERE provider = ?1", kSemanticVectorProvider);
}

Result<MemoryStats> ChatJournal::memory_stats() {
    MemoryStats stats;
    auto total = count(db_, "SELECT COUNT(*) FROM memory_items");
    if (!total) return std::unexpected(std::move(total.error()));
    stats.total_items = *total;
    auto codex = count(db_, "SELECT COUNT(*) FROM memory_items WHERE source = 'codex'");
    if (!codex) return std::unexpected(std::move(codex.error()));
    stats.codex_items = *codex;
    // A failure in either vector count shows as 0, while a failure in the item counts above fails
    // the whole call.
    stats.vector_items = count(db_, "SELECT COUNT(*) FROM memory_embedding_vectors "
                                    "WHERE provider = 'corvane-local' AND model = 'hashing-v1'")
                             .value_or(0);
    stats.semantic_items = semantic_embedding_count().value_or(0);
    return stats;
}

}  // namespace corvane::inbox
