// The reusable steps of attach-session. Defined in commands/client_attach.cpp;
// declared here, below the modes and the queue, which take them too.
//
// Thread-safety: runs on the server's runtime; each step takes the locks
// it needs one at a time.
#pragma once

#include <cstdint>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"

namespace zenk::server {

class ServerContext;
class ClientFlags;

// The session to attach when none is named: unattached first, then one
// whose pane program runs, then the most recently attached or active.
boost::asio::awaitable<proto::Result<proto::SessionName>> preferred_session_name(const ServerContext& server);
// Expands the template for the session into its working directory (an
// empty expansion clears it).
boost::asio::awaitable<proto::Result<void>> update_session_cwd_from_template(const ServerContext& server,
                                                                             const proto::SessionName& session,
                                                                             std::string template_text);
// Replaces the client's flags; a client admitted read-only stays so.
boost::asio::awaitable<proto::Result<void>> set_attached_client_flags(const ServerContext& server, std::uint32_t client,
                                                                      ClientFlags flags);

}  // namespace zenk::server
