// pane-snapshot: the visible screen of a pane with a content revision.
#include <algorithm>
#include <memory>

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

// Larger values saturate at 65535. A bare cast would keep the low 16 bits, so 70000 would come out
// as 4464 instead of 65535.
std::uint16_t clamp16(std::uint64_t value) { return static_cast<std::uint16_t>(std::min<std::uint64_t>(value, 65535)); }

}  // namespace

asio::awaitable<HandleOutcome> commands::pane_snapshot(const ServerContext& server, proto::PaneTarget target,
                                                       const RequestOrigin&) {
    // The lambda holds references to the coroutine's own parameters. They stay valid because the
    // frame lives until this co_await has finished.
    auto outcome = co_await road::under_state_lock(
        server, [&](ServerState& state) { return handle_resolved_pane_snapshot(server, state, target); });
    co_return outcome;
}

HandleOutcome handle_resolved_pane_snapshot(const ServerContext& server, const ServerState& state,
                                            const proto::PaneTarget& target) {
    // The pane id and the transcript are looked up separately, and each failure returns its own
    // error before any registry is touched. The id keys the revision and coalescer entries below.
    auto pane = pane_id_for_target(state.sessions, target.session_name, target.window_index, target.pane_index);
    if (!pane) return HandleOutcome(road::error_response(pane.error()));
    auto transcript = state.transcript_handle(target);
    if (!transcript) return HandleOutcome(road::error_response(transcript.error()));

    // Filled inside the transcript callback, where the screen may be read, and used after it.
    // Everything taken from the screen has to be passed to the constructor there.
    std::unique_ptr<pane_snapshot::SnapshotAnswer> answer;
    (*transcript)->with([&](PaneTranscript& pane_transcript) {
        const core::Screen& screen = pane_transcript.terminal.screen();
        const std::uint16_t cols = clamp16(screen.screen_size_x());
        const std::uint16_t rows = clamp16(screen.screen_size_y());
        const proto::PaneSnapshotCursor cursor{clamp16(screen.cursor_y()), clamp16(screen.cursor_x()),
                                               (screen.mode() & core::mode::kCursorVisible) != 0,
                                               screen.cursor_style()};
        const std::uint64_t history_length = screen.grid().history_size();
        answer = std::make_unique<pane_snapshot::SnapshotAnswer>(
            screen, cols, rows, history_length, cursor,
            pane_snapshot::PaneFacts{pane_transcript.output_sequence, history_length, screen.history_bytes(),
                                     pane->value});
        return 0;
    });
    // The revision depends on the pane id and the fingerprint of the finished answer, so this step
    // has to follow the transcript callback.
    const std::uint64_t revision = server.snapshot_revisions().with([&](PaneSnapshotRevisionRegistry& registry) {
        return pane_snapshot::revision_for(registry, pane->value, answer->fingerprint());
    });
    // The revision must be in place before head() is read for the response and before the same
    // number is reported to the coalescer.
    answer->set_revision(revision);
    server.snapshot_coalescers().with([&](core::events::PaneSnapshotCoalescerRegistry& registry) {
        registry.observe(pane->value, revision, core::events::MonotonicClock::now());
        return 0;
    });
    // The cells are made as the client reads them.
    HandleOutcome outcome(proto::Response::from(answer->head()));
    // Moving the answer leaves the local pointer null, so this comes after the last use of it, the
    // head() call above.
    outcome.produced = std::move(answer);
    return outcome;
}

void forget_pane_snapshot_coalescers(const ServerContext& server, const std::vector<proto::PaneId>& panes) {
    // The revision registry is entered while the coalescer registry is held. The snapshot handler
    // enters them one after the other, not nested; nesting them there in the opposite order could
    // deadlock with this.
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
