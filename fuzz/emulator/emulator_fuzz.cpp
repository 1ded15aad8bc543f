// Fuzzes the terminal emulator through its public face: pane output fed in
// chunks, resizes between chunks, then a capture. The visible capture has one
// line per row and no line wider than the screen, the history stays within
// its limit, and without resizes the chunking of the output changes nothing
// (same screen, same history, same replies owed to the program).
#include <cstdint>
#include <string>
#include <vector>

#include "common/fuzz_input.hpp"
#include "zenk/core/capture/capture.hpp"
#include "zenk/core/input/terminal_screen.hpp"
#include "zenk/core/utf8/text_cell.hpp"
#include "zenk/core/utf8/utf8_config.hpp"

namespace {

using namespace zenk::core;
using zenk::fuzz::require;

constexpr std::uint64_t kHistoryLimit = 50;

std::vector<std::string> capture(const TerminalScreen& terminal, CaptureRange range, std::uint64_t options) {
    const Screen& screen = terminal.screen();
    return capture_grid_lines_independent(screen.grid(), &screen.hyperlinks(), range, RenderOptions{options});
}

void check_screen(const TerminalScreen& terminal, std::uint16_t columns, std::uint16_t rows) {
    static const Utf8Config widths;
    const auto visible = capture(terminal, CaptureRange{}, RenderOptions::kKeepTrailing);
    require(visible.size() == rows, "the visible capture does not have one line per row");
    for (const std::string& line : visible)
        require(text_width(line, widths) <= columns, "a captured line is wider than the screen");
    CaptureRange all;
    all.start_at_top = true;
    const auto everything = capture(terminal, all, 0);
    require(everything.size() <= rows + kHistoryLimit, "history beyond its limit");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zenk::fuzz::FuzzInput input(data, size);
    std::uint16_t columns = static_cast<std::uint16_t>(input.in_range(1, 100));
    std::uint16_t rows = static_cast<std::uint16_t>(input.in_range(1, 40));
    TerminalScreen chunked(columns, rows, kHistoryLimit);
    TerminalScreen whole(columns, rows, kHistoryLimit);
    std::string fed;
    std::string chunked_replies;
    bool resized = false;
    // Each step: a control byte, then either a chunk of output (below 0xF0:
    // that many bytes plus one) or a resize (the next two bytes).
    while (!input.empty()) {
        const std::uint8_t control = input.byte();
        if (control >= 0xF0) {
            columns = static_cast<std::uint16_t>(input.in_range(1, 100));
            rows = static_cast<std::uint16_t>(input.in_range(1, 40));
            chunked.resize(columns, rows);
            resized = true;
            check_screen(chunked, columns, rows);
            continue;
        }
        const std::string_view chunk = input.take(std::size_t{control} + 1);
        chunked.feed(chunk);
        chunked_replies += chunked.take_replies();
        fed += chunk;
    }
    check_screen(chunked, columns, rows);
    // Every way of rendering works on whatever the screen holds.
    CaptureRange all;
    all.start_at_top = true;
    (void)capture(chunked, all, RenderOptions::kEscapeSequences | RenderOptions::kOctalEscapes);
    (void)capture_grid_bytes(chunked.screen().grid(), &chunked.screen().hyperlinks(), all,
                             RenderOptions{RenderOptions::kJoinWrapped | RenderOptions::kTrimSpaces});
    if (resized) return 0;

    whole.feed(fed);
    const std::uint64_t styled = RenderOptions::kEscapeSequences | RenderOptions::kKeepTrailing;
    require(capture(whole, all, styled) == capture(chunked, all, styled),
            "chunked output gives another screen");
    require(whole.take_replies() == chunked_replies, "chunked output gives other replies");
    require(whole.pending_bytes() == chunked.pending_bytes(), "chunked output leaves another unfinished sequence");
    return 0;
}
