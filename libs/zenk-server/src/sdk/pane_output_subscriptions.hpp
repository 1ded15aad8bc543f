// The requests through which client-library connections read a pane's
// output by cursor: subscribe (by target or by pane id, from now on or from
// the oldest retained chunk), read a batch, unsubscribe.
//
// Limits: 16 subscriptions per connection, 64 per pane, 64 events per read;
// a subscription unused for 300 seconds is dropped by the next operation of
// any connection. A reader that fell behind the pane's ring gets a lag
// answer with the recent output (at most 64 KiB) and reads on from where
// the ring resumes. When a pane exits, its subscriptions stay while their
// readers keep reading at least every 2 seconds (`watch_exited_pane_drain`).
//
// Thread-safety: runs on the server's runtime; the state lock and the
// subscription lock are taken one after the other, never together.
#pragma once

#include <cstdint>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "zenk/core/events/output_ring.hpp"
#include "zenk/core/events/subscription_registry.hpp"
#include "zenk/proto/request_records_client.hpp"
#include "zenk/proto/request_records_pane.hpp"
#include "zenk/proto/response.hpp"
#include "zenk/proto/response_records_sdk.hpp"
#include "context/server_context.hpp"

namespace zenk::server {
class ServerState;
}

namespace zenk::server::control {

inline constexpr std::size_t kLagRecentOutputLimit = 65536;
inline constexpr std::chrono::seconds kExitedPaneDrainIdle{2};
inline constexpr std::chrono::milliseconds kExitedPaneDrainPoll{25};

proto::PaneOutputLagNotice lag_dto(const core::events::OutputGap& gap);

bool cleanup_pane_output_subscriptions(const ServerContext& handler,
                                       const std::vector<core::events::PaneOutputSubscriptionKey>& panes);

// Watches a draining pane until its readers stopped for 2 seconds (or it is
// no longer draining), then drops its subscriptions.
boost::asio::awaitable<void> watch_exited_pane_drain(WeakServerContext handler,
                                                     core::events::PaneOutputSubscriptionKey pane);
// For an exited pane: when subscriptions watch it, marks it draining and
// starts its watch on the caller's runtime.
boost::asio::awaitable<void> begin_exited_pane_drain(const ServerContext& handler,
                                                     core::events::PaneOutputSubscriptionKey pane);

}  // namespace zenk::server::control
