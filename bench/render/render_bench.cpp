// Draws, per frame, the status line of a 200x50 client and the borders of a
// 4-pane window (2 x 2), and prints the time each takes in microseconds.
//
// Default options (the status line's default left and right texts, the
// window list of eight windows, the default border styles); templates expand
// through the plain expander, so what the server's own variables would add
// is not measured here.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "zenk/core/options/option_store.hpp"
#include "zenk/core/session/session.hpp"
#include "zenk/render/renderer/borders.hpp"
#include "zenk/render/renderer/format_expander.hpp"
#include "zenk/render/renderer/status.hpp"

namespace {

using namespace zenk;

core::Session bench_session() {
    core::Session s = core::Session::new_with_initial_window(*proto::SessionName::make("work"),
                                                             TerminalSize{200, 50}, 0, proto::PaneId{0},
                                                             proto::WindowId{0});
    const char* names[] = {"shell", "editor", "build", "logs", "tests", "server", "notes", "a-rather-long-name"};
    for (std::uint32_t i = 1; i < 8; ++i) {
        if (!s.insert_window_with_initial_pane_with_id(i, TerminalSize{200, 50}, s.allocate_pane_id())) std::abort();
    }
    for (std::uint32_t i = 0; i < 8; ++i) s.window_at_mut(i)->name = names[i];
    // 2 x 2 panes in window 0.
    if (!s.split_pane_in_window_with_direction_before(0, 0, core::Orientation::LeftRight, false)) std::abort();
    if (!s.split_pane_in_window_with_direction_before(0, 0, core::Orientation::TopBottom, false)) std::abort();
    if (!s.split_pane_in_window_with_direction_before(0, 1, core::Orientation::TopBottom, false)) std::abort();
    s.last_window = 3;
    s.winlink_alerts[5] = core::kAlertBell;
    return s;
}

template <typename Draw>
void measure(const char* what, int frames, Draw&& draw) {
    constexpr int kRounds = 5;
    double best_us = 1e300;
    std::size_t bytes = 0;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i) bytes += draw().size();
        const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
        best_us = std::min(best_us, elapsed.count() / frames);
    }
    std::printf("%-34s %8.2f us per frame (best of %d rounds of %d; %zu bytes per frame)\n", what, best_us, kRounds,
                frames, bytes / (static_cast<std::size_t>(kRounds) * frames));
}

}  // namespace

int main() {
    const core::Session session = bench_session();
    const core::options::OptionStore options;
    const render::PlainFormatExpander expander;
    const render::StatusGeometry geometry = render::StatusGeometry::for_session(session, options);
    const std::string title = "build: cmake --build build/test -j4";

    const auto status = [&] {
        return render::render_status_bar(session, options, geometry, 1, std::nullopt, title, expander);
    };
    const auto borders = [&] {
        return render::render_border_cells(render::runtime_border_cells(session, options, geometry, expander));
    };
    std::printf("status line: %s\n", render::status_bar_line_with_pane_title(session, options, geometry.columns, 1,
                                                                             title, expander)
                                         .text()
                                         .c_str());
    std::printf("border cells: %zu\n", render::runtime_border_cells(session, options, geometry, expander).size());

    constexpr int kFrames = 2000;
    measure("status line (200 columns)", kFrames, status);
    measure("borders (4 panes, 200x49)", kFrames, borders);
    measure("status line + borders", kFrames, [&] { return status() + borders(); });
    return 0;
}
