// Runtime formats over a server state of sessions, windows and panes (the
// model alone, no pane programs):
//   - the default status line of a session with 20 windows, with one client
//     attached, as the status line of that client expands it on every redraw;
//   - a pane listing over every pane of the server (1000 panes), one
//     expansion per pane, as `list-panes -a -F` does.
// Prints the time per expansion and per listing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "../common/bench_server_state.hpp"
#include "../common/bench_timing.hpp"
#include "zenk/core/options/option_store.hpp"
#include "format_runtime/runtime_format_context.hpp"
#include "state/server_state.hpp"

namespace {

using namespace zenk;
using server::FormatRequester;
using server::RuntimeFormatContext;
using server::ServerState;

constexpr const char* kListPanesFormat =
    "#{session_name}:#{window_index}.#{pane_index}: [#{pane_width}x#{pane_height}] "
    "[history #{history_size}/#{history_limit}, #{history_bytes} bytes] #{pane_id}"
    "#{?pane_active, (active),}#{?pane_dead, (dead),}";

proto::SessionName name(const std::string& text) { return bench::session_name(text); }

// `windows` windows of `panes` panes each in a new session, window 2 current.
void add_session(ServerState& state, const std::string& session, int windows, int panes) {
    core::Session& s = bench::add_session(state, session, windows, panes);
    (void)s.select_window(2);
}

}  // namespace

int main() {
    ServerState status_state;
    add_session(status_state, "work", 20, 2);
    server::SessionAttachedCounts counts{{name("work"), 1}};
    const proto::SessionName work = name("work");
    const std::string status_format(
        status_state.options.resolve_array_values(&work, proto::OptionName::StatusFormat).at(0));
    const auto context =
        RuntimeFormatContext::for_target(status_state, *proto::Target::parse("work"), FormatRequester{.attached = &counts});
    std::printf("status line: %s\n", server::format_runtime::render_runtime_template(status_format, context, true).c_str());
    constexpr int kStatusExpansions = 2000;
    std::size_t bytes = 0;
    double status_us = zenk::bench::best_of<std::micro>(5, [&] {
        for (int i = 0; i < kStatusExpansions; ++i) {
            bytes += server::format_runtime::render_runtime_template(status_format, context, true).size();
        }
    });
    std::printf("default status line, 20 windows: %.1f us per expansion\n", status_us / kStatusExpansions);

    ServerState list_state;
    for (int s = 0; s < 10; ++s) add_session(list_state, "s" + std::to_string(s), 25, 4);
    std::size_t panes = 0;
    double list_us = zenk::bench::best_of<std::micro>(5, [&] {
        panes = 0;
        for (const auto& [session_name, session] : list_state.sessions.iter()) {
            for (const auto& [index, window] : session.windows) {
                for (const auto& pane : window.panes) {
                    auto pane_context = RuntimeFormatContext::for_target(
                        list_state, proto::Target{proto::PaneTarget{session_name, index, pane.index}});
                    bytes += server::format_runtime::render_runtime_template(kListPanesFormat, pane_context, false)
                                 .size();
                    ++panes;
                }
            }
        }
    });
    std::printf("list-panes -a -F over %zu panes: %.0f us per listing (%.2f us per pane; %zu bytes)\n", panes,
                list_us, list_us / static_cast<double>(panes), bytes);
    return 0;
}
