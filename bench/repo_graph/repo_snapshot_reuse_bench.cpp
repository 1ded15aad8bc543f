// The repository part of a chat job in a large working tree: a generated
// `git` repository of 20,000 source files (200 directories of 100 Python,
// Rust and TypeScript files), a few of them modified and a few untracked,
// as a user's tree looks between two prompts. Figures, each the best of
// several runs: the work every job did before snapshots were reused (a
// snapshot, then the git section from `git` again), the first job of a
// daemon (the snapshot and its section), a later job on the unchanged tree
// (the check alone), and a job after one file was edited.
//
// Usage: repo_snapshot_reuse_bench [runs] (default 3). Works in a fresh
// directory under TMPDIR (else /tmp) and removes it.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "../common/bench_timing.hpp"
#include "corvane/inbox/journal.hpp"
#include "corvane/inbox/repo_graph.hpp"
#include "corvane/inbox/repo_snapshot_reuse.hpp"

namespace {

using corvane::inbox::ChatJournal;
using corvane::inbox::RepoSnapshotReuse;

constexpr int kDirectories = 200;
constexpr int kFilesPerDirectory = 100;

void write(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

void sh(const std::string& command) {
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

std::string source_file(int d, int f) {
    std::string n = std::to_string(d) + "_" + std::to_string(f);
    switch (f % 3) {
    case 0: return "import os\n\n\ndef handle_" + n + "(request):\n    return os.path.join(request, 'x')\n";
    case 1: return "use std::fmt;\n\npub fn item_" + n + "(input: &str) -> usize {\n    input.len()\n}\n";
    default:
        return "import { api } from './api';\n\nexport function load" + n +
               "(id: number) {\n  return api.get(id);\n}\n";
    }
}

const char* extension(int f) { return f % 3 == 0 ? ".py" : f % 3 == 1 ? ".rs" : ".ts"; }

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const char* tmp = std::getenv("TMPDIR");
    auto dir = std::filesystem::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") /
               ("corvane-snapshot-reuse-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    auto repo = dir / "repo";
    for (int d = 0; d < kDirectories; ++d) {
        for (int f = 0; f < kFilesPerDirectory; ++f) {
            write(repo / ("pkg" + std::to_string(d)) / ("m" + std::to_string(f) + extension(f)), source_file(d, f));
        }
    }
    std::string git = "git -C '" + repo.string() + "' ";
    // No automatic gc: with 20,000 loose objects the commit would start one
    // in the background, packing while the figures are taken and deleting
    // beneath the final clean-up.
    sh(git + "init -q -b main && " + git + "config user.name bench && " + git +
       "config user.email b@example.invalid && " + git + "config gc.auto 0 && " + git + "add -A && " + git +
       "commit -q -m generated");
    for (int d = 0; d < 10; ++d) {
        write(repo / ("pkg" + std::to_string(d * 7)) / "m3.py", source_file(d, 3) + "# edited\n");
        write(repo / ("scratch" + std::to_string(d)) / "notes.py", "def note():\n    pass\n");
    }
    sh(git + "status --short >/dev/null");
    // Changes closer to a check than this are not trusted to be seen: a
    // user's tree between two prompts is older than that.
    std::this_thread::sleep_for(RepoSnapshotReuse::kSettleTime + std::chrono::milliseconds(200));

    auto journal_or = ChatJournal::open_path(dir / "chat-state.sqlite");
    if (!journal_or) {
        std::fprintf(stderr, "opening the journal failed: %s\n", journal_or.error().message().c_str());
        return 1;
    }
    ChatJournal journal = std::move(*journal_or);
    const std::string workspace = "ws_bench";
    const std::string path = repo.string();

    double before = zenk::bench::best_of(runs, [&] {
        (void)journal.record_repo_snapshot(workspace, path);
        (void)corvane::inbox::workspace_git_context(path);
    });
    bool reused_first = true;
    double first = zenk::bench::best_of(runs, [&] {
        RepoSnapshotReuse fresh;
        reused_first = fresh.prepare(journal, workspace, path).reused;
    });
    RepoSnapshotReuse daemon;
    (void)daemon.prepare(journal, workspace, path);
    bool reused_later = false;
    double later = zenk::bench::best_of(runs, [&] { reused_later = daemon.prepare(journal, workspace, path).reused; });
    write(repo / "pkg1" / "m4.rs", source_file(1, 4) + "// edited\n");
    bool reused_edited = true;
    double edited = zenk::bench::best_of(1, [&] { reused_edited = daemon.prepare(journal, workspace, path).reused; });

    std::printf("repository part of a job, %d files (best of %d)\n", kDirectories * kFilesPerDirectory, runs);
    std::printf("  every job before reuse (snapshot, then the git section again): %9.1f ms\n", before);
    std::printf("  first job (snapshot and its git section):                      %9.1f ms%s\n", first,
                reused_first ? "  (reused?)" : "");
    std::printf("  later job, tree unchanged (check only):                        %9.1f ms%s\n", later,
                reused_later ? "" : "  (not reused?)");
    std::printf("  job after one file was edited (snapshot again):                %9.1f ms%s\n", edited,
                reused_edited ? "  (reused?)" : "");
    std::printf("  first job / later job: %.1fx\n", later > 0 ? first / later : 0.0);

    std::filesystem::remove_all(dir);
    return 0;
}
