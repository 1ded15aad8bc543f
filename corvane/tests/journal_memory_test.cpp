/*
 * Checks how a memory query is answered from two sources, full-text hits first and then the
 * nearest stored vectors. The tests insert items with raw SQL and let the journal's backfill
 * compute the vectors, so the backfill has to run after the inserts and before a search that
 * relies on vectors. Results are compared as exact lists, because order, repeated bodies and the
 * limit are what is being tested. The last tests read the stored vector row itself and the
 * counters over items and vectors.
 */
#include <filesystem>

#include "corvane/inbox/digests.hpp"
#include "corvane/inbox/job_records.hpp"
#include "corvane/inbox/memory.hpp"
#include "journal_fixture.hpp"

namespace corvane::inbox {
namespace {

class MemorySearch : public testing::JournalTest {
protected:
    // An item with title "x" (no token, no query word), its vector written
    // by the backfill.
    void item(int id, const std::string& body, const std::string& hint = "/ws/repo",
              const std::string& updated = "2026-01-01T00:00:00Z", const std::string& source = "codex") {
        // The text "NULL" stands for a missing hint and goes in unquoted, as SQL NULL. The values
        // are pasted into the statement as they are, so a body or hint with a single quote would
        // break it.
        std::string hint_sql = hint == "NULL" ? "NULL" : "'" + hint + "'";
        exec("INSERT INTO memory_items (id, source, source_id, source_path_hash, workspace_hint, role, title, body, "
             "body_sha256, created_at, updated_at) VALUES (" +
             std::to_string(id) + ", '" + source + "', 's:" + std::to_string(id) + "', 'h', " + hint_sql +
             ", 'assistant', 'x', '" + body + "', 'd" + std::to_string(id) + "', '" + updated + "', '" + updated +
             "')");
    }
    std::vector<std::string> bodies(const std::vector<MemorySearchResult>& results) {
        std::vector<std::string> out;
        for (const auto& r : results) out.push_back(r.body);
        return out;
    }
    std::vector<std::string> search(const std::string& query, std::size_t limit,
                                    std::optional<std::string_view> workspace = std::nullopt) {
        auto results = journal().search_memory(query, limit, false, workspace);
        // The error is read only when the check fails, as the streamed message is not evaluated on
        // success. A failed search then yields an empty list, so the caller's comparison still
        // runs.
        EXPECT_TRUE(results) << results.error().message();
        return bodies(results.value_or(std::vector<MemorySearchResult>{}));
    }

    void corpus() {
        item(1, "release notes for the app");
        item(2, "release notes for the app");  // same body, another item
        item(3, "v2");
        item(4, "v2 shipped with gardening");
        item(5, "gardening tips");
        item(6, "release elsewhere", "/other/place");
        item(7, "release without a hint", "NULL");
        item(8, "release with a blank hint", "  ");
        ASSERT_EQ(journal().backfill_local_embeddings().value(), 8u);
    }
};

TEST_F(MemorySearch, FullTextHitsFirstThenNearestVectorsWithNewBodies) {
    corpus();
    // "v2.0" stays one quoted string for the full-text engine (no item has
    // it) but gives the token "v2" to the vectors.
    EXPECT_EQ(search("v2.0 release", 8, "/ws/repo"),
              (std::vector<std::string>{"release notes for the app", "release notes for the app", "v2",
                                        "v2 shipped with gardening", "gardening tips"}));
    auto all = search("v2.0 release", 50);
    // This has to stop the test: with fewer than five results, begin() + 5 below would point past
    // the end. The five hits are items 1, 2, 6, 7 and 8; a workspace drops the last three, whose
    // hints are another path, NULL and blank.
    ASSERT_EQ(all.size(), 8u) << "without a workspace five full-text hits, then the three other bodies";
    EXPECT_EQ(std::vector<std::string>(all.begin() + 5, all.end()),
              (std::vector<std::string>{"v2", "v2 shipped with gardening", "gardening tips"}));
}

TEST_F(MemorySearch, LimitStopsTheFullTextStepAndSkipsVectors) {
    corpus();
    // Items 1 and 2 fill the limit of 2 from full text alone. With a limit of 3 the same two hits
    // leave one place, which goes to the nearest new body, "v2".
    EXPECT_EQ(search("release", 2, "/ws/repo"),
              (std::vector<std::string>{"release notes for the app", "release notes for the app"}));
    EXPECT_EQ(search("v2.0 release", 3, "/ws/repo"),
              (std::vector<std::string>{"release notes for the app", "release notes for the app", "v2"}));
}

TEST_F(MemorySearch, QueriesWithoutWordsReadVectorsInStoredOrder) {
    corpus();
    EXPECT_EQ(search("a ?", 3, "/ws/repo"),
              (std::vector<std::string>{"release notes for the app", "v2", "v2 shipped with gardening"}))
        << "every distance is 1; the first of two equal bodies stands for both";
    EXPECT_TRUE(search("   ", 3).empty()) << "a blank query reads nothing";
}

TEST_F(MemorySearch, ResultsCarryTheItemFields) {
    item(1, "deploy checklist", "/ws/repo", "2026-02-03T04:05:06Z");
    ASSERT_TRUE(journal().backfill_local_embeddings());
    auto results = journal().search_memory("deploy", 8, false, std::nullopt).value();
    // The item matches by text and also has a vector, yet it comes back once, because the vector
    // step adds only bodies not listed so far.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0], (MemorySearchResult{"codex", "assistant", "x", "deploy checklist", "2026-02-03T04:05:06Z"}));
}

TEST_F(MemorySearch, MessageSearchNeedsAWorkspaceAndLooksAtLimitVectors) {
    corpus();
    auto messages = journal().search_memory_messages("v2.0 release", "/ws/repo", 4, false).value();
    std::vector<PromptContextMessage> expected{{"assistant", "release notes for the app"},
                                               {"assistant", "release notes for the app"},
                                               {"assistant", "v2"}};
    // Four vector candidates: the two release notes (seen), "v2" and
    // "v2 shipped …"; the fourth place is taken by the second.
    expected.push_back({"assistant", "v2 shipped with gardening"});
    EXPECT_EQ(messages, expected);
    EXPECT_TRUE(journal().search_memory_messages("release", "  ", 4, false).value().empty());

    // No item contains "zzz" or "v2.0", so both places are filled from vectors. Only the first is
    // compared; for the second it is enough that it exists.
    auto few = journal().search_memory_messages("v2.0 zzz", "/ws/repo", 2, false).value();
    ASSERT_EQ(few.size(), 2u);
    EXPECT_EQ(few[0], (PromptContextMessage{"assistant", "v2"})) << "no full-text hit: the nearest vector first";
}

TEST_F(MemorySearch, MessageSearchPresentsFullTextHitsNewestFirst) {
    // The older item goes in first, so insertion order would give "deploy old". With a limit of 1
    // the single place shows which hit is put first.
    item(1, "deploy old", "/ws/repo", "2026-01-01T00:00:00Z");
    item(2, "deploy new", "/ws/repo", "2026-03-01T00:00:00Z");
    ASSERT_TRUE(journal().backfill_local_embeddings());
    auto messages = journal().search_memory_messages("deploy", "/ws/repo", 1, false).value();
    EXPECT_EQ(messages, (std::vector<PromptContextMessage>{{"assistant", "deploy new"}}));
}

TEST_F(MemorySearch, UndecodableBlobsAreSkipped) {
    item(1, "alpha one");
    item(2, "beta two");
    ASSERT_TRUE(journal().backfill_local_embeddings());
    // A vector is 64 floats of 4 bytes, 256 bytes in all, so 255 bytes end inside the last float.
    // "gamma" is in neither body, which leaves the vectors as the one source: item 1 drops out
    // without failing the search.
    exec("UPDATE memory_embedding_vectors SET vector_blob = substr(vector_blob, 1, 255) WHERE memory_item_id = 1");
    EXPECT_EQ(search("gamma", 8), (std::vector<std::string>{"beta two"}));
}

TEST_F(MemorySearch, BackfillWritesOnlyMissingVectors) {
    item(1, "alpha one");
    EXPECT_EQ(journal().backfill_local_embeddings().value(), 1u);
    EXPECT_EQ(journal().backfill_local_embeddings().value(), 0u);
    // The hashed text is the title, a newline and the body, so a change to that layout makes this
    // comparison fail.
    auto expected = f32_vector_to_blob(MemoryVector::hash("x\nalpha one").values);
    std::string hex;
    // Matches SQLite's hex(), which writes capitals: byte 0xBF becomes "BF" through digits[11] and
    // digits[15]. The unsigned type keeps both indexes within 0 to 15.
    for (unsigned char c : expected) {
        static constexpr char digits[] = "0123456789ABCDEF";
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    EXPECT_EQ(value("SELECT provider, model, dimensions, hex(vector_blob), vector_sha256 FROM "
                    "memory_embedding_vectors"),
              "corvane-local|hashing-v1|64|" + hex + "|" + sha256_hex(expected));
}

TEST_F(MemorySearch, StatsAndTheSemanticPath) {
    EXPECT_EQ(journal().backfill_semantic_embeddings().value(), 0u) << "an empty memory needs nothing";
    item(1, "alpha", "/ws/repo", "2026-01-01T00:00:00Z", "codex");
    item(2, "beta", "/ws/repo", "2026-01-01T00:00:00Z", "notes");
    ASSERT_TRUE(journal().backfill_local_embeddings());
    // With items present the call reports the missing feature, while the empty memory above gave 0
    // and no error.
    auto semantic = journal().backfill_semantic_embeddings();
    ASSERT_FALSE(semantic);
    EXPECT_EQ(semantic.error().message(), "semantic embeddings feature is not enabled");
    auto stats = journal().memory_stats().value();
    EXPECT_EQ(stats.total_items, 2u);
    EXPECT_EQ(stats.codex_items, 1u);
    EXPECT_EQ(stats.vector_items, 2u);
    EXPECT_EQ(stats.semantic_items, 0u);
    EXPECT_EQ(journal().semantic_embedding_count().value(), 0u);
}

}  // namespace
}  // namespace corvane::inbox
