// Runs one command as the dispatch does: the command gets its own copy of
// the server context and of the origin, so the awaitable may be kept and
// awaited later; gives the command's answer.
#pragma once

#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "zenk/proto/response.hpp"
#include "handling/commands.hpp"
#include "handling/handle_outcome.hpp"
#include "context/server_context.hpp"

namespace zenk::server {

template <typename Payload>
boost::asio::awaitable<proto::Response> run_command(
    boost::asio::awaitable<HandleOutcome> (*command)(const ServerContext&, Payload, const RequestOrigin&),
    ServerContext server, std::type_identity_t<Payload> payload, RequestOrigin origin = {}) {
    HandleOutcome outcome = co_await command(server, std::move(payload), origin);
    co_return std::move(outcome.response);
}

}  // namespace zenk::server
