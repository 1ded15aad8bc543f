// The chat journal under a daemon's write load and at open: records 10,000
// jobs the way the daemon does (receipt, "decrypted", 10 stream chunks, the
// final result with its messages and summaries), then opens the journal of
// that size again. Figures: time per job and per statement-level record,
// file size, and the time of an open (median and worst of several).
//
// Usage: journal_bench [jobs] (default 10000). Works in a fresh directory
// under TMPDIR (else /tmp) and removes it.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "corvane/inbox/args.hpp"
#include "corvane/inbox/job_records.hpp"
#include "corvane/inbox/journal.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using corvane::inbox::ChatJournal;

constexpr int kChunksPerJob = 10;
constexpr int kOpens = 20;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

template <class T>
T must(corvane::Result<T> result, const char* what) {
    if (!result) {
        std::fprintf(stderr, "%s failed: %s\n", what, result.error().message().c_str());
        std::exit(1);
    }
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

std::uintmax_t journal_bytes(const std::filesystem::path& path) {
    std::uintmax_t total = 0;
    for (const char* suffix : {"", "-wal", "-shm"}) {
        auto file = path;
        file += suffix;
        std::error_code ec;
        auto size = std::filesystem::file_size(file, ec);
        if (!ec) total += size;
    }
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    int jobs = argc > 1 ? std::atoi(argv[1]) : 10000;
    const char* tmp = std::getenv("TMPDIR");
    auto dir = std::filesystem::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") /
               ("corvane-journal-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    auto path = dir / "chat-state.sqlite";

    auto created = Clock::now();
    auto journal = must(ChatJournal::open_path(path), "creating the journal");
    double create_seconds = seconds_since(created);

    // Chunks the size of a few screen lines, like a persistent turn streams.
    std::string chunk = "Reading corvane/src/inbox/journal.cpp and checking how the schema batch runs on open.\n";
    std::vector<double> job_ms;
    job_ms.reserve(static_cast<std::size_t>(jobs));
    auto recording = Clock::now();
    for (int i = 0; i < jobs; ++i) {
        auto started = Clock::now();
        std::string id = "job_" + std::to_string(i);
        std::string thread = "thread_" + std::to_string(i % 50);
        corvane::inbox::InboxJob job{id, "ws_bench", "execute", "p", "c", std::nullopt};
        corvane::inbox::ParsedPrompt parsed;
        parsed.thread_id = thread;
        parsed.prompt = "Explain step " + std::to_string(i) + " of the migration and keep the tests green.";
        must(journal.record_job_received(job, parsed, corvane::inbox::RunnerKind::Codex), "record_job_received");
        must(journal.record_transition(id, "decrypted"), "record_transition");
        for (int seq = 0; seq < kChunksPerJob; ++seq) {
            must(journal.record_stream(id, thread, seq, seq == 0 ? "screen" : "append", chunk), "record_stream");
        }
        must(journal.record_final(id, "completed", "gpt-5", "/work/repo", std::nullopt, std::nullopt),
             "record_final");
        job_ms.push_back(seconds_since(started) * 1000);
    }
    double record_seconds = seconds_since(recording);
    std::sort(job_ms.begin(), job_ms.end());

    std::printf("journal: %d jobs x %d stream chunks\n", jobs, kChunksPerJob);
    std::printf("  create new journal      %9.1f ms\n", create_seconds * 1000);
    std::printf("  record all jobs         %9.2f s   (%.0f jobs/s, %.0f chunks/s)\n", record_seconds,
                jobs / record_seconds, jobs * kChunksPerJob / record_seconds);
    std::printf("  per job                 median %.3f ms, p99 %.3f ms, max %.3f ms\n", job_ms[job_ms.size() / 2],
                job_ms[job_ms.size() * 99 / 100], job_ms.back());
    std::printf("  size on disk            %9.1f MiB (with -wal and -shm)\n",
                static_cast<double>(journal_bytes(path)) / (1024.0 * 1024.0));
    journal = must(ChatJournal::open_path(dir / "scratch.sqlite"), "opening a scratch journal");  // closes the big one

    std::vector<double> open_ms;
    for (int i = 0; i < kOpens; ++i) {
        auto started = Clock::now();
        auto reopened = must(ChatJournal::open_path(path), "reopening the journal");
        open_ms.push_back(seconds_since(started) * 1000);
    }
    std::sort(open_ms.begin(), open_ms.end());
    std::printf("  open (%d times)         median %.2f ms, best %.2f ms, worst %.2f ms\n", kOpens,
                open_ms[open_ms.size() / 2], open_ms.front(), open_ms.back());
    std::filesystem::remove_all(dir);
    return 0;
}
