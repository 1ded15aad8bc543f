// clock-mode: puts the pane (the target, else the requester's input target)
// into clock mode with a fresh generation, discarding copy mode; raises
// pane-mode-changed only when the pane was not showing the clock already;
// redraws the session (the clock with it) and starts the generation's timer.
#include <utility>

#include <boost/asio/this_coro.hpp>

#include "state/input_target.hpp"
#include "clients/client_registries.hpp"
#include "clock_mode/clock_mode.hpp"
#include "handling/road.hpp"
#include "context/async_guarded.hpp"
#include "context/server_context.hpp"
#include "panes/pane_transcript.hpp"
#include "state/server_state.hpp"
#include "zenk/core/lifecycle/lifecycle_event.hpp"
#include "zenk/proto/response_payload.hpp"
#include "hooks/lifecycle_emit.hpp"
#include "views/attach_refresh.hpp"

namespace zenk::server {

namespace asio = boost::asio;

asio::awaitable<HandleOutcome> commands::clock_mode(const ServerContext& server, proto::ClockModeRequest request,
                                                    const RequestOrigin& origin) {
    std::optional<proto::SessionName> current;
    {
        auto attached = co_await server.attached_clients().lock();
        current = attached->current_session_candidate(origin.client_id);
    }
    struct Entered {
        proto::PaneTarget target;
        std::uint64_t generation = 0;
        bool was_clock = false;
    };
    auto entered = co_await road::under_state_lock(server, [&](ServerState& state) -> proto::Result<Entered> {
        auto target = pane_support::resolve_input_target(state, request.target, current);
        if (!target) return std::unexpected(std::move(target).error());
        auto handle = state.transcript_handle(*target);
        if (!handle) return std::unexpected(std::move(handle).error());
        return (*handle)->with([&](PaneTranscript& t) {
            Entered out{*target};
            out.was_clock = t.mode && std::holds_alternative<PaneClockMode>(*t.mode);
            // Copy mode's state goes with the mode it leaves.
            out.generation = t.enter_clock_mode();
            return out;
        });
    });
    if (!entered) co_return road::error_response(std::move(entered).error());
    const proto::PaneTarget target = entered->target;
    clock_mode::spawn_clock_mode_timer(server, co_await asio::this_coro::executor, target, entered->generation);
    if (!entered->was_clock) {
        core::LifecycleEvent event = core::lifecycle::PaneModeChanged{target};
        co_await emit(server, std::move(event), origin.hooks);
    }
    co_await refresh_attached_session(server, target.session_name);
    co_return proto::Response::from(proto::ClockModeResponse{target, true});
}

}  // namespace zenk::server
