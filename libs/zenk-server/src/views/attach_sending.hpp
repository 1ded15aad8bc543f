// Sending to attach tasks: controls, overlays, the end of a session and the
// shell command a client runs on its own terminal.
//
// Thread-safety: each takes the registries' locks one at a time; call with
// no lock held.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "zenk/proto/attach.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"
#include "clients/attach_control.hpp"

namespace zenk::server {

class ServerContext;

// Queues `control` for the client's attach task and answers the session
// the client showed. A switch advances the client's switch generation;
// the ending controls (detach, exited, detach-kill, detach-exec) set its
// closing flag first. With `session`, the client is recorded as showing
// it (the one it showed becomes its last session when they differ).
// "{command} requires an attached client" when the client is not
// registered, or its task has gone (its entry is then removed). Pass the
// control as a named local (std::move), never a temporary.
boost::asio::awaitable<proto::Result<proto::SessionName>> send_attach_control(const ServerContext& server,
                                                                              std::uint32_t client,
                                                                              AttachControl control,
                                                                              std::optional<proto::SessionName> session,
                                                                              std::string_view command);
// Shows `frame` over the view of every client of the session that is not
// suspended and puts `restore` back after `display_time` (a restore is
// dropped by a client that switched view or showed a newer overlay since);
// an empty `restore` draws the client's view again instead, for a frame
// drawn over a row of the panes.
// True when at least one client was sent the overlay.
boost::asio::awaitable<bool> send_attached_overlay(const ServerContext& server, const proto::SessionName& session,
                                                   std::string frame, std::string restore,
                                                   std::chrono::nanoseconds display_time);
// The session has ended: its attached clients are told "[exited]" and
// leave the registry (clients that showed it last forget it), and its
// control clients are ended.
boost::asio::awaitable<void> exit_attached_session(const ServerContext& server, const proto::SessionName& session);
// The shell command a client of the session runs on its own terminal
// (a lock command, detach-client -E): `command` with the shell and
// directory of a run-shell child of the session.
boost::asio::awaitable<proto::Result<proto::attach::AttachShellCommand>> attach_shell_command_for_session(
    const ServerContext& server, const proto::SessionName& session, std::string command);

}  // namespace zenk::server
