// The text queries behind a pane handle's reads: pane lists, a pane's
// details line and its session, window and pane records.
//
// A pane, window or session that has gone reads as absent, the default
// details or fewer records (`is_gone_error`); every other error is returned.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <vector>

#include "zenk/sdk/info.hpp"
#include "zenk/sdk/pane_ref.hpp"
#include "zenk/sdk/transport.hpp"

namespace zenk::sdk::info {

// The panes of one window, or of the whole session, in the server's order.
boost::asio::awaitable<Result<std::vector<PaneEntry>>> list_pane_entries(TransportClient transport,
                                                                         proto::SessionName session,
                                                                         std::optional<std::uint32_t> window_index);

// The entry in `pane`'s slot, absent when there is none.
boost::asio::awaitable<Result<std::optional<PaneEntry>>> current_pane_entry(TransportClient transport, PaneRef pane);

// Where the pane with `pane_id` sits in `session`, absent when nowhere.
boost::asio::awaitable<Result<std::optional<PaneRef>>> current_pane_ref_for_id(TransportClient transport,
                                                                               proto::SessionName session,
                                                                               std::uint32_t pane_id);

// The pane's details; the default details when it is gone.
boost::asio::awaitable<Result<LiveDetails>> fetch_live_details_or_default(TransportClient transport, PaneRef pane);

// The session, window and pane records of `pane`.
boost::asio::awaitable<Result<InfoSnapshot>> pane_info_snapshot(TransportClient transport, PaneRef pane);

}  // namespace zenk::sdk::info
