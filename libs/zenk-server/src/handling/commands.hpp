// The commands: one function per request kind the server carries out, all
// with one signature, listed in requests/routes.def (which dispatch.cpp turns
// into its switch). Each is defined in its family's file in commands/, a
// mode's in the folder of its mode.
//
// A command runs on the server's runtime; `server` and `origin` must outlive
// the awaited command (the dispatch keeps both in its own frame).
#pragma once

#include <boost/asio/awaitable.hpp>

#include "zenk/proto/request_payload.hpp"

namespace zenk::server {

class ServerContext;
struct RequestOrigin;
struct HandleOutcome;

namespace commands {

#define ZENK_ROUTE(Kind, function, ...)                                                                     \
    boost::asio::awaitable<HandleOutcome> function(const ServerContext& server,                             \
                                                   proto::RequestPayload<proto::RequestKind::Kind> request, \
                                                   const RequestOrigin& origin);
#include "requests/routes.def"

}  // namespace commands

}  // namespace zenk::server
