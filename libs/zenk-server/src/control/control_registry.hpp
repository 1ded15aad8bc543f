// What command handlers, the lifecycle task and control connections do with
// the registry of control clients (ActiveControlState, clients/client_registries.hpp):
// move a client to another session, read its session and flags, tell the
// clients of a session to look at its panes again, send one client a line,
// and hand a newly registered client the start-up configuration errors
// still pending.
//
// A send to a client whose connection task has gone removes its record.
//
// Thread-safety: the `_in` forms need the registry's lock held; the others
// take it themselves, one short step at a time, never with the state lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"
#include "clients/control_client_flags.hpp"
#include "clients/managed_client.hpp"

namespace zenk::server {
class ServerContext;
struct ActiveControlState;

// Queues the line to the client's control task; a client whose task is
// gone is marked closed and removed.
void deliver_control_notification(ActiveControlState& registry, std::uint32_t pid, const std::string& line);

}  // namespace zenk::server

namespace zenk::server::control {

// Moves the client; its previous session becomes its last session when both
// are present and differ. "control session requires an attached client"
// when it is not registered or its task has gone (then it is removed).
proto::Result<void> set_control_session_in(ActiveControlState& registry, std::uint32_t pid,
                                           std::optional<proto::SessionName> session);
// Every client on `session` is told to refresh; a client whose task has
// gone is removed.
void refresh_control_session_in(ActiveControlState& registry, const proto::SessionName& session);
// A session renamed: clients that named it (as their session or their last
// one) name it by its new name, and those on it are told their session's
// new name, which their task follows (its panes' output is looked up by
// it). A client whose task has gone is removed.
void rename_control_session_in(ActiveControlState& registry, const proto::SessionName& from,
                               const proto::SessionName& to);

boost::asio::awaitable<proto::Result<void>> set_control_session(const ServerContext& handler, std::uint32_t pid,
                                                                std::optional<proto::SessionName> session);
boost::asio::awaitable<std::optional<ControlClientFlags>> control_client_flags(const ServerContext& handler,
                                                                               std::uint32_t pid);
boost::asio::awaitable<std::optional<proto::SessionName>> control_session_name(const ServerContext& handler,
                                                                               std::uint32_t pid);
boost::asio::awaitable<void> refresh_control_session(const ServerContext& handler, const proto::SessionName& session);
// `refresh_control_session` for each session that has control clients.
boost::asio::awaitable<void> refresh_all_control_sessions(const ServerContext& handler);
boost::asio::awaitable<void> send_control_notification_to(const ServerContext& handler, std::uint32_t pid,
                                                          std::string line);

// Control clients on `session`.
std::uint64_t control_attached_count(const ActiveControlState& registry, const proto::SessionName& session);
// Attached clients plus control clients on `session` (saturating).
boost::asio::awaitable<std::uint64_t> attached_count(const ServerContext& handler, const proto::SessionName& session);
// The same without the suspended attached clients: the count the session's
// clients are shown (the status line, formats) and alerts go by.
boost::asio::awaitable<std::size_t> session_client_count(const ServerContext& handler,
                                                         const proto::SessionName& session);
// The count once `client` switched to `session`: one more unless it is
// already there.
boost::asio::awaitable<std::uint64_t> attached_count_after_switch(const ServerContext& handler, ManagedClient client,
                                                                  const proto::SessionName& session);
// The attach registry's candidate, else the control registry's.
boost::asio::awaitable<std::optional<proto::SessionName>> current_session_candidate(const ServerContext& handler,
                                                                                    std::uint32_t pid);

// "%config-error" lines: a server error line by line (carriage returns
// before a newline dropped, empty lines skipped), any other error as its
// display text.
std::vector<std::string> config_error_lines(const proto::ZenkError& error);
// Takes the pending start-up configuration errors (no later request is
// answered with them) and sends them to the client as "%config-error" lines.
boost::asio::awaitable<void> deliver_startup_config_errors(const ServerContext& handler, std::uint32_t pid);

}  // namespace zenk::server::control
