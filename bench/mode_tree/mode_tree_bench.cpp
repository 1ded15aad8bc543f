// The tree chooser is rebuilt and drawn under the server-state lock on every
// key and every redraw. Over 50 sessions of 5 windows of 4 panes (1,000
// pane rows, every row expanded, normal preview, a transcript per pane):
//   - one rebuild of the chooser plus the drawing of its overlay, as the
//     server does it (the texts of the drawn rows only);
//   - as the reference, the default tree row format expanded once for each
//     of the 1,000 panes over the same state.
// Prints the time of each and their ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>

#include "../common/bench_server_state.hpp"
#include "../common/bench_timing.hpp"
#include "chooser/mode_tree_build.hpp"
#include "chooser/mode_tree_render.hpp"
#include "format_runtime/runtime_format_context.hpp"
#include "format_runtime/variables.hpp"
#include "panes/pane_transcript.hpp"
#include "state/server_state.hpp"

namespace {

using namespace zenk;
using server::ModeTreeClientState;
using server::RuntimeFormatContext;
using server::ServerState;

// A session of the benchmark, each pane with a transcript showing a prompt.
void add_session(ServerState& state, const std::string& session, int windows, int panes) {
    core::Session& s = bench::add_session(state, session, windows, panes);
    for (const auto& [index, window] : s.windows) {
        for (const core::Pane& pane : window.panes) {
            auto transcript = server::make_shared_pane_transcript(100, pane.width, pane.height);
            transcript->with([](server::PaneTranscript& t) { t.terminal.feed("$ ls\r\nbench  src  tests\r\n$ "); });
            state.pane_transcripts[s.name][pane.id] = std::move(transcript);
        }
    }
}

}  // namespace

int main() {
    ServerState state;
    for (int i = 0; i < 50; ++i) add_session(state, "s" + std::to_string(i), 5, 4);
    server::SessionAttachedCounts counts{{bench::session_name("s0"), 1}};

    server::ModeTreeLaunch launch;
    ModeTreeClientState chooser = server::mode_tree::state_for_launch(launch, bench::session_name("s0"));
    for (const auto& [name, session] : state.sessions.iter()) {
        chooser.expanded.insert(server::mode_tree::session_key(name.str()));
        for (const auto& [index, window] : session.windows) {
            chooser.expanded.insert(server::mode_tree::window_key(name.str(), index));
        }
    }
    std::size_t panes = 0;
    std::size_t bytes = 0;
    const double chooser_ms = zenk::bench::best_of(7, [&] {
        ModeTreeClientState copy = chooser;
        // As the server draws it: the texts of the drawn rows only.
        server::ModeTreeBuild build = server::mode_tree_build::rebuild(copy, state, counts, {}, 1, std::time(nullptr),
                                                                       server::mode_tree_build::RowTexts::Later);
        server::mode_tree_build::complete_texts(build, copy, state, counts,
                                                server::mode_tree_render::drawn_rows(state, copy, build));
        bytes += server::mode_tree_render::render_mode_tree_overlay(state, copy, build).size();
        panes = 0;
        for (const auto& [key, item] : build.items) panes += item.depth == 2 ? 1 : 0;
    });

    const double rows_ms = zenk::bench::best_of(7, [&] {
        const server::FormatRequester requester{.attached = &counts};
        for (const auto& [name, session] : state.sessions.iter()) {
            const RuntimeFormatContext base = RuntimeFormatContext::for_session(state, name, requester);
            for (const auto& [index, window] : session.windows) {
                for (const core::Pane& pane : window.panes) {
                    RuntimeFormatContext context = base;
                    server::format_runtime::detail::set_window_and_pane(context, index, window, &pane);
                    bytes += server::format_runtime::render_runtime_template(
                                 server::mode_tree_build::kDefaultTreeRowFormat, context, false)
                                 .size();
                }
            }
        }
    });
    std::printf("chooser of %zu pane rows: build and overlay %.2f ms\n", panes, chooser_ms);
    std::printf("default row format expanded 1000 times: %.2f ms\n", rows_ms);
    std::printf("ratio %.2f (target at most 4)\n", chooser_ms / rows_ms);
    std::printf("(%zu bytes)\n", bytes);
    return 0;
}
