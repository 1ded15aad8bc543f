// Grid figures: memory of a 200x50 screen with 50,000 lines of history,
// reflow of that history on width changes, steady scrolling with a full
// history, and cell writes. Prints figures; asserts nothing.
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "zenk/core/grid/grid.hpp"

using namespace zenk::core;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint32_t width = 200;
constexpr std::uint32_t height = 50;
constexpr std::uint64_t history_lines = 50'000;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

std::size_t heap_in_use() { return mallinfo2().uordblks; }

// Text like a shell session: lines of varying length, every seventh one a
// long line that wraps onto the next row, some with a wide character.
void fill_line(GridLine& line, std::uint64_t n, const Pen& pen) {
    const std::uint32_t length = n % 7 == 0 ? width : static_cast<std::uint32_t>((n * 37) % 120);
    for (std::uint32_t x = 0; x < length; ++x) {
        line.cells[x] = GridCell::from_state(static_cast<char32_t>('a' + (n + x) % 26), 1, pen, 0);
    }
    if (length > 10 && n % 5 == 0) {
        line.cells[4] = GridCell::from_state(0x4E2D, 2, pen, 0);
        line.cells[5] = GridCell::padding_for(line.cells[4]);
    }
    line.set_wrapped(n % 7 == 0);
}

Grid build_full_grid() {
    Grid grid(width, height, history_lines, [] { return std::int64_t{0}; });
    Pen pen;
    for (std::uint64_t n = 0; n < history_lines + height; ++n) {
        fill_line(grid.line(height - 1), n, pen);
        grid.scroll_region_up(0, height - 1, colour::default_colour, true);
    }
    return grid;
}

}  // namespace

int main() {
    std::printf("GridCell: %zu bytes, GridLine: %zu bytes\n", sizeof(GridCell), sizeof(GridLine));

    const std::size_t heap_before = heap_in_use();
    auto start = Clock::now();
    Grid grid = build_full_grid();
    const double fill_s = seconds_since(start);
    const std::size_t heap_after = heap_in_use();
    std::printf("fill %u x %u + %llu history lines: %.1f ms (%.2f M lines/s scrolled)\n", width, height,
                static_cast<unsigned long long>(history_lines), fill_s * 1e3,
                (history_lines + height) / fill_s / 1e6);
    std::printf("memory: grid accounts %.1f MiB, heap grew %.1f MiB (%.0f bytes per line)\n",
                grid.memory_bytes() / 1048576.0, (heap_after - heap_before) / 1048576.0,
                static_cast<double>(heap_after - heap_before) / (history_lines + height));

    // Steady scrolling with the history full: no allocation, buffers recycled.
    start = Clock::now();
    constexpr int scrolls = 1'000'000;
    for (int i = 0; i < scrolls; ++i) grid.scroll_region_up(0, height - 1, colour::default_colour, true);
    double s = seconds_since(start);
    std::printf("steady scroll (history full): %.1f ns per line, heap now %.1f MiB\n", s * 1e9 / scrolls,
                heap_in_use() / 1048576.0);

    // The same with a short history that stays in the caches.
    {
        Grid small(width, height, 100, [] { return std::int64_t{0}; });
        for (int i = 0; i < 200; ++i) small.scroll_region_up(0, height - 1, colour::default_colour, true);
        start = Clock::now();
        for (int i = 0; i < scrolls; ++i) small.scroll_region_up(0, height - 1, colour::default_colour, true);
        s = seconds_since(start);
        std::printf("steady scroll (100-line history): %.1f ns per line\n", s * 1e9 / scrolls);
    }

    // Cell writes through the grid, as the emulator's byte loop does them.
    Pen pen;
    start = Clock::now();
    constexpr int passes = 2000;
    std::uint64_t sum = 0;
    for (int p = 0; p < passes; ++p) {
        for (std::uint32_t y = 0; y < height; ++y) {
            GridLine& line = grid.line(y);
            for (std::uint32_t x = 0; x < width; ++x) {
                line.cells[x].set_state(static_cast<char32_t>('A' + ((x + p) & 15)), 1, pen, 0);
            }
            sum += line.cells[p % width].text().size();
        }
    }
    s = seconds_since(start);
    const double cells = static_cast<double>(passes) * width * height;
    std::printf("cell writes: %.2f ns per cell (%.0f M cells/s) [%llu]\n", s * 1e9 / cells, cells / s / 1e6,
                static_cast<unsigned long long>(sum));

    grid = build_full_grid();
    for (const std::uint32_t w : {120u, 200u, 80u, 250u, 200u}) {
        const std::uint32_t from = grid.width();
        start = Clock::now();
        grid.resize_width(w);
        s = seconds_since(start);
        std::printf("reflow %u -> %u: %.1f ms, history %zu lines, %.1f MiB\n", from, w, s * 1e3,
                    grid.history_size(), grid.memory_bytes() / 1048576.0);
    }
    return 0;
}
