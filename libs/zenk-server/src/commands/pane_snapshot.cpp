// pane-snapshot: the visible screen of a pane with a content revision.
#include <algorithm>

#include "handling/road.hpp"
#include "zenk/async/blocking_lock.hpp"
#include "zenk/core/events/snapshot_coalescer.hpp"
#include "zenk/core/screen/screen_writer.hpp"
#include "sdk/pane_snapshot.hpp"
#include "context/side_registries.hpp"
#include "commands/pane_snapshot.hpp"

namespace zenk::server {

namespace asio = boost::asio;

namespace {

std::uint16_t clamp16(std::uint64_t value) { return static_cast<std::uint16_t>(std::min<std::uint64_t>(value, 65535)); }

}  // namespace

asio::awaitable<HandleOutcome> commands::pane_snapshot(const ServerContext& server, proto::PaneTarget target,
                                                       const RequestOrigin&) {
    auto response = co_await road::under_state_lock(
        server, [&](ServerState& state) { return handle_resolved_pane_snapshot(server, state, target); });
    co_return response;
}

proto::Response handle_resolved_pane_snapshot(const ServerContext& server, const ServerState& state,
                                              const proto::PaneTarget& target) {
    auto pane = pane_id_for_target(state.sessions, target.session_name, target.window_index, target.pane_index);
    if (!pane) return road::error_response(pane.error());
    auto transcript = state.transcript_handle(target);
    if (!transcript) return road::error_response(transcript.error());

    proto::PaneSnapshotResponse snapshot;
    std::uint64_t output_sequence = 0;
    std::uint64_t history_length = 0;
    std::uint64_t history_bytes = 0;
    (*transcript)->with([&](PaneTranscript& pane_transcript) {
        const core::Screen& screen = pane_transcript.terminal.screen();
        output_sequence = pane_transcript.output_sequence;
        snapshot.cols = clamp16(screen.screen_size_x());
        snapshot.rows = clamp16(screen.screen_size_y());
        snapshot.cursor =
            proto::PaneSnapshotCursor{clamp16(screen.cursor_y()), clamp16(screen.cursor_x()),
                                      (screen.mode() & core::mode::kCursorVisible) != 0, screen.cursor_style()};
        history_length = screen.grid().history_size();
        history_bytes = screen.history_bytes();
        snapshot.cells = pane_snapshot::collect_cells(screen, snapshot.cols, snapshot.rows, history_length);
        return 0;
    });
    std::uint64_t fingerprint =
        pane_snapshot::compute_snapshot_fingerprint(snapshot.cols, snapshot.rows, snapshot.cells, snapshot.cursor,
                                                    output_sequence, history_length, history_bytes, pane->value);
    snapshot.revision = server.snapshot_revisions().with([&](PaneSnapshotRevisionRegistry& registry) {
        return pane_snapshot::revision_for(registry, pane->value, fingerprint);
    });
    server.snapshot_coalescers().with([&](core::events::PaneSnapshotCoalescerRegistry& registry) {
        registry.observe(pane->value, snapshot.revision, core::events::MonotonicClock::now());
        return 0;
    });
    return proto::Response::from(std::move(snapshot));
}

void forget_pane_snapshot_coalescers(const ServerContext& server, const std::vector<proto::PaneId>& panes) {
    server.snapshot_coalescers().with([&](core::events::PaneSnapshotCoalescerRegistry& coalescers) {
        server.snapshot_revisions().with([&](PaneSnapshotRevisionRegistry& revisions) {
            for (proto::PaneId pane : panes) {
                coalescers.forget(pane.value);
                revisions.revisions.erase(pane.value);
            }
            return 0;
        });
        return 0;
    });
}

}  // namespace zenk::server
