// The central request dispatch: every request that reaches the server is
// carried out here.
//
// The capability handshake is answered here; every other request first takes
// the held start-up configuration errors (answered instead of the request,
// once); then the request goes to its route. The routes are generated from
// the one request list (zenk/proto/request_list.def): a kind whose handler
// exists has a `route` overload in dispatch.cpp; every other kind is
// answered with the server error "'{}' is not supported by this server yet"
// (the command name) until its handler is built.
//
// Thread-safety: runs on the server's runtime; the handler is shared.
#pragma once

#include <cstdint>

#include <boost/asio/awaitable.hpp>

#include "zenk/proto/request.hpp"
#include "zenk/proto/response.hpp"
#include "zenk/server/request_handler.hpp"

namespace zenk::server {

// What handling one request gives: the answer (and, with the attach and
// control upgrades, what the connection turns into).
struct HandleOutcome {
    proto::Response response;
};

boost::asio::awaitable<HandleOutcome> dispatch_request(RequestHandler handler, proto::Request request,
                                                       std::uint32_t client_id, std::uint64_t connection_id);

}  // namespace zenk::server
