/*
 * Answers whether a pane shows the clock and takes it out of that mode. Leaving goes in a fixed
 * order: clear the mode, put the pane's own lines back on the clients, raise the mode change
 * event, then refresh the session. The timer is not stopped here; its next tick finds no clock
 * generation and ends by itself.
 */
#include "clock_mode/clock_mode_exit.hpp"

#include <string>

#include <variant>

#include "zenk/core/lifecycle/lifecycle_event.hpp"
#include "clock_mode/clock_mode.hpp"
#include "handling/road.hpp"
#include "context/async_guarded.hpp"
#include "hooks/hook_runtime.hpp"
#include "panes/pane_transcript.hpp"
#include "state/server_state.hpp"
#include "hooks/lifecycle_emit.hpp"
#include "views/attach_refresh.hpp"

namespace zenk::server::clock_mode {

namespace asio = boost::asio;

namespace {

bool shows_clock(const PaneTranscript& transcript) {
    return transcript.mode && std::holds_alternative<PaneClockMode>(*transcript.mode);
}

}  // namespace

asio::awaitable<proto::Result<bool>> target_is_in_clock_mode(const ServerContext& server, proto::PaneTarget target) {
    co_return co_await road::under_state_lock(server, [&](ServerState& state) -> proto::Result<bool> {
        auto handle = state.transcript_handle(target);
        if (!handle) return std::unexpected(handle.error());
        return (*handle)->with([](PaneTranscript& transcript) { return shows_clock(transcript); });
    });
}

asio::awaitable<proto::Result<bool>> exit_clock_mode(const ServerContext& server, proto::PaneTarget target) {
    auto left = co_await road::under_state_lock(server, [&](ServerState& state) -> proto::Result<bool> {
        auto handle = state.transcript_handle(target);
        if (!handle) return std::unexpected(handle.error());
        // The check and the reset are one step under the locks, so when two keys arrive together
        // only one caller gets true and raises the event.
        return (*handle)->with([](PaneTranscript& transcript) {
            if (!shows_clock(transcript)) return false;
            transcript.mode.reset();
            return true;
        });
    });
    if (!left || !*left) co_return left;
    // The state lock was let go in between, so the pane may have vanished or left the view; the
    // restore is then empty and is not sent, but the event is still raised.
    std::string restore = co_await road::under_state_lock(
        server, [&](ServerState& state) { return render_clock_restore_for_pane(state, target); });
    if (!restore.empty()) co_await send_session_overlay(server, target.session_name, std::move(restore), false);
    core::LifecycleEvent event = core::lifecycle::PaneModeChanged{target};
    const HookRuntime hooks;
    co_await emit(server, std::move(event), hooks);
    co_await refresh_attached_session(server, target.session_name);
    co_return true;
}

}  // namespace zenk::server::clock_mode
