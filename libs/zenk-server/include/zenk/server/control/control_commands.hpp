// Running one command line of a control client: the parsed commands run in
// order, each as the request a client would send for it, under the same
// access rules as requests on the socket (a read-only client may run only
// what a read-only client may send); the first failure ends the list.
//
// The commands a control client can run so far are the session commands
// (attach-session, has-session, kill-session, list-sessions,
// rename-session); any other is answered "'{name}' is not supported in
// control mode yet".
//
// Thread-safety: runs on the server's runtime; takes the state lock only
// inside the request handlers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "zenk/core/command_parser/parsed_commands.hpp"
#include "zenk/ipc/peer.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/server/request_handler.hpp"

namespace zenk::server::control {

struct ControlCommandResult {
    std::optional<std::string> output;
    proto::Result<void> result;
};

boost::asio::awaitable<ControlCommandResult> execute_control_commands(RequestHandler handler,
                                                                      core::command_parser::ParsedCommands commands,
                                                                      ipc::PeerIdentity peer,
                                                                      std::uint64_t connection_id);

}  // namespace zenk::server::control
