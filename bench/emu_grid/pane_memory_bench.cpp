// What an idle pane costs and how fast it scrolls, through the emulator's
// public feed API as a pane's output arrives:
// - heap held by an 80x24 pane with 2000 lines of 40-character history, and by
//   a 200x50 pane with 2000 short lines (history limit 2000 in both);
// - scrolling throughput at 200x50 with history limit 2000 and with none, for
//   short lines and for full-width lines;
// - the recorded scrolling streams (vtebench data, 200x50) with history limit
//   2000, each fed to a fresh screen, as the mean over many runs (a pane's
//   first screenfuls of history cost what they cost).
// Throughput is measured in the thread's CPU time. Prints figures; asserts
// nothing.
//
// Usage: pane_memory_bench [vtebench data directory]
#include <malloc.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "zenk/core/input/terminal_screen.hpp"

using zenk::core::TerminalScreen;

namespace {

constexpr std::uint64_t kHistoryLimit = 2000;
constexpr std::size_t kChunk = 4096;

std::size_t heap_bytes() { return mallinfo2().uordblks; }

// `count` lines of output, line n being `make(n)`, CR LF after each.
template <typename Make>
std::string lines(std::size_t count, Make make) {
    std::string out;
    for (std::size_t n = 0; n < count; ++n) {
        out += make(n);
        out += "\r\n";
    }
    return out;
}

void feed(TerminalScreen& screen, const std::string& bytes) {
    for (std::size_t at = 0; at < bytes.size(); at += kChunk) screen.feed(std::string_view(bytes).substr(at, kChunk));
}

// Heap held by a pane of the given size after it took `output`.
void idle_pane(const char* label, std::uint16_t cols, std::uint16_t rows, const std::string& output, double goal_mib) {
    malloc_trim(0);
    const std::size_t before = heap_bytes();
    auto screen = std::make_unique<TerminalScreen>(cols, rows, kHistoryLimit);
    feed(*screen, output);
    malloc_trim(0);
    const double mib = static_cast<double>(heap_bytes() - before) / 1048576.0;
    std::printf("%-44s %8.2f MiB  (goal <= %.0f MiB), history %zu lines\n", label, mib, goal_mib,
                screen->screen().grid().history_size());
}

// CPU time of this thread, so other work on the machine does not count.
double thread_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double scroll_mb_per_s(std::uint16_t cols, std::uint16_t rows, std::uint64_t history, const std::string& bytes) {
    std::size_t fed = 0;
    double spent = 0;
    while (spent < 0.5) {
        TerminalScreen screen(cols, rows, history);
        const double start = thread_seconds();
        feed(screen, bytes);
        spent += thread_seconds() - start;
        fed += bytes.size();
    }
    return static_cast<double>(fed) / 1e6 / spent;
}

std::string numbered(std::size_t n, std::size_t width) {
    std::string s = "line " + std::to_string(n) + ": ";
    while (s.size() < width) s += static_cast<char>('a' + (n + s.size()) % 26);
    s.resize(width);
    return s;
}

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
    const std::string forty = lines(2000 + 24, [](std::size_t n) { return numbered(n, 40); });
    idle_pane("idle 80x24, 2000 lines of 40 characters:", 80, 24, forty, 1);

    const std::string shorts = lines(2000 + 50, [](std::size_t n) { return numbered(n, 8 + n % 12); });
    idle_pane("idle 200x50, 2000 short lines:", 200, 50, shorts, 2);

    // Enough output to fill the history several times over.
    const std::string short_scroll = lines(60'000, [](std::size_t n) { return numbered(n, 8 + n % 24); });
    const std::string full_scroll = lines(12'000, [](std::size_t n) { return numbered(n, 200); });
    for (const std::uint64_t history : {kHistoryLimit, std::uint64_t{0}}) {
        std::printf("scroll 200x50 history %4llu, short lines:      %8.1f MB/s\n",
                    static_cast<unsigned long long>(history), scroll_mb_per_s(200, 50, history, short_scroll));
        std::printf("scroll 200x50 history %4llu, full-width lines: %8.1f MB/s\n",
                    static_cast<unsigned long long>(history), scroll_mb_per_s(200, 50, history, full_scroll));
    }

    std::filesystem::path data = argc > 1 ? argv[1] : "";
    if (data.empty()) {
        for (auto dir = std::filesystem::current_path(); !dir.empty(); dir = dir.parent_path()) {
            if (std::filesystem::is_directory(dir / "shared/bench-data/vtebench")) {
                data = dir / "shared/bench-data/vtebench";
                break;
            }
            if (dir == dir.parent_path()) break;
        }
    }
    if (data.empty()) {
        std::printf("(vtebench data not found: pass its directory to measure the recorded streams)\n");
        return 0;
    }
    for (const char* name : {"scrolling", "scrolling_fullscreen", "scrolling_top_region", "scrolling_bottom_region",
                             "scrolling_top_small_region", "scrolling_bottom_small_region"}) {
        const std::string bytes = read_file(data / "200x50" / (std::string(name) + ".vt"));
        if (bytes.empty()) continue;
        std::printf("stream 200x50/%-30s history 2000: %8.1f MB/s\n", name, scroll_mb_per_s(200, 50, kHistoryLimit, bytes));
    }
    return 0;
}
