/*
 * Tests the parts of memory search. Text is split into tokens, which are hashed into a fixed-size
 * vector; vectors are compared by distance and turned into bytes and back. Separately, text
 * becomes a full-text query, and paths are compared to decide whether one lies within a workspace.
 */
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include <gtest/gtest.h>

#include "corvane/inbox/memory.hpp"
#include "scoped_env.hpp"

namespace corvane::inbox {
namespace {

using Tokens = std::vector<std::string>;

// Words are lowercased and those of one character dropped, so "v2.0" leaves "v2", and the
// non-ASCII letter in the fourth word acts as a separator. Pairs are formed after dropping: "foo a
// bar" yields "foo bar". Repeated words are kept.
TEST(MemoryTokens, WordsThenPairs) {
    struct Case {
        std::string text;
        Tokens tokens;
    };
    for (const Case& c : std::vector<Case>{
             {"A to-do: fix_db, v2.0 \u00dcBER Cache",
              {"to-do", "fix_db", "v2", "ber", "cache", "to-do fix_db", "fix_db v2", "v2 ber", "ber cache"}},
             {"foo a bar", {"foo", "bar", "foo bar"}},
             {"foo foo", {"foo", "foo", "foo foo"}},
             {"", {}},
             {"a ? b", {}},
         }) {
        EXPECT_EQ(memory_tokens(c.text), c.tokens) << c.text;
    }
}

// "Cache miss" has three tokens, the two words and their pair, and here they fill three different
// slots. Entries may be negative. The squares, about 0.264, 0.446 and 0.291, add up to 1, so the
// vector has unit length.
TEST(MemoryVectorHash, CacheMissExample) {
    MemoryVector v = MemoryVector::hash("Cache miss");
    EXPECT_EQ(v.provider, "corvane-local");
    EXPECT_EQ(v.model, "hashing-v1");
    EXPECT_EQ(v.dimensions, 64u);
    ASSERT_EQ(v.values.size(), 64u);
    EXPECT_NEAR(v.values[0], 0.5135f, 1e-4);
    EXPECT_NEAR(v.values[1], -0.6675f, 1e-4);
    EXPECT_NEAR(v.values[30], 0.5392f, 1e-4);
    float norm = 0;
    for (std::size_t i = 0; i < 64; ++i) {
        if (i != 0 && i != 1 && i != 30) {
            EXPECT_EQ(v.values[i], 0.0f) << i;
        }
        norm += v.values[i] * v.values[i];
    }
    EXPECT_NEAR(norm, 1.0f, 1e-5);
}

// Distance runs from 0 for the same direction to 2 for the opposite one. Input with no direction
// or with unequal lengths gets the middle value 1, so callers need no special case for it.
TEST(MemoryVectorHash, NoTokensGiveZerosAtDistanceOne) {
    MemoryVector empty = MemoryVector::hash("a ? b");
    EXPECT_EQ(empty.values, std::vector<float>(64, 0.0f));
    MemoryVector other = MemoryVector::hash("Cache miss");
    EXPECT_EQ(memory_vector_distance(empty.values, other.values), 1.0f);
    EXPECT_NEAR(memory_vector_distance(other.values, other.values), 0.0f, 1e-6);
    std::vector<float> opposite;
    for (float x : other.values) opposite.push_back(-x);
    EXPECT_NEAR(memory_vector_distance(other.values, opposite), 2.0f, 1e-6);
    EXPECT_EQ(memory_vector_distance(other.values, std::vector<float>(63, 0.5f)), 1.0f) << "length differs";
    EXPECT_EQ(memory_vector_distance({}, {}), 1.0f);
}

TEST(MemoryBlobs, LittleEndianRoundTrip) {
    // 1.0f has the bits 0x3f800000, stored lowest byte first. The explicit length 4 is needed
    // because the literal begins with zero bytes, where a plain C string would end.
    EXPECT_EQ(f32_vector_to_blob(std::vector<float>{1.0f}), std::string("\x00\x00\x80\x3f", 4));
    EXPECT_EQ(f32_vector_to_blob(std::vector<float>{}), "");
    std::vector<float> values = MemoryVector::hash("round trip text").values;
    std::string blob = f32_vector_to_blob(values);
    EXPECT_EQ(blob.size(), 256u);
    EXPECT_EQ(blob_to_f32_vector(blob), values);
    // A blob must be non-empty and a multiple of four bytes long: 255 is refused, while 252 gives
    // 63 values. An empty vector therefore does not survive the round trip.
    EXPECT_FALSE(blob_to_f32_vector(""));
    EXPECT_FALSE(blob_to_f32_vector(blob.substr(0, 255)));
    EXPECT_EQ(blob_to_f32_vector(blob.substr(0, 252))->size(), 63u);
}

// Unlike memory_tokens this keeps the letter case and leaves "v2.0" whole. At most eight terms are
// used, so "ii" and "jj" fall away, and text without a usable term gives an empty query.
TEST(FtsQuery, QuotedPiecesJoinedByOr) {
    EXPECT_EQ(fts_query("A to-do: fix_db, v2.0 \u00dcBER Cache"),
              R"("to-do" OR "fix_db" OR "v2.0" OR "BER" OR "Cache")");
    EXPECT_EQ(fts_query("aa bb cc dd ee ff gg hh ii jj"),
              R"("aa" OR "bb" OR "cc" OR "dd" OR "ee" OR "ff" OR "gg" OR "hh")");
    EXPECT_EQ(fts_query("a ? \"x\""), "");
    EXPECT_EQ(fts_query("say \"NEAR\" (x) OR y*"), R"("say" OR "NEAR" OR "OR")")
        << "operators and quotes of the query language never reach it unquoted";
}

class WorkspaceMatch : public ::testing::Test {
protected:
    // The process id keeps parallel runs apart. Tests within one process share the name, so
    // TearDown must remove the tree: creating the link throws if it already exists.
    void SetUp() override {
        root_ = std::filesystem::temp_directory_path() / ("corvane-ws-" + std::to_string(::getpid()));
        std::filesystem::create_directories(root_ / "a" / "b" / "sub");
        std::filesystem::create_directories(root_ / "a" / "bc");
        std::filesystem::create_directory_symlink(root_ / "a" / "b", root_ / "link");
    }
    void TearDown() override { std::filesystem::remove_all(root_); }
    std::string at(const std::string& rel) { return (root_ / rel).string(); }
    std::filesystem::path root_;
};

// "a/bc" starts with the same characters as "a/b" but is a different directory, so comparing plain
// prefixes would be wrong. The relation also has a direction: a parent does not match its child.
TEST_F(WorkspaceMatch, WholeComponentsAfterResolvingLinks) {
    EXPECT_TRUE(is_workspace_match(at("a/b"), at("a/b")));
    EXPECT_TRUE(is_workspace_match(at("a/b/sub"), at("a/b")));
    EXPECT_TRUE(is_workspace_match(at("a/b/sub"), at("a/b/")));
    EXPECT_FALSE(is_workspace_match(at("a/bc"), at("a/b")));
    EXPECT_FALSE(is_workspace_match(at("a"), at("a/b")));
    EXPECT_TRUE(is_workspace_match(at("link/sub"), at("a/b")));
    EXPECT_TRUE(is_workspace_match(at("a/b/gone/deeper"), at("a/b"))) << "a missing path is compared as written";
    EXPECT_FALSE(is_workspace_match("/nowhere/x", at("a/b")));
}

// The tilde is expanded in either argument. A path that does not exist comes back from
// resolve_memory_workspace unchanged.
TEST_F(WorkspaceMatch, TildeExpandsToHome) {
    corvane_test::ScopedEnv env;
    env.set("HOME", at("a"));
    EXPECT_TRUE(is_workspace_match("~/b/sub", at("a/b")));
    EXPECT_TRUE(is_workspace_match(at("a/b/sub"), "~/b"));
    EXPECT_EQ(resolve_memory_workspace(std::string_view(at("link"))), at("a/b"));
    EXPECT_EQ(resolve_memory_workspace(std::string_view("/nowhere/x")), "/nowhere/x");
}

}  // namespace
}  // namespace corvane::inbox
