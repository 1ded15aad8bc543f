// One request of a handle operation and the one answer variant it accepts.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <string_view>

#include "zenk/proto/request.hpp"
#include "zenk/proto/response.hpp"
#include "zenk/sdk/error.hpp"
#include "zenk/sdk/transport.hpp"

namespace zenk::sdk::detail {

// Sends `request` and returns the answer when it is of kind `accepted`;
// another variant is `session::unexpected_response` with `command`.
// Transport and server errors come back unchanged.
boost::asio::awaitable<Result<proto::Response>> exchange(TransportClient transport, proto::Request request,
                                                         proto::ResponseKind accepted, std::string_view command);

// `exchange` for an operation whose answer carries nothing the caller needs.
boost::asio::awaitable<Result<void>> exchange_ok(TransportClient transport, proto::Request request,
                                                 proto::ResponseKind accepted, std::string_view command);

// Requires "sdk.pane.by_id" (the check of every by-id pane operation).
boost::asio::awaitable<Result<void>> require_pane_by_id(TransportClient transport);

}  // namespace zenk::sdk::detail
