// Local memory: the word tokens, 64-value hashed vectors, vector blobs and
// full-text queries with which the journal searches its memory items, and
// the workspace rules that confine a search or an import.
//
// Retrieval is local: no model, no network. The hashed vectors are the only
// vector index; semantic embeddings are not part of this build, and every
// request for them is refused with `kSemanticMemoryUnavailable`.
//
// Pure functions apart from the file-system lookups of the workspace rules
// and the pairing read of `resolve_memory_workspace`; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::inbox {

inline constexpr std::string_view kSemanticMemoryUnavailable =
    "semantic memory is not available in this Corvane CLI build; use the default local SQLite/FTS/vector memory or "
    "install a semantic-enabled build";
inline constexpr std::string_view kSemanticEmbeddingsDisabled = "semantic embeddings feature is not enabled";

inline constexpr std::string_view kLocalVectorProvider = "corvane-local";
inline constexpr std::string_view kLocalVectorModel = "hashing-v1";
inline constexpr std::size_t kLocalVectorDimensions = 64;
// What a semantic build would store its vectors under; only counted here.
inline constexpr std::string_view kSemanticVectorProvider = "fastembed";

struct MemoryVector {
    std::string provider;
    std::string model;
    std::size_t dimensions = 0;
    std::vector<float> values;

    // The local hashing vector of `text`: unit length, or all zeros when the
    // text has no token (or its signed weights cancel).
    static MemoryVector hash(std::string_view text);
};

// One hit of the whole-item search.
struct MemorySearchResult {
    std::string source;
    std::string role;
    std::string title;
    std::string body;
    std::string updated_at;

    friend bool operator==(const MemorySearchResult&, const MemorySearchResult&) = default;
};

struct MemoryStats {
    std::uint64_t total_items = 0;
    std::uint64_t codex_items = 0;
    std::uint64_t vector_items = 0;
    std::uint64_t semantic_items = 0;
};

// Lower-cased ASCII words of at least two bytes (letters, digits, "-", "_"),
// in order, followed by one "first second" pair per two neighbouring words.
std::vector<std::string> memory_tokens(std::string_view text);

// Little-endian IEEE single-precision values back to back.
std::string f32_vector_to_blob(std::span<const float> values);
// Nothing for an empty blob or a length that is not a multiple of 4.
std::optional<std::vector<float>> blob_to_f32_vector(std::string_view blob);

// 1 − cosine similarity (0…2); 1 when either side is (near) zero or the
// lengths differ.
float memory_vector_distance(std::span<const float> query, std::span<const float> stored);

// The first eight pieces of at least two bytes (letters, digits, "-", ".",
// "_"), each quoted, joined by " OR "; empty without any.
std::string fts_query(std::string_view text);

// Whether `candidate` is `workspace` or lies inside it (whole path
// components), after "~" expansion and symbolic-link resolution where the
// paths exist. False when "~" cannot be expanded.
bool is_workspace_match(std::string_view candidate, std::string_view workspace);

// The canonical form of `workspace` (as given when it cannot be resolved);
// without one, the paired workspace's path, or nothing when no pairing can
// be read. Never fails.
std::optional<std::string> resolve_memory_workspace(std::optional<std::string_view> workspace);

}  // namespace corvane::inbox
