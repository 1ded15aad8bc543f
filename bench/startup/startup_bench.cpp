// Start-up of both programs against the smallest program that does the
// same job, each pair in one run:
//   - `zenk has-session -t s` (a server with session "s" running) against
//     spawning /bin/true;
//   - `corvane chat memory search deploy` against the sqlite3 shell running
//     the same full-text query on the same journal;
//   - `zenk -V` and `corvane -V` against /bin/true, for reference.
// Each process is started with posix_spawn, its output thrown away, and
// timed in its own CPU time (user and system, from wait4), so other work on
// a shared machine counts little; wall time is printed beside it. The two
// sides alternate (ours first, then the other first); the ratio is that of
// the medians.
//
// Usage: startup_bench [pairs] [zenk binary] (default 200 pairs). Works in a
// fresh directory under TMPDIR (else /tmp), its own server included, and
// removes both. Given another zenk binary (say, of an earlier tree), it also
// runs has-session of this build against that one, alternated the same way.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <utility>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <sqlite3.h>

#include "corvane/inbox/journal.hpp"

#include "../common/bench_process_sample.hpp"
#include "../common/bench_processes.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using Sample = bench::ProcessSample;
using bench::median;

std::vector<std::string> g_env;
std::vector<std::string> g_stop_server;  // the kill-server command while a server of ours runs
fs::path g_dir;

void stop_server_and_clean();

// Runs `argv` in `dir` with the bench's environment, output to /dev/null.
Sample run(const std::vector<std::string>& argv, const fs::path& dir, bool check = true) {
    Sample s = bench::run_measured(argv, g_env, {}, dir.string());
    if (check && (!WIFEXITED(s.status) || WEXITSTATUS(s.status) != 0)) {
        std::fprintf(stderr, "%s exited with status %d\n", argv[0].c_str(), s.status);
        stop_server_and_clean();
        std::exit(1);
    }
    return s;
}

void compare(const char* label, const std::vector<std::string>& ours, const std::vector<std::string>& other,
             const fs::path& dir, int pairs, const char* goal) {
    for (int i = 0; i < 5; ++i) run(ours, dir), run(other, dir);  // warm the page cache
    std::vector<double> ours_cpu, other_cpu, ours_wall, other_wall;
    for (int i = 0; i < pairs; ++i) {
        Sample a, b;
        if (i % 2 == 0) {
            a = run(ours, dir);
            b = run(other, dir);
        } else {
            b = run(other, dir);
            a = run(ours, dir);
        }
        ours_cpu.push_back(a.cpu_ms), other_cpu.push_back(b.cpu_ms);
        ours_wall.push_back(a.wall_ms), other_wall.push_back(b.wall_ms);
    }
    double cpu_ratio = median(ours_cpu) / median(other_cpu);
    double wall_ratio = median(ours_wall) / median(other_wall);
    std::printf("%-40s CPU %6.2f ms vs %6.2f ms = %5.2fx   wall %6.2f ms vs %6.2f ms = %5.2fx   (goal %s)\n", label,
                median(ours_cpu), median(other_cpu), cpu_ratio, median(ours_wall), median(other_wall), wall_ratio,
                goal);
}

// A journal with memory items enough that the full-text step fills the
// search's limit, all hinted at `workspace`.
void seed_memory(const fs::path& store, const fs::path& workspace) {
    auto journal = corvane::inbox::ChatJournal::open_path(store / "chat-state.sqlite");
    if (!journal) {
        std::fprintf(stderr, "journal: %s\n", journal.error().message().c_str());
        std::exit(1);
    }
    sqlite3* db = nullptr;
    sqlite3_open((store / "chat-state.sqlite").c_str(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, R"sql(
        INSERT INTO memory_items (source, source_id, source_path_hash, workspace_hint, role, title, body,
                                  body_sha256, created_at, updated_at)
        VALUES ('codex', ?1, 'h', ?2, 'user', ?3, ?4, ?1, '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z'))sql",
                       -1, &insert, nullptr);
    const char* words[] = {"deploy", "build", "schema", "socket", "parser", "render", "commit", "branch"};
    for (int i = 0; i < 5000; ++i) {
        std::string id = "item" + std::to_string(i);
        std::string title = std::string(words[i % 8]) + " notes " + std::to_string(i);
        std::string body = "We looked at the " + std::string(words[i % 8]) + " step and the " +
                           words[(i / 8) % 8] + " code, then wrote tests for item " + std::to_string(i) + ".";
        sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, workspace.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, title.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, body.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(insert) != SQLITE_DONE) {
            std::fprintf(stderr, "seed: %s\n", sqlite3_errmsg(db));
            std::exit(1);
        }
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

void stop_server_and_clean() {
    if (!g_stop_server.empty()) {
        auto stop = std::exchange(g_stop_server, {});
        run(stop, g_dir, false);
    }
    if (!g_dir.empty()) fs::remove_all(g_dir);
}

}  // namespace

int main(int argc, char** argv) {
    int pairs = argc > 1 ? std::atoi(argv[1]) : 200;
    if (pairs < 1) {
        std::fprintf(stderr, "usage: startup_bench [pairs] [zenk binary]\n");
        return 2;
    }
    const char* tmp = std::getenv("TMPDIR");
    fs::path dir = fs::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") /
                   ("zenk-startup-bench-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    g_dir = dir;
    fs::create_directories(dir / "home");
    fs::create_directories(dir / "work");
    const char* path = std::getenv("PATH");
    g_env = {"HOME=" + (dir / "home").string(), "ZENK_TMPDIR=" + dir.string(), "TERM=xterm-256color",
             "LANG=C.UTF-8", "PATH=" + std::string(path != nullptr ? path : "/usr/bin:/bin")};

    std::string zenk = ZENK_PROGRAM;
    std::string corvane = CORVANE_PROGRAM;
    std::vector<std::string> truth = {"/bin/true"};

    g_stop_server = {zenk, "kill-server"};
    run({zenk, "new-session", "-d", "-s", "s"}, dir);
    compare("zenk has-session -t s / /bin/true", {zenk, "has-session", "-t", "s"}, truth, dir, pairs, "<= 2");
    compare("zenk -V / /bin/true", {zenk, "-V"}, truth, dir, pairs, "-");
    if (argc > 2)
        compare("zenk has-session: this build / given", {zenk, "has-session", "-t", "s"},
                {argv[2], "has-session", "-t", "s"}, dir, pairs, "-");
    run(std::exchange(g_stop_server, {}), dir, false);

    fs::path store = dir / "home" / ".corvane";
    seed_memory(store, dir / "work");
    std::string db = (store / "chat-state.sqlite").string();
    // The query the search runs for "deploy" with its default limit of 8.
    std::string query = R"sql(SELECT m.source, m.role, m.title, m.body, m.updated_at, m.workspace_hint
        FROM memory_items m JOIN memory_items_fts fts ON fts.rowid = m.id
        WHERE memory_items_fts MATCH '"deploy"' ORDER BY rank LIMIT 48)sql";
    compare("corvane chat memory search / sqlite3", {corvane, "chat", "memory", "search", "deploy"},
            {"/usr/bin/sqlite3", db, query}, dir / "work", pairs, "<= 1.5");
    compare("corvane -V / /bin/true", {corvane, "-V"}, truth, dir, pairs, "-");
    stop_server_and_clean();
    return 0;
}
