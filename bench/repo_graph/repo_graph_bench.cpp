// Refreshing the repository graph: a generated `git` repository of 512
// source files (Rust, TypeScript and Python, each with a few dozen
// functions, imports and calls), and a real tree (this repository's libs/,
// C++ files, so mostly `git`, hashing and file rows). Figures: time of a
// whole refresh (median and worst of several), rows written, and the time
// of the four prompt sections and the statistics read back.
//
// Usage: repo_graph_bench [runs] [real-tree] (defaults 5 and the libs/ of
// this source tree). Works in a fresh directory under TMPDIR (else /tmp)
// and removes it.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "corvane/inbox/journal.hpp"
#include "corvane/inbox/repo_graph.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using corvane::inbox::ChatJournal;

// Steady clock, so a change of the system time during a run can't distort a figure; the double
// keeps fractions of a millisecond.
double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Unwraps a result or ends the process with exit code 1, so callers use the value without a check
// of their own. The text in what names the failed step on stderr.
template <class T>
T must(corvane::Result<T> result, const char* what) {
    if (!result) {
        std::fprintf(stderr, "%s failed: %s\n", what, result.error().message().c_str());
        std::exit(1);
    }
    // A void result has nothing to move out, so this line is compiled away for it.
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// The stream is a temporary, closed at the end of its statement, so the text is on disk before git
// reads it.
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

// Function names carry both numbers, so they are unique across files: n = 3, f = 7 gives item_3_7.
// The called names, such as helper_7 and parse_input, repeat in every Rust file.
std::string rust_file(int n) {
    std::string text = "use std::collections::HashMap;\nuse crate::store::Store;\n\n";
    for (int f = 0; f < 30; ++f) {
        std::string name = "item_" + std::to_string(n) + "_" + std::to_string(f);
        text += "pub fn " + name + "(input: &str) -> usize {\n    let parsed = parse_input(input);\n"
                "    let mut map = HashMap::new();\n    map.insert(parsed, helper_" + std::to_string(f) +
                "(input));\n    map.len()\n}\n\n";
    }
    return text + "pub struct Model" + std::to_string(n) + " { id: u64 }\nimpl Model" + std::to_string(n) + " {}\n";
}

std::string ts_file(int n) {
    std::string text = "import { api } from './api';\nimport type { User } from '../types';\n\n";
    for (int f = 0; f < 30; ++f) {
        std::string name = "load" + std::to_string(n) + "x" + std::to_string(f);
        text += "export async function " + name + "(id: number) {\n  const user = await api.get(id);\n"
                "  return render(user, format(id));\n}\n\n";
    }
    return text + "export const limit" + std::to_string(n) + " = 5;\n";
}

// Only the class name depends on n; the methods handle_0 to handle_29 have the same names in every
// Python file.
std::string py_file(int n) {
    std::string text = "import os\nfrom .models import User\n\n\nclass Service" + std::to_string(n) + ":\n";
    for (int f = 0; f < 30; ++f) {
        text += "    def handle_" + std::to_string(f) + "(self, request):\n        data = self.load(request)\n"
                "        return transform(data)\n\n";
    }
    return text;
}

struct Figures {
    std::vector<double> refresh_ms;
    corvane::inbox::RepoGraphStats stats;
    double sections_ms = 0;
};

// Refreshes the same tree runs times into one journal, then reads back what is stored. Needs runs
// of at least 1, which main ensures: report indexes the timings.
Figures measure(ChatJournal& journal, const std::string& workspace, const std::string& dir, int runs) {
    Figures f;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        auto id = must(journal.record_repo_snapshot(workspace, dir), "refresh");
        f.refresh_ms.push_back(ms_since(start));
        // Two outcomes are kept apart: an error has already ended the process in must, while an
        // empty id means dir is no git working tree.
        if (!id) {
            std::fprintf(stderr, "%s is not a git working tree\n", dir.c_str());
            std::exit(1);
        }
    }
    f.stats = *must(journal.repo_graph_stats(workspace), "stats");
    // Timed once, not per run. The results are dropped, as only the time to build them counts.
    auto start = Clock::now();
    std::string prompt = "why does load42x3 call render in the api module";
    (void)must(journal.repo_symbol_context(workspace, prompt), "symbols");
    (void)must(journal.repo_import_context(workspace, prompt), "imports");
    (void)must(journal.repo_call_context(workspace, prompt), "calls");
    (void)must(journal.repo_test_hint_context(workspace, prompt), "test hints");
    (void)corvane::inbox::workspace_git_context(dir);
    f.sections_ms = ms_since(start);
    return f;
}

// Takes the figures by value, so sorting leaves the caller's copy alone. With 5 runs the median is
// element 2; with 4 it is also element 2, the upper of the middle two.
void report(const char* name, Figures f) {
    std::sort(f.refresh_ms.begin(), f.refresh_ms.end());
    std::printf("%s\n", name);
    std::printf("  refresh: median %.1f ms, worst %.1f ms over %zu runs\n", f.refresh_ms[f.refresh_ms.size() / 2],
                f.refresh_ms.back(), f.refresh_ms.size());
    std::printf("  rows: %llu files, %llu symbols, %llu imports, %llu calls\n",
                static_cast<unsigned long long>(f.stats.files), static_cast<unsigned long long>(f.stats.symbols),
                static_cast<unsigned long long>(f.stats.imports), static_cast<unsigned long long>(f.stats.calls));
    std::printf("  prompt sections (4 from the journal + git): %.1f ms\n", f.sections_ms);
}

}  // namespace

int main(int argc, char** argv) {
    // Text that isn't a number parses as 0 and is raised to 1.
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::string real = argc > 2 ? argv[2] : std::string(ZENK_SOURCE_DIR) + "/libs";
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. The process id keeps simultaneous runs apart.
    auto dir = std::filesystem::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") /
               ("corvane-repo-graph-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    auto repo = dir / "repo";

    for (int n = 0; n < 512; ++n) {
        // Remainders 0 and 1 occur 171 times each and 2 occurs 170 times, 512 files in all.
        switch (n % 3) {
        case 0: write(repo / ("crates/core/src/m" + std::to_string(n) + ".rs"), rust_file(n)); break;
        case 1: write(repo / ("web/src/v" + std::to_string(n) + ".ts"), ts_file(n)); break;
        default: write(repo / ("py/pkg/s" + std::to_string(n) + ".py"), py_file(n)); break;
        }
    }
    std::string git = "git -C '" + repo.string() + "' ";
    // The identity is set in this repository, so the commit doesn't depend on the user's git
    // configuration. The first failing step stops the chain, and sh then exits.
    sh(git + "init -q -b main && " + git + "config user.name bench && " + git + "config user.email b@example.invalid && " +
       git + "add -A && " + git + "commit -q -m generated");

    // The database lies beside repo, not inside it, so it never shows up as an untracked file in
    // the measured tree.
    auto journal = must(ChatJournal::open_path(dir / "chat-state.sqlite"), "opening the journal");
    // Both trees share the journal; separate workspace names keep their statistics apart.
    report("generated repository, 512 files", measure(journal, "ws_generated", repo.string(), runs));
    report(("real tree, " + real).c_str(), measure(journal, "ws_real", real, runs));

    std::filesystem::remove_all(dir);
    return 0;
}
