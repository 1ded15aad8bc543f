/*
 * Builds local text vectors without a model, converts them to and from bytes, compares them, and
 * prepares search queries and workspace paths. Text is split into lowercase tokens, each token is
 * hashed to a slot and a sign, and the sum is scaled to length one. Because the hash is fixed,
 * equal texts give equal vectors, and texts that share tokens tend to come out closer. Changing
 * the tokens, weights or slots makes stored vectors incomparable with new ones.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include <openssl/sha.h>

#include "corvane/inbox/config.hpp"
#include "corvane/inbox/memory.hpp"
#include "zenk/text/lowercase.hpp"

namespace corvane::inbox {

namespace {

using zenk::text::ascii_lower;

bool is_ascii_alnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Splits at every byte that `keep` rejects. Every byte of a multi-byte
// character is rejected, so non-ASCII characters separate pieces.
template <class Keep>
std::vector<std::string_view> pieces(std::string_view text, Keep keep) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    // Runs one step past the end so that a piece reaching the last byte is also pushed. The length
    // test comes first and guards the read.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && keep(static_cast<unsigned char>(text[i]))) continue;
        if (i > start) out.push_back(text.substr(start, i - start));
        start = i + 1;
    }
    return out;
}

// Resolving fails for a path that does not exist; the path is then kept as given, so it can still
// be compared by its text.
std::filesystem::path canonical_or_as_given(const std::filesystem::path& path) {
    std::error_code ec;
    auto resolved = std::filesystem::canonical(path, ec);
    return ec ? path : resolved;
}

}  // namespace

// Gives the words, then pairs of neighbours: "Fix the build" yields fix, the, build, "fix the",
// "the build". One-letter words are dropped before pairing, so "plan a trip" yields the pair "plan
// trip".
std::vector<std::string> memory_tokens(std::string_view text) {
    std::vector<std::string> words;
    for (std::string_view piece : pieces(text, [](unsigned char c) { return is_ascii_alnum(c) || c == '-' || c == '_'; })) {
        if (piece.size() >= 2) words.push_back(ascii_lower(piece));
    }
    if (words.empty()) return words;
    std::vector<std::string> tokens = words;
    // n words give n - 1 pairs. The early return above matters, as the unsigned sum would wrap for
    // zero words.
    tokens.reserve(2 * words.size() - 1);
    for (std::size_t i = 0; i + 1 < words.size(); ++i) tokens.push_back(words[i] + " " + words[i + 1]);
    return tokens;
}

MemoryVector MemoryVector::hash(std::string_view text) {
    std::vector<float> values(kLocalVectorDimensions, 0.0f);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    for (const std::string& token : memory_tokens(text)) {
        SHA256(reinterpret_cast<const unsigned char*>(token.data()), token.size(), digest);
        // The low six bits give a slot from 0 to 63, so kLocalVectorDimensions must be at least
        // 64.
        std::size_t bucket = digest[0] & 63;
        // Longer tokens count for more, up to 16 bytes: "build" weighs 1 + 5/16 = 1.3125, and 16
        // bytes or more weigh 2.
        float weight = 1.0f + static_cast<float>(std::min<std::size_t>(token.size(), 16)) / 16.0f;
        // A sign taken from another hash byte lets tokens that share a slot partly cancel instead
        // of piling up.
        if (digest[1] & 1) {
            values[bucket] -= weight;
        } else {
            values[bucket] += weight;
        }
    }
    float sum = 0.0f;
    for (float v : values) sum += v * v;
    // Text without tokens leaves all zeros; the test avoids dividing by zero and keeps that vector
    // as it is.
    if (sum > 0.0f) {
        float norm = std::sqrt(sum);
        for (float& v : values) v /= norm;
    }
    return MemoryVector{std::string(kLocalVectorProvider), std::string(kLocalVectorModel), kLocalVectorDimensions,
                        std::move(values)};
}

std::string f32_vector_to_blob(std::span<const float> values) {
    std::string blob;
    blob.resize(values.size() * 4);
    for (std::size_t i = 0; i < values.size(); ++i) {
        auto bits = std::bit_cast<std::uint32_t>(values[i]);
        // Writes the low byte first whatever the machine's byte order, so 1.0, bits 3F800000, is
        // stored as 00 00 80 3F. blob_to_f32_vector reads the same order.
        for (int b = 0; b < 4; ++b) blob[4 * i + b] = static_cast<char>((bits >> (8 * b)) & 0xFF);
    }
    return blob;
}

std::optional<std::vector<float>> blob_to_f32_vector(std::string_view blob) {
    if (blob.empty() || blob.size() % 4 != 0) return std::nullopt;
    std::vector<float> values(blob.size() / 4);
    for (std::size_t i = 0; i < values.size(); ++i) {
        std::uint32_t bits = 0;
        // The cast to unsigned char stops a byte of 0x80 or more from being sign-extended and
        // setting the higher bits.
        for (int b = 0; b < 4; ++b) bits |= std::uint32_t(static_cast<unsigned char>(blob[4 * i + b])) << (8 * b);
        values[i] = std::bit_cast<float>(bits);
    }
    return values;
}

float memory_vector_distance(std::span<const float> a, std::span<const float> b) {
    // Vectors that cannot be compared get 1, the same distance as unrelated ones. A near-zero
    // length below is handled alike, which covers text without tokens.
    if (a.empty() || a.size() != b.size()) return 1.0f;
    float dot = 0.0f, na = 0.0f, nb = 0.0f;
    for (std::size_t i = 0; i < a.size(); ++i) {
        dot += a[i] * b[i];
        na += a[i] * a[i];
        nb += b[i] * b[i];
    }
    constexpr float eps = std::numeric_limits<float>::epsilon();
    if (na <= eps || nb <= eps) return 1.0f;
    float c = dot / (std::sqrt(na) * std::sqrt(nb));
    // Rounding can push the cosine slightly past 1; clamping keeps the distance between 0, same
    // direction, and 2, opposite.
    c = std::clamp(c, -1.0f, 1.0f);
    return 1.0f - c;
}

// Quotes up to eight pieces and joins them with OR, so one matching word is enough: "fix a
// build.cpp" gives "fix" OR "build.cpp". Without a usable piece the result is empty.
std::string fts_query(std::string_view text) {
    std::string query;
    std::size_t kept = 0;
    for (std::string_view piece :
         pieces(text, [](unsigned char c) { return is_ascii_alnum(c) || c == '-' || c == '.' || c == '_'; })) {
        if (piece.size() < 2) continue;
        if (kept == 8) break;
        if (kept++ > 0) query += " OR ";
        // The pieces hold no double quote, so quoting needs no escapes.
        query.append("\"").append(piece).append("\"");
    }
    return query;
}

// True when the candidate is the workspace or lies below it. Comparing whole components keeps
// /a/bc from matching /a/b, which a plain text prefix would allow.
bool is_workspace_match(std::string_view candidate, std::string_view workspace) {
    auto c = expanduser_if_needed(candidate);
    auto w = expanduser_if_needed(workspace);
    if (!c || !w) return false;
    auto cp = canonical_or_as_given(*c).lexically_normal();
    auto wp = canonical_or_as_given(*w).lexically_normal();
    auto ci = cp.begin();
    for (auto wi = wp.begin(); wi != wp.end(); ++wi) {
        // A trailing separator leaves an empty last component; it names the
        // same directory.
        if (wi->empty() && std::next(wi) == wp.end()) break;
        if (ci == cp.end() || *ci != *wi) return false;
        ++ci;
    }
    return true;
}

std::optional<std::string> resolve_memory_workspace(std::optional<std::string_view> workspace) {
    // A given path is resolved without reading the configuration, which serves just as the
    // fallback.
    if (workspace) return canonical_or_as_given(std::filesystem::path(*workspace)).string();
    auto config = read_config();
    if (!config) return std::nullopt;
    return canonical_or_as_given(std::filesystem::path(config->workspace_path)).string();
}

}  // namespace corvane::inbox
