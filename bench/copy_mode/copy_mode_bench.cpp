// Copy-mode figures, each as a ratio measured in the same run:
// - a search over a copy of 100,000 lines of 200 columns (a regular
//   expression, literal text ignoring case, literal text with a capital)
//   against one pass that only reads the same lines' texts (goal: at most 3);
// - next-word, previous-word and next-matching-bracket with the cursor in
//   the middle of a 100,000-line history against the same motions on a
//   24-line copy without history (goal: at most 2);
// - search-backward from the bottom of 50,000 history lines of 80 columns
//   for a text 100 lines up (goal: at most 1 ms) and for a text found
//   nowhere (goal: at most 10 ms), each against one pass that reads every
//   line's text, and the same with the match count asked for afterwards,
//   as drawing the position indicator does. These figures (and their pass)
//   are the CPU time of the work, the median of 15 rounds (5 for the pass),
//   which a busy machine leaves steady.
// Prints figures; asserts nothing. Usage: copy_mode_bench [outward | search
// | motion] (default all three).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "../common/bench_timing.hpp"
#include "zenk/core/grid/line_text.hpp"
#include "zenk/core/input/terminal_screen.hpp"
#include "copy_mode/copy_mode_engine.hpp"

using namespace zenk;

namespace {

constexpr std::uint16_t kWidth = 200;
constexpr std::uint16_t kRows = 24;
constexpr std::uint64_t kHistory = 100'000;

// Line n: words of a shell session, a bracketed group, a rare error word
// every 97 lines; exactly kWidth columns.
std::string make_line(std::uint64_t n, std::size_t width = kWidth) {
    static const char* const words[] = {"build", "src/main.cpp", "-Wall", "ok", "test_case", "value=42",
                                        "(retry", "1)", "warning:", "path/to/file.hpp", "done", "x"};
    std::string line = "[" + std::to_string(n) + "] ";
    for (std::uint64_t w = n; line.size() < width;) {
        line += words[w++ % std::size(words)];
        line += ' ';
        if (n % 97 == 0 && line.size() < 150) line += "Error 17 ";
    }
    line.resize(width);
    return line;
}

core::Screen make_copy(std::uint64_t lines, std::uint64_t history_limit, std::uint16_t width = kWidth) {
    core::TerminalScreen terminal(width, kRows, history_limit);
    std::string chunk;
    for (std::uint64_t n = 0; n < lines; ++n) {
        chunk += make_line(n, width);
        if (n + 1 < lines) chunk += "\r\n";
        if (chunk.size() > (1 << 20)) {
            terminal.feed(chunk);
            chunk.clear();
        }
    }
    terminal.feed(chunk);
    return terminal.screen().copy();
}

server::CopyModeEngine make_engine(core::Screen screen) {
    return server::CopyModeEngine(std::move(screen), proto::PaneTarget{}, false, {}, false, true);
}

void run(server::CopyModeEngine& engine, std::string_view name, std::vector<std::string> words = {}) {
    static const server::CopyModeCommandContext context;
    if (!engine.execute_command(name, words, context)) std::printf("command failed: %.*s\n", int(name.size()), name.data());
}

// One pass that only reads every line's text, as a search does first.
std::size_t read_every_line(const core::Screen& screen) {
    const core::Grid& grid = screen.grid();
    core::LineText text;
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < grid.line_count(); ++i) {
        grid.read_line_text(i, text);
        bytes += text.text.size();
    }
    return bytes;
}

void search_figures() {
    const core::Screen screen = make_copy(kHistory + kRows, kHistory);
    auto engine = make_engine(screen.copy());
    std::size_t bytes = 0;
    const double reading = zenk::bench::best_of<std::ratio<1>>(5, [&] { bytes += read_every_line(screen); });
    std::printf("copy of %zu lines of %u columns: reading every line's text %.1f ms [%zu]\n",
                screen.grid().line_count(), kWidth, reading * 1e3, bytes);
    struct Search {
        const char* label;
        const char* command;
        const char* pattern;
    };
    for (const Search& s : {Search{"regular expression", "search-forward", "err[o0]r [0-9]+"},
                            Search{"literal, any case", "search-forward-text", "error 17"},
                            Search{"literal, exact case", "search-forward-text", "Error 17"},
                            Search{"regular expression, every word", "search-forward", "[a-z]+_[a-z]+"}}) {
        const double took = zenk::bench::best_of<std::ratio<1>>(5, [&] { run(engine, s.command, {s.pattern}); });
        const server::CopyModeSummary summary = engine.summary();
        std::printf("search, %-31s %7.1f ms, %6llu matches%s, ratio %.2f (goal <= 3)\n", s.label, took * 1e3,
                    static_cast<unsigned long long>(summary.search_count),
                    summary.search_count_partial ? " (the bound)" : "", took / reading);
    }
}

// Time per motion of `count` runs of `name`, the cursor put back on `line`
// after every `per_round` of them.
double motion_time(server::CopyModeEngine& engine, const char* name, std::uint64_t line, int per_round) {
    constexpr int kRounds = 2000;
    const double took = zenk::bench::best_of<std::ratio<1>>(3, [&] {
        for (int r = 0; r < kRounds; ++r) {
            run(engine, "goto-line", {std::to_string(line + 1)});
            run(engine, "start-of-line");
            run(engine, "jump-forward", {"("});
            for (int i = 0; i < per_round; ++i) run(engine, name);
        }
    });
    return took / (kRounds * per_round);
}

void motion_figures() {
    auto deep = make_engine(make_copy(kHistory + kRows, kHistory));
    auto shallow = make_engine(make_copy(kRows, 0));
    for (const char* name : {"next-word", "previous-word", "next-matching-bracket"}) {
        const double in_history = motion_time(deep, name, kHistory / 2, 8);
        const double without = motion_time(shallow, name, kRows / 2, 8);
        std::printf("%-22s %7.2f us in a %llu-line history, %7.2f us in 24 lines, ratio %.2f (goal <= 2)\n", name,
                    in_history * 1e6, static_cast<unsigned long long>(kHistory), without * 1e6, in_history / without);
    }
}

void outward_search_figures() {
    constexpr std::uint64_t kLines = 50'000;
    const core::Screen screen = make_copy(kLines + kRows, kLines, 80);
    auto engine = make_engine(screen.copy());
    std::size_t bytes = 0;
    const double reading = zenk::bench::median_cpu_of<std::ratio<1>>(5, [&] { bytes += read_every_line(screen); });
    std::printf("copy of %zu lines of 80 columns: reading every line's text %.2f ms CPU [%zu]\n",
                screen.grid().line_count(), reading * 1e3, bytes);
    // Line kLines + kRows - 1 - 100 holds "[N] " with N its own number.
    const std::string near = "^\\[" + std::to_string(kLines + kRows - 1 - 100) + "\\]";
    struct Search {
        const char* label;
        std::string pattern;
        const char* goal;
    };
    for (const Search& s : {Search{"a match 100 lines up", near, "<= 1 ms"}, Search{"no match", "no such text", "<= 10 ms"}}) {
        for (const bool counted : {false, true}) {
            std::uint64_t count = 0;
            const double took = zenk::bench::median_cpu_of<std::ratio<1>>(15, [&] {
                run(engine, "history-bottom");
                run(engine, "search-backward", {s.pattern});
                if (counted) count += engine.summary().search_count;
            });
            std::printf("search-backward, %-20s %-16s %7.3f ms CPU, ratio to reading %.4f (goal %s), line %llu [%llu]\n",
                        s.label, counted ? "and its count:" : "alone:", took * 1e3, took / reading, s.goal,
                        static_cast<unsigned long long>(engine.summary().cursor_line),
                        static_cast<unsigned long long>(count));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    if (only.empty() || only == "outward") outward_search_figures();
    if (only.empty() || only == "search") search_figures();
    if (only.empty() || only == "motion") motion_figures();
    return 0;
}
