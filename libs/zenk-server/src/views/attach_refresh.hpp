// Redrawing the attached terminal clients of a session alone, without the
// control clients' refresh that `ServerContext::refresh_attached_session`
// adds: for redraws that only change what terminals show (output of a
// visible pane no client follows), which control clients get as %output.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "zenk/proto/identity.hpp"

namespace zenk::server {

class ServerContext;

boost::asio::awaitable<void> refresh_attached_terminals(const ServerContext& server, const proto::SessionName& session);

}  // namespace zenk::server
