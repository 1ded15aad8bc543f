// What an attached client costs the server per redraw: the full frame of a
// 200x50 window with 4 panes (2 x 2, each pane full of coloured text), and
// the delta of the followed pane as a live render draws it (the rows that
// changed read from the pane's screen and compared with what was drawn),
// which is what each burst of pane output costs: after a one-line change,
// after a 4 KiB chunk of 100-column lines scrolled a 120x40 pane (lines
// that all differ, and the same line again and again; the chunk's emulation
// alone for comparison), and after the 20-line chunk of relay_floor (lines
// that differ in every column, an 80x23 pane; its emulation alone too).
// Prints microseconds for each.
//
// Default options; templates expand through the plain expander.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "zenk/core/input/terminal_screen.hpp"
#include "zenk/core/options/option_store.hpp"
#include "zenk/core/session/session.hpp"
#include "zenk/render/renderer/format_expander.hpp"
#include "zenk/render/renderer/full_frame.hpp"
#include "zenk/render/renderer/pane_delta.hpp"

namespace {

using namespace zenk;

core::Session bench_session() {
    core::Session s = core::Session::new_with_initial_window(*proto::SessionName::make("work"),
                                                             TerminalSize{200, 50}, 0, proto::PaneId{0},
                                                             proto::WindowId{0});
    if (!s.split_pane_in_window_with_direction_before(0, 0, core::Orientation::LeftRight, false)) std::abort();
    if (!s.split_pane_in_window_with_direction_before(0, 0, core::Orientation::TopBottom, false)) std::abort();
    if (!s.split_pane_in_window_with_direction_before(0, 1, core::Orientation::TopBottom, false)) std::abort();
    return s;
}

// Lines of text in a few colours, as a compiler or a log would print them.
std::string pane_text(std::uint16_t rows, std::uint16_t cols) {
    std::string out;
    for (std::uint16_t y = 0; y < rows; ++y) {
        if (y) out += "\r\n";
        out += "\x1b[" + std::to_string(31 + y % 6) + "m" + std::to_string(y) + "\x1b[0m ";
        for (std::uint16_t x = 0; x + 12 < cols; x += 8) out += (x / 8) % 3 == 0 ? "\x1b[1mword\x1b[0m " : "text ok ";
    }
    return out;
}

template <typename Draw>
void measure(const char* what, int frames, Draw&& draw) {
    constexpr int kRounds = 5;
    double best_us = 1e300;
    std::size_t bytes = 0;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i) bytes += draw(i);
        const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
        best_us = std::min(best_us, elapsed.count() / frames);
    }
    std::printf("%-40s %9.2f us (best of %d rounds of %d; %zu bytes each)\n", what, best_us, kRounds, frames,
                bytes / (static_cast<std::size_t>(kRounds) * frames));
}

}  // namespace

int main() {
    const core::Session session = bench_session();
    const core::options::OptionStore options;
    const render::PlainFormatExpander expander(0);
    render::OuterTerminalContext context;
    context.term = "xterm-256color";
    context.utf8 = true;
    const render::OuterTerminal outer = render::OuterTerminal::resolve(options, context);

    const core::Window& window = session.window();
    std::vector<core::TerminalScreen> screens;
    screens.reserve(window.panes.size());
    for (const core::Pane& pane : window.panes) {
        screens.emplace_back(pane.width, pane.height, 2000);
        screens.back().feed(pane_text(pane.height, pane.width));
    }

    render::FullFrameRequest request;
    request.outer_terminal = &outer;
    request.session = &session;
    request.options = &options;
    request.expander = &expander;
    request.attached = 1;
    for (std::size_t i = 0; i < window.panes.size(); ++i) {
        request.panes.push_back({&window.panes[i], &screens[i].screen(), std::nullopt});
    }
    measure("full frame, 200x50, 4 panes", 200, [&](int) { return render::render_full_frame(request).size(); });

    const core::Pane& followed = *window.active();
    core::TerminalScreen& pane = screens[followed.index];
    const auto settings = render::PaneDrawSettings::of(session, options, followed);
    auto shown = render::PaneRenderSnapshot::capture(session, options, followed, pane.screen());
    render::PaneScreenUpdate update;
    update.read(pane.screen(), std::nullopt);
    std::uint64_t drawn = pane.screen().revision();
    (void)shown->apply(*settings, update, render::ClientCursor::Unknown);
    measure("line delta of a one-line change", 2000, [&](int i) {
        pane.feed("\x1b[5;1H\x1b[32mchanged line " + std::to_string(i) + "\x1b[0m\x1b[K");
        update.read(pane.screen(), drawn, &*settings);
        drawn = pane.screen().revision();
        return shown->apply(*settings, update, render::ClientCursor::AtSnapshot)->bytes.size();
    });

    // One pane of 120x40 scrolled by 4 KiB chunks of 100-column lines.
    for (const bool distinct : {true, false}) {
        core::Session single = core::Session::new_with_initial_window(*proto::SessionName::make("cat"),
                                                                      TerminalSize{120, 41}, 0, proto::PaneId{0},
                                                                      proto::WindowId{0});
        const core::Pane& only = *single.window().active();
        core::TerminalScreen screen(only.width, only.height, 2000);
        std::string lines;
        for (int n = 0; lines.size() < 64 * 4096; ++n) {
            const std::string number = distinct ? std::to_string(n) : std::string();
            lines += number;
            for (std::size_t x = number.size(); x < 99; ++x) lines += static_cast<char>('a' + x % 26);
            lines += "\r\n";
        }
        const auto single_settings = render::PaneDrawSettings::of(single, options, only);
        auto drawn_screen = render::PaneRenderSnapshot::capture(single, options, only, screen.screen());
        render::PaneScreenUpdate read;
        std::optional<std::uint64_t> since;
        std::size_t at = 0;
        if (distinct) {
            measure("4 KiB of lines fed, no delta, 120x40", 2000, [&](int) {
                screen.feed(std::string_view(lines).substr(at, 4096));
                at = (at + 4096) % (lines.size() - 4096);
                return std::size_t{0};
            });
        }
        measure(distinct ? "delta after 4 KiB of lines, 120x40" : "delta after 4 KiB of one line, 120x40", 2000,
                [&](int) {
                    screen.feed(std::string_view(lines).substr(at, 4096));
                    at = (at + 4096) % (lines.size() - 4096);
                    read.read(screen.screen(), since, &*single_settings);
                    since = screen.screen().revision();
                    return drawn_screen->apply(*single_settings, read, render::ClientCursor::AtSnapshot)->bytes.size();
                });
    }

    // The chunk of the relay benchmark: 20 lines of text that differ in every
    // column, printed at once into an 80x23 pane (every row of it changes).
    {
        core::Session single = core::Session::new_with_initial_window(*proto::SessionName::make("chunk"),
                                                                      TerminalSize{80, 24}, 0, proto::PaneId{0},
                                                                      proto::WindowId{0});
        const core::Pane& only = *single.window().active();
        core::TerminalScreen screen(only.width, only.height, 2000);
        std::vector<std::string> chunks;
        for (int c = 0; c < 16; ++c) {
            std::string chunk;
            for (int line = 0; line < 20; ++line) {
                for (int x = 0; x < 78; ++x) chunk += static_cast<char>('!' + (c * 7 + line * 3 + x) % 94);
                chunk += "\r\n";
            }
            chunks.push_back(std::move(chunk));
        }
        const auto chunk_settings = render::PaneDrawSettings::of(single, options, only);
        auto chunk_drawn = render::PaneRenderSnapshot::capture(single, options, only, screen.screen());
        render::PaneScreenUpdate chunk_read;
        std::optional<std::uint64_t> chunk_since;
        measure("20 lines that all differ fed, 80x23", 2000, [&](int i) {
            screen.feed(chunks[i % chunks.size()]);
            return std::size_t{0};
        });
        measure("delta after 20 lines that all differ, 80x23", 2000, [&](int i) {
            screen.feed(chunks[i % chunks.size()]);
            chunk_read.read(screen.screen(), chunk_since, &*chunk_settings);
            chunk_since = screen.screen().revision();
            return chunk_drawn->apply(*chunk_settings, chunk_read, render::ClientCursor::AtSnapshot)->bytes.size();
        });
    }
    return 0;
}
