// Small services about clients that the client commands (attach-session,
// switch-client, detach-client, list-clients, refresh-client ...) share:
// the printed flag list of a client, the rows of a client listing, which
// client a `-t target-client` names, the requester's user and write
// permission, a client's environment and its copy into a session, the
// effective terminal description of a client, the sort-order words, and
// fitting a session to an attaching client and to those left when one goes.
//
// None keeps state. The coroutines take the state, attach-registry and
// control-registry locks one at a time, never two together; their callers
// hold none of them. `update_environment_from_client` runs under the
// caller's state lock; the other plain functions take no lock.
//
// Thread-safety: as above.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "zenk/proto/client_terminal.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"
#include "clients/managed_client.hpp"
#include "zenk/types/terminal_size.hpp"

namespace zenk::server {

class ServerState;
class ServerContext;
struct ActiveAttach;
struct ActiveControl;

using ClientEnvironment = std::unordered_map<std::string, std::string>;
using control::ManagedClient;

// The non-empty slots joined with ",".
std::string format_client_flags(std::span<const std::string_view> slots);
// attached, focused, ignore-size, no-detach-on-destroy, read-only,
// active-pane, suspended, UTF-8 as the client has them.
std::string format_attached_client_flags(const ActiveAttach& client);
// attached, focused, control-mode, no-output, wait-exit, pause-after=N and
// UTF-8 as the client has them.
std::string format_control_client_flags(const ActiveControl& client);

// One row of a client listing, copied out of the registries.
struct ListClientSnapshot {
    std::string name;  // terminal path, else the id in decimal
    std::string tty;   // terminal path, else empty
    std::optional<proto::SessionName> session_name;
    std::optional<proto::SessionName> last_session;
    // The table the client's keys go to: the one it was moved into, else its
    // session's default; empty for a control client.
    std::string key_table;
    std::string termname;
    std::string termtype;
    std::string termfeatures;
    std::string flags;
    std::uint64_t sequence = 0;
    std::uint32_t pid = 0;
    std::uint32_t uid = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    bool control_mode = false;
    bool utf8 = false;
    bool read_only = false;
};

// Attached clients (by id), then control clients (by id).
boost::asio::awaitable<std::vector<ListClientSnapshot>> list_clients_snapshot(const ServerContext& handler);

// The user id of the requester's client; the server's own user for a
// requester that is no client.
boost::asio::awaitable<std::uint32_t> requester_uid(const ServerContext& handler, std::uint32_t requester);
// The user the requester runs as: its client's user when it is a client,
// else the owner of its process; nothing when that cannot be read. Checks
// that must not trust the server's own user as a fallback use this one.
boost::asio::awaitable<std::optional<std::uint32_t>> requester_user_id(const ServerContext& handler,
                                                                       std::uint32_t requester);
// False for a read-only attached or control client; any other requester may
// write.
boost::asio::awaitable<bool> requester_can_write(const ServerContext& handler, std::uint32_t requester);

// The client a `-t target-client` text names (see clients/client_targets.hpp for
// the matching rule). "can't find client: {text}" when none; without a text
// (or "=") the errors of `resolve_managed_client`.
boost::asio::awaitable<proto::Result<ManagedClient>> resolve_target_managed_client(
    const ServerContext& handler, std::string_view command, std::optional<std::string_view> target,
    std::uint32_t requester);
// The same, refusing a control client with "{command} requires an attached
// client".
boost::asio::awaitable<proto::Result<std::uint32_t>> resolve_target_attach_client_pid(
    const ServerContext& handler, std::string_view command, std::optional<std::string_view> target,
    std::uint32_t requester);

// The environment of process `pid`; for the server itself its own
// environment only when it runs as the hidden daemon.
std::optional<ClientEnvironment> client_environment_snapshot(std::uint32_t pid);
// The real user id of process `pid`, when it can be read.
std::optional<std::uint32_t> process_user_id(std::uint32_t pid);

// Copies the variables named by the session's update-environment option
// from the client into the session's environment.
void update_environment_from_client(ServerState& state, const proto::SessionName& session,
                                    const ClientEnvironment& environment);

// The reported terminal refined by the client's environment: UTF-8 from
// ZENK or the locale variables, and Windows Terminal's features.
proto::ClientTerminalContext effective_client_terminal_context(const ClientEnvironment* environment,
                                                               const proto::ClientTerminalContext& reported);
// Appends `feature` unless the list holds it already (ignoring ASCII case).
void push_unique_terminal_feature(std::vector<std::string>& features, std::string_view feature);

enum class SessionSortOrder : std::uint8_t { Index, Name, Activity, Creation, Modifier, Order, Size, None };
// Trimmed and lower-cased; an unknown or empty word is None, not an error.
SessionSortOrder parse_session_sort_order(std::optional<std::string_view> word);

// Sizes the session and its panes to the client, less its status line;
// nothing for an absent size or one with 0 columns or rows.
boost::asio::awaitable<proto::Result<void>> resize_session_for_attach_client(const ServerContext& handler,
                                                                             const proto::SessionName& session,
                                                                             std::optional<TerminalSize> size);

// Fits the session again to the clients still showing it, as an attach
// fits it to the attaching one: to the most recently attached of them that
// does not ignore its size, and redraws them; nothing when none is left.
// For a client that leaves the session (detaches, goes away, switches).
boost::asio::awaitable<proto::Result<void>> refit_session_to_clients(const ServerContext& handler,
                                                                     const proto::SessionName& session);

}  // namespace zenk::server
