#include "zenk/core/capture/capture.hpp"

#include <algorithm>
#include <limits>

#include "capture/capture_buffer.hpp"
#include "capture/line_render.hpp"
#include "zenk/core/capture/capture_stream.hpp"
#include "zenk/core/capture/line_view.hpp"

namespace zenk::core {

namespace {

using capture_lines::is_plain_text;

// Room for the line that takes a capture past its limit.
constexpr std::size_t kLastLineRoom = 64 * 1024;

// Where a capture that stopped early stopped: the first line not rendered
// and the render state there.
struct Stopped {
    std::size_t line = 0;
    RenderState state;
};

// Renders the range's lines into `buffer`; with a limit `most`, stops after
// the line that takes the bytes rendered past it.
template <class Buffer>
std::optional<Stopped> capture_into(const Grid& grid, const Hyperlinks* hyperlinks, const CaptureRange& range,
                                    RenderOptions options, Buffer& buffer,
                                    std::size_t most = std::numeric_limits<std::size_t>::max()) {
    const std::size_t history = grid.history_size();
    const auto lines = range.resolve(history, grid.height());
    if (!lines) return std::nullopt;
    capture_buffer::Appender<Buffer> out(buffer);
    // Room for lines of the width and their newlines at once, so that a
    // long capture is not moved as it grows; with a limit, no more than it
    // and the line that passes it take.
    const std::size_t guess = (lines->second - lines->first + 1) * (std::size_t{grid.width()} + 1);
    out.reserve(most >= guess ? guess : most + std::min(guess - most, kLastLineRoom));
    RenderState state;
    std::vector<GridCell> cells;
    const capture_lines::CaptureLines how(options, grid.width());
    const bool to_width = options.has(RenderOptions::kKeepTrailing);
    const LineRing& ring = grid.history();
    std::size_t i = lines->first;
    // History lines straight from their stored form, each looked up once.
    for (; i <= lines->second && i < history; ++i) {
        capture_lines::render_captured_line(ring[i], how, state, hyperlinks, out);
        if (out.size() > most) return Stopped{i + 1, state};
    }
    for (; i <= lines->second; ++i) {
        if (!grid.read_line(i, cells, to_width)) continue;
        capture_lines::render_cells(cells, options, state, hyperlinks, out);
        if (!(how.join && grid.line_info(i)->wrapped())) capture_buffer::put(out, '\n');
        if (out.size() > most) return Stopped{i + 1, state};
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::pair<std::size_t, std::size_t>> CaptureRange::resolve(std::size_t history,
                                                                        std::size_t visible) const {
    const std::int64_t total = static_cast<std::int64_t>(history + visible);
    if (total == 0) return std::nullopt;
    const std::int64_t h = static_cast<std::int64_t>(history);
    const std::int64_t last_line = total - 1;
    auto clamp = [&](std::int64_t relative) {
        // h + relative, saturating, limited to 0 ... last_line.
        if (relative < -h) return std::int64_t{0};
        if (relative > last_line - h) return last_line;
        return h + relative;
    };
    std::int64_t first = start_at_top ? 0 : start ? clamp(*start) : std::min(h, last_line);
    std::int64_t last = (end_at_bottom || !end) ? last_line : clamp(*end);
    if (first > last) std::swap(first, last);
    return std::pair<std::size_t, std::size_t>{static_cast<std::size_t>(first), static_cast<std::size_t>(last)};
}

std::string capture_grid_bytes(const Grid& grid, const Hyperlinks* hyperlinks, const CaptureRange& range,
                               RenderOptions options) {
    std::string out;
    capture_into(grid, hyperlinks, range, options, out);
    return out;
}

std::vector<std::uint8_t> capture_grid_output(const Grid& grid, const Hyperlinks* hyperlinks,
                                              const CaptureRange& range, RenderOptions options) {
    std::vector<std::uint8_t> out;
    capture_into(grid, hyperlinks, range, options, out);
    return out;
}

PrintedCapture capture_grid_printed(const Grid& grid, const Hyperlinks* hyperlinks, const CaptureRange& range,
                                    RenderOptions options, std::size_t most) {
    PrintedCapture printed;
    const auto stopped = capture_into(grid, hyperlinks, range, options, printed.whole, most);
    if (!stopped) return printed;
    const std::size_t last = range.resolve(grid.history_size(), grid.height())->second;
    // The bytes rendered begin the stream, which takes the lines after them.
    printed.stream =
        CaptureStream(grid, hyperlinks, stopped->line, last, options, std::move(printed.whole), stopped->state);
    return printed;
}

std::vector<std::string> capture_grid_lines_independent(const Grid& grid, const Hyperlinks* hyperlinks,
                                                        const CaptureRange& range, RenderOptions options) {
    std::vector<std::string> out;
    const auto lines = range.resolve(grid.history_size(), grid.height());
    if (!lines) return out;
    std::vector<GridCell> cells;
    const bool to_width = options.has(RenderOptions::kKeepTrailing);
    const bool plain = is_plain_text(options);
    const bool trim = options.has(RenderOptions::kTrimSpaces);
    for (std::size_t i = lines->first; i <= lines->second; ++i) {
        RenderState state;
        if (i < grid.history_size()) {
            const auto stored = grid.history()[i].bytes();
            capture_buffer::TextOut line(out.emplace_back());
            if (plain)
                capture_lines::render_stored_plain(stored, grid.width(), trim, line);
            else
                capture_lines::render_stored(stored, grid.width(), options, state, hyperlinks, line);
            continue;
        }
        if (!grid.read_line(i, cells, to_width)) continue;
        capture_buffer::TextOut line(out.emplace_back());
        capture_lines::render_cells(cells, options, state, hyperlinks, line);
    }
    return out;
}

std::optional<std::uint32_t> ScreenLineView::owning_cell_x(std::uint32_t x) const {
    if (x >= cells.size()) return std::nullopt;
    if (!cells[x].padding) return x;
    for (std::uint32_t c = x; c-- > 0;) {
        if (cells[c].padding) continue;
        if (c + std::max<std::uint32_t>(cells[c].width, 1) > x) return c;
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace zenk::core
