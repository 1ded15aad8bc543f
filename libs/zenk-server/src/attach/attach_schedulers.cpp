/*
 * Works out when an attached client's status line is next due, from the options of the session it
 * shows. A target is reduced to its session name, the session to an interval read under the state
 * lock, and the interval to a new deadline in the caller's scheduler. The arguments are references
 * used across suspensions, so they must outlive the awaited call.
 */
#include "attach/attach_schedulers.hpp"

#include "context/async_guarded.hpp"
#include "clients/attach_target.hpp"
#include "state/pane_spawning.hpp"
#include "state/server_state.hpp"
#include "context/server_context.hpp"
#include "zenk/text/number.hpp"

namespace zenk::server {

namespace asio = boost::asio;

asio::awaitable<std::optional<std::chrono::seconds>> attached_status_interval(const ServerContext& handler,
                                                                              const proto::SessionName& session) {
    // Stays 15 when the option resolves to nothing; text that does not parse also gives 15.
    std::uint64_t seconds = 15;
    {
        auto state = co_await handler.state().lock();
        // Without a status line there is nothing to redraw.
        if (status_line_rows(state->options, session) == 0) co_return std::nullopt;
        if (auto value = state->options.resolve(&session, proto::OptionName::StatusInterval)) {
            seconds = text::parse_int<std::uint32_t>(*value).value_or(15);
        }
    }
    // A zero interval would set a deadline of now, due at once after every reschedule; none
    // disarms the timer instead.
    if (seconds == 0) co_return std::nullopt;
    co_return std::chrono::seconds(seconds);
}

asio::awaitable<void> reschedule_status_refresh_for_session(AttachStatusRefreshScheduler& scheduler,
                                                            const ServerContext& handler,
                                                            const proto::SessionName& session) {
    const auto interval = co_await attached_status_interval(handler, session);
    // Counts from now, after any wait for the lock, and replaces the earlier deadline, even one
    // brought forward by no_later_than.
    scheduler.reschedule(interval);
}

asio::awaitable<void> reschedule_status_refresh_for_target(AttachStatusRefreshScheduler& scheduler,
                                                           const ServerContext& handler,
                                                           const OpenAttachTarget& target) {
    co_await reschedule_status_refresh_for_session(scheduler, handler, target.session_name);
}

// With `changed` false the running deadline stands, so such calls cannot keep pushing the next
// redraw back.
asio::awaitable<void> reschedule_status_refresh_if_target_changed(AttachStatusRefreshScheduler& scheduler,
                                                                  const ServerContext& handler,
                                                                  const OpenAttachTarget& target, bool changed) {
    if (changed) co_await reschedule_status_refresh_for_target(scheduler, handler, target);
}

}  // namespace zenk::server
