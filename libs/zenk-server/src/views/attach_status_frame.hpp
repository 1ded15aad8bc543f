// The status line of one attached client, drawn for its own terminal and
// wrapped as a frame, without sending it: the client's status timer draws
// it itself, and only when it differs from what it drew last.
#pragma once

#include <cstdint>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"

namespace zenk::server {

class ServerContext;

// Errors: the client is not attached ("refresh-client" needs one); the
// session is gone.
boost::asio::awaitable<proto::Result<std::string>> attached_client_status_frame(const ServerContext& server,
                                                                                const proto::SessionName& session,
                                                                                std::uint32_t client);

}  // namespace zenk::server
