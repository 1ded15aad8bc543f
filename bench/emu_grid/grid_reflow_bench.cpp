// Grid figures: memory of a 200x50 screen with 50,000 lines of history,
// reflow of that history on width changes (time and peak memory), steady
// scrolling with a full history, and cell writes as the emulator does them.
// Prints figures; asserts nothing.
#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "zenk/core/grid/grid.hpp"

using namespace zenk::core;
using Clock = std::chrono::steady_clock;

namespace {

// These sizes are shared by the fill, the timed loops and the cell count, so changing one changes
// the work behind the printed figures.
constexpr std::uint32_t width = 200;
constexpr std::uint32_t height = 50;
constexpr std::uint64_t history_lines = 50'000;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Counts bytes in blocks handed out and not yet freed, so it can fall again, unlike the peak
// below.
double heap_mib() { return mallinfo2().uordblks / 1048576.0; }

// ru_maxrss is in KiB on Linux, hence the division by 1024. It is the process's high-water mark
// and never falls, so later blocks still show peaks reached by earlier grids.
double peak_rss_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;
}

// Text like a shell session: lines of varying length, every seventh one a
// full line that wraps onto the next row, some with a wide character.
void fill_line(GridLine& line, std::uint64_t n, bool all_wrapped) {
    const bool wraps = all_wrapped || n % 7 == 0;
    // Short lines are 0 to 119 columns: n = 4 gives 148 % 120 = 28. A length of 0 writes no cells.
    const std::uint32_t length = wraps ? width : static_cast<std::uint32_t>((n * 37) % 120);
    for (std::uint32_t x = 0; x < length; ++x) {
        line.at(x) = StoredCell::character(static_cast<char32_t>('a' + (n + x) % 26), 1, 0);
    }
    // A length above 10 keeps columns 4 and 5 inside the text. The wide character must be stored
    // first, because its padding cell is made from it.
    if (length > 10 && n % 5 == 0) {
        line.at(4) = StoredCell::character(0x4E2D, 2, 0);
        line.at(5) = StoredCell::padding_for(line.at(4));
    }
    // Written for short lines too, so the flag does not depend on what the row held before.
    line.set_wrapped(wraps);
}

void fill(Grid& grid, bool all_wrapped) {
    // Each line is written on the bottom row and scrolled up. The first height - 1 scrolls push
    // out rows not yet written, so the extra height turns let written lines fill the history.
    for (std::uint64_t n = 0; n < history_lines + height; ++n) {
        fill_line(grid.line_mut(height - 1), n, all_wrapped);
        grid.scroll_region_up(0, height - 1, colour::default_colour, true);
    }
}

void reflow_series(Grid& grid, const char* label) {
    // Each step starts from the previous result. Unwrapped lines have at most 119 columns, so 120
    // splits only wrapped text, while 80 also splits the longer short lines.
    for (const std::uint32_t w : {120u, 200u, 80u, 250u, 200u}) {
        const std::uint32_t from = grid.width();
        const auto start = Clock::now();
        grid.resize_width(w);
        const double s = seconds_since(start);
        std::printf("  %s reflow %3u -> %3u: %6.1f ms, history %5zu lines, grid %5.1f MiB, peak RSS so far %5.1f MiB\n",
                    label, from, w, s * 1e3, grid.history_size(), grid.memory_bytes() / 1048576.0,
                    peak_rss_mib());
    }
}

}  // namespace

int main() {
    std::printf("StoredCell %zu bytes, GridLine %zu bytes, FrozenLine %zu bytes\n", sizeof(StoredCell),
                sizeof(GridLine), sizeof(FrozenLine));
    std::printf("RSS before any grid: %.1f MiB\n", peak_rss_mib());

    {
        // Read before the grid exists, so that the difference printed below covers its
        // construction and fill.
        const double heap_before = heap_mib();
        auto start = Clock::now();
        Grid grid(width, height, history_lines, [] { return std::int64_t{0}; });
        fill(grid, false);
        const double fill_s = seconds_since(start);
        std::printf("fill %ux%u + %llu history lines: %.1f ms (first touch of every page included)\n", width,
                    height, static_cast<unsigned long long>(history_lines), fill_s * 1e3);
        std::printf("memory of the full grid: %.1f MiB counted by the grid, heap grew %.1f MiB, peak RSS %.1f MiB\n",
                    grid.memory_bytes() / 1048576.0, heap_mib() - heap_before, peak_rss_mib());

        reflow_series(grid, "shell-like history:");
    }

    {
        // Steady scrolling with the history full: buffers are recycled.
        Grid grid(width, height, history_lines, [] { return std::int64_t{0}; });
        // Filled before the clock starts, so the timed scrolls all meet a full history.
        fill(grid, false);
        auto start = Clock::now();
        constexpr int scrolls = 1'000'000;
        for (int i = 0; i < scrolls; ++i) grid.scroll_region_up(0, height - 1, colour::default_colour, true);
        double s = seconds_since(start);
        std::printf("steady scroll, %zu-line history full: %.1f ns per line (heap %.1f MiB, no growth)\n", grid.history_size(),
                    s * 1e9 / scrolls, heap_mib());

        // Cell writes through the grid, as the emulator's byte loop does them.
        const Pen pen;
        start = Clock::now();
        constexpr int passes = 2000;
        std::uint64_t sum = 0;
        for (int p = 0; p < passes; ++p) {
            for (std::uint32_t y = 0; y < height; ++y) {
                // Looked up once per row and reused for its cells, so the time per cell includes a
                // small share of this call.
                const std::uint32_t style = grid.style_number(pen);
                GridLine& line = grid.line_mut(y);
                for (std::uint32_t x = 0; x < grid.width(); ++x) {
                    // The letters run from 'A' to 'P' and shift with each pass: x = 14, p = 3
                    // gives 17 & 15 = 1, a 'B'.
                    line.at(x) = StoredCell::character(static_cast<char32_t>('A' + ((x + p) & 15)), 1, style);
                }
                // Reading a cell back and printing the sum keeps the writes from being optimised
                // away.
                sum += line.get(p % grid.width()).code();
            }
        }
        s = seconds_since(start);
        // 2000 passes of 200 x 50 make 20 million cells; 0.1 s would print 5 ns per cell and 200 M
        // cells/s.
        const double cells = static_cast<double>(passes) * grid.width() * height;
        std::printf("cell writes: %.2f ns per cell, %.0f M cells/s [%llu]\n", s * 1e9 / cells,
                    cells / s / 1e6, static_cast<unsigned long long>(sum));
    }

    {
        // One logical line through the whole history (output without newlines).
        Grid grid(width, height, history_lines, [] { return std::int64_t{0}; });
        // With every written row marked as wrapped, a reflow cannot treat rows as separate short
        // lines.
        fill(grid, true);
        reflow_series(grid, "one long line:     ");
    }

    {
        Grid small(width, height, 100, [] { return std::int64_t{0}; });
        // Twice the history limit of 100, so it is full before timing starts.
        for (int i = 0; i < 200; ++i) small.scroll_region_up(0, height - 1, colour::default_colour, true);
        const auto start = Clock::now();
        constexpr int scrolls = 1'000'000;
        for (int i = 0; i < scrolls; ++i) small.scroll_region_up(0, height - 1, colour::default_colour, true);
        std::printf("steady scroll, 100-line history: %.1f ns per line\n", seconds_since(start) * 1e9 / scrolls);
    }
    return 0;
}
