// Local memory search over a large memory: imports N messages (default
// 100,000) from generated Codex session logs, then times
//   - the memory search whose full-text step fills the limit, against a bare
//     full-text MATCH query (same rows, same rank order and limit) on the
//     same database, printed as a ratio;
//   - the same with a workspace filter;
//   - a search that falls through to the vector step, which reads and
//     compares every stored vector.
// Figures are medians over several queries and rounds.
//
// Usage: memory_search_bench [items] (default 100000). Works in a fresh
// directory under TMPDIR (else /tmp) and removes it.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include <sqlite3.h>

#include "corvane/inbox/codex_import.hpp"
#include "corvane/inbox/journal.hpp"
#include "corvane/inbox/memory.hpp"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using corvane::inbox::ChatJournal;

// Caps each generated log, so the item count decides how many files the import has to scan.
constexpr int kMessagesPerFile = 1000;
// Each round runs all five queries, giving 75 samples for each of the three timed full-text
// searches.
constexpr int kRounds = 15;
// Bound as the LIMIT of the bare query and passed to every search_memory call, so both sides are
// asked for equally many rows.
constexpr std::size_t kLimit = 8;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Unwraps a result by moving its value out, or prints the error under the label in what and ends
// the process with status 1. Callers therefore need no error path of their own.
template <class T>
T must(corvane::Result<T> result, const char* what) {
    if (!result) {
        std::fprintf(stderr, "%s failed: %s\n", what, result.error().message().c_str());
        std::exit(1);
    }
    return std::move(*result);
}

// Sorts its own copy, so the caller's samples keep their order. The list must not be empty. An odd
// count gives the true middle (75 samples give index 37), an even count the upper of the two
// middle values.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Words with a Zipf-like spread, so queries hit a few hundred to a few
// thousand items as real logs do.
std::vector<std::string> vocabulary() {
    std::vector<std::string> words;
    const char* stems[] = {"build", "deploy", "test", "cache", "index", "parser", "socket", "thread", "merge", "token",
                           "schema", "query", "render", "buffer", "commit", "branch", "config", "daemon", "stream",
                           "vector"};
    // Stems cycle fastest and the number rises every 20 words: index 1 is deploy0, index 23 is
    // cache1, index 1549 is token77. A low number thus means an early index, which write_logs
    // turns into a high frequency.
    for (int i = 0; i < 2000; ++i) words.push_back(std::string(stems[i % 20]) + std::to_string(i / 20));
    return words;
}

void write_logs(const fs::path& sessions, const fs::path& repo, int items) {
    auto words = vocabulary();
    // The fixed seed makes repeated runs with the same item count draw the same words.
    std::mt19937 rng(42);
    std::vector<double> weights;
    // The weight falls with the index: deploy0 at index 1 gets 1/2, token77 at index 1549 gets
    // 1/1550.
    for (std::size_t i = 0; i < words.size(); ++i) weights.push_back(1.0 / double(i + 1));
    std::discrete_distribution<int> pick(weights.begin(), weights.end());
    // Rounds up so a partial last file is counted: 2500 items give 3 files, the last with 500
    // messages.
    int files = (items + kMessagesPerFile - 1) / kMessagesPerFile;
    int left = items;
    for (int f = 0; f < files; ++f) {
        std::ofstream out(sessions / ("rollout-" + std::to_string(f) + ".jsonl"));
        out << R"({"type":"session_meta","payload":{"id":"s)" << f << R"(","cwd":")" << repo.string() << "\"}}\n";
        for (int m = 0; m < kMessagesPerFile && left > 0; ++m, --left) {
            std::string body;
            for (int w = 0; w < 24; ++w) {
                if (w > 0) body += ' ';
                // Bodies hold only letters, digits and spaces, so they can go into the JSON string
                // below without escaping.
                body += words[pick(rng)];
            }
            out << R"({"type":"response_item","payload":{"role":")" << (m % 2 ? "assistant" : "user")
                << R"(","content":")" << body << "\"}}\n";
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    int items = argc > 1 ? std::atoi(argv[1]) : 100000;
    const char* tmp = std::getenv("TMPDIR");
    fs::path dir = fs::path(tmp && *tmp ? tmp : "/tmp") / ("corvane-memory-bench-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "codex" / "sessions");
    fs::create_directories(dir / "repo");
    ::setenv("CORVANE_HOME", (dir / "store").c_str(), 1);  // no pairing
    // Resolves symlinks once, so the logs, the import and the workspace filter all use the same
    // path string.
    fs::path repo = fs::canonical(dir / "repo");
    write_logs(dir / "codex" / "sessions", repo, items);

    fs::path db_path = dir / "store" / "chat-state.sqlite";
    auto journal = must(ChatJournal::open_path(db_path), "open");
    auto start = Clock::now();
    auto stats = must(corvane::inbox::import_codex_memory_into_journal(journal, (dir / "codex").string(),
                                                                       repo.string(), 1000000),
                      "import");
    double import_s = seconds_since(start);
    std::printf("items      : %zu imported from %zu files in %.2f s (%.1f us/item)\n", stats.imported_items,
                stats.scanned_files, import_s, 1e6 * import_s / double(stats.imported_items));

    // A second connection to the database the journal has just filled, so the baseline reads the
    // same rows.
    sqlite3* bare = nullptr;
    if (sqlite3_open(db_path.c_str(), &bare) != SQLITE_OK) return 1;
    sqlite3_stmt* stmt = nullptr;
    // Prepared once outside the loop, which keeps compiling the SQL out of the baseline's time.
    sqlite3_prepare_v2(bare,
                       "SELECT m.source, m.role, m.title, m.body, m.updated_at FROM memory_items m JOIN "
                       "memory_items_fts fts ON fts.rowid = m.id WHERE memory_items_fts MATCH ?1 ORDER BY rank "
                       "LIMIT ?2",
                       -1, &stmt, nullptr);

    // Words of falling frequency: from thousands of hits down to a few dozen.
    std::vector<std::string> queries{"deploy0 cache1", "merge3", "schema12 stream9", "vector40", "token77 daemon60"};
    std::vector<double> ours, plain, ours_ws;
    std::size_t guard = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (const auto& q : queries) {
            // Built before the timer starts, so the bare query is not charged for it;
            // search_memory gets the raw words instead.
            std::string fts = corvane::inbox::fts_query(q);
            auto t0 = Clock::now();
            // A statement that has been stepped must be reset before new values can be bound to
            // it.
            sqlite3_reset(stmt);
            sqlite3_bind_text(stmt, 1, fts.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(stmt, 2, kLimit);
            std::size_t rows = 0;
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                // Copies the text so that the baseline also pays for fetching the body, not just
                // for finding the row.
                std::string body(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3)));
                rows += body.size() > 0;
            }
            plain.push_back(seconds_since(t0));

            t0 = Clock::now();
            auto hits = must(journal.search_memory(q, kLimit, false, std::nullopt), "search");
            ours.push_back(seconds_since(t0));

            t0 = Clock::now();
            auto ws_hits = must(journal.search_memory(q, kLimit, false, repo.string()), "search");
            ours_ws.push_back(seconds_since(t0));
            // The ratios mean something only if all three searches returned the full eight rows. A
            // small item count may leave the rarer words short of that, and the run then stops
            // with status 1.
            if (hits.size() != kLimit || ws_hits.size() != kLimit || rows != kLimit) {
                std::fprintf(stderr, "query %s filled %zu/%zu/%zu of %zu\n", q.c_str(), hits.size(),
                             ws_hits.size(), rows, kLimit);
                return 1;
            }
            guard += hits.size();
        }
    }
    std::vector<double> vector_times;
    for (int round = 0; round < 5; ++round) {
        auto t0 = Clock::now();
        // Neither word starts with a stem from vocabulary(), so no generated message contains them
        // and the full-text step cannot fill the limit.
        auto hits = must(journal.search_memory("zzunknown yyunknown", kLimit, false, std::nullopt), "vector search");
        vector_times.push_back(seconds_since(t0));
        guard += hits.size();
    }
    // The statement has to go first: sqlite3_close refuses to close a connection that still has
    // one open.
    sqlite3_finalize(stmt);
    sqlite3_close(bare);

    double p = median(plain), o = median(ours), w = median(ours_ws), v = median(vector_times);
    std::printf("bare MATCH : %.3f ms per query (median)\n", 1e3 * p);
    std::printf("search     : %.3f ms per query (median, full-text step fills %zu)\n", 1e3 * o, kLimit);
    // Both medians are in seconds, so the units cancel: 1.2 ms against 1.0 ms prints 1.20.
    std::printf("ratio      : %.2f (search / bare MATCH; goal <= 1.5)\n", o / p);
    std::printf("workspace  : %.3f ms per query with a workspace filter (ratio %.2f)\n", 1e3 * w, w / p);
    std::printf("vector     : %.1f ms per search that reads all %zu vectors (median)\n", 1e3 * v,
                stats.imported_items);
    std::printf("(%zu results checked)\n", guard);
    fs::remove_all(dir);
    return 0;
}
