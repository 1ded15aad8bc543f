// lock-client, lock-session and lock-server: each locked client is marked
// suspended and told to run the lock command (option lock-command) on its
// own terminal; the attach path clears the mark once that command has ended.
//
// The lock command runs as the client's user, so only that user may have it
// run: lock-client of another user's client is refused, and lock-session and
// lock-server lock only the clients of the requester's user.
//
// The attach registry's lock and the state lock are taken one at a time;
// between them the client may go or be locked by someone else, so the
// suspended mark is tested again before it is set. Redraws come after.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "handling/road.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"
#include "zenk/text/number.hpp"
#include "client_modes/client_departure.hpp"
#include "clients/attach_control.hpp"
#include "clients/attach_registry.hpp"
#include "clients/client_registries.hpp"
#include "clients/client_runtime.hpp"
#include "clients/client_targets.hpp"
#include "views/attach_sending.hpp"
#include "views/attach_refresh.hpp"

namespace zenk::server {

namespace asio = boost::asio;

namespace {

using LockUser = std::optional<std::uint32_t>;

proto::ZenkError lock_for_another_user() {
    return proto::ZenkError::server("lock-client cannot run a command for another user's client");
}

bool is_users(const ActiveAttach& client, LockUser user) { return user && client.uid == *user; }

// Locks one client of `user`: the session it shows when it was locked;
// nothing when it is gone, already suspended, or lock-command is empty.
asio::awaitable<proto::Result<std::optional<proto::SessionName>>> lock_attached_client(const ServerContext& server,
                                                                                       std::uint32_t pid,
                                                                                       LockUser user) {
    using Locked = std::optional<proto::SessionName>;
    proto::SessionName session;
    {
        auto attached = co_await server.attached_clients().lock();
        const ActiveAttach* client = attached->find(pid);
        if (client == nullptr) co_return Locked{};
        if (!is_users(*client, user)) co_return std::unexpected(lock_for_another_user());
        if (client->suspended) co_return Locked{};
        session = client->session_name;
    }
    std::string command;
    {
        auto state = co_await server.state().lock();
        if (auto value = state->options.resolve(&session, proto::OptionName::LockCommand)) command = *value;
    }
    if (command.empty()) co_return Locked{};
    auto shell = co_await attach_shell_command_for_session(server, session, std::move(command));
    if (!shell) co_return std::unexpected(std::move(shell).error());

    Locked locked;
    std::optional<ActiveAttach> gone;
    {
        auto attached = co_await server.attached_clients().lock();
        ActiveAttach* client = attached->find_mut(pid);
        if (client == nullptr || client->suspended) co_return Locked{};
        client->suspended = true;
        if (client->control.send(AttachControl::lock(std::move(*shell)))) {
            locked = client->session_name;
        } else {
            gone = attached->remove(pid);
        }
    }
    // A client whose task has gone leaves the registry here.
    co_await client_modes::client_departed(server, std::move(gone));
    co_return locked;
}

// The client a lock-client target names: "=" the requester (or the only
// client), a number a client id, other text a client's terminal.
asio::awaitable<proto::Result<std::uint32_t>> resolve_lock_client_pid(const ServerContext& server,
                                                                      std::uint32_t requester, std::string_view target) {
    if (!target.empty() && target.back() == ':') target.remove_suffix(1);
    if (target == "=") co_return co_await resolve_attached_client_pid(server, requester, "lock-client");
    auto attached = co_await server.attached_clients().lock();
    if (auto number = text::parse_int<std::uint32_t>(target)) {
        if (attached->find(*number) != nullptr) co_return *number;
        co_return std::unexpected(
            proto::ZenkError::server("lock-client client " + std::to_string(*number) + " is not attached"));
    }
    for (const auto& [pid, client] : attached->clients()) {
        if (attached_client_matches_target(pid, target)) co_return pid;
    }
    co_return std::unexpected(proto::ZenkError::server("can't find client: " + std::string(target)));
}

// The clients of `user`, in registry order; only those of `session` when
// one is given.
asio::awaitable<std::vector<std::uint32_t>> users_clients(const ServerContext& server, LockUser user,
                                                          const proto::SessionName* session) {
    std::vector<std::uint32_t> pids;
    auto attached = co_await server.attached_clients().lock();
    for (const auto& [pid, client] : attached->clients()) {
        if (is_users(client, user) && (session == nullptr || client.session_name == *session)) pids.push_back(pid);
    }
    co_return pids;
}

}  // namespace

asio::awaitable<HandleOutcome> commands::lock_client(const ServerContext& server, std::string target,
                                                     const RequestOrigin& origin) {
    const LockUser user = co_await requester_user_id(server, origin.client_id);
    auto pid = co_await resolve_lock_client_pid(server, origin.client_id, target);
    if (!pid) co_return road::error_response(std::move(pid).error());
    auto locked = co_await lock_attached_client(server, *pid, user);
    if (!locked) co_return road::error_response(std::move(locked).error());
    if (*locked) co_await refresh_attached_session(server, **locked);
    co_return proto::Response::from(proto::LockClientResponse{std::move(target)});
}

asio::awaitable<HandleOutcome> commands::lock_session(const ServerContext& server, proto::SessionName session,
                                                      const RequestOrigin& origin) {
    {
        auto state = co_await server.state().lock();
        if (state->sessions.session(session) == nullptr) {
            co_return road::error_response(proto::ZenkError::session_not_found(session.str()));
        }
    }
    const LockUser user = co_await requester_user_id(server, origin.client_id);
    for (std::uint32_t pid : co_await users_clients(server, user, &session)) {
        auto locked = co_await lock_attached_client(server, pid, user);
        if (!locked) co_return road::error_response(std::move(locked).error());
    }
    co_await refresh_attached_session(server, session);
    co_return proto::Response::from(proto::LockSessionResponse{std::move(session)});
}

asio::awaitable<HandleOutcome> commands::lock_server(const ServerContext& server, proto::NoPayload,
                                                     const RequestOrigin& origin) {
    const LockUser user = co_await requester_user_id(server, origin.client_id);
    std::vector<proto::SessionName> sessions;
    for (std::uint32_t pid : co_await users_clients(server, user, nullptr)) {
        auto locked = co_await lock_attached_client(server, pid, user);
        if (!locked) co_return road::error_response(std::move(locked).error());
        if (*locked) sessions.push_back(std::move(**locked));
    }
    std::sort(sessions.begin(), sessions.end(),
              [](const proto::SessionName& a, const proto::SessionName& b) { return a.str() < b.str(); });
    sessions.erase(std::unique(sessions.begin(), sessions.end()), sessions.end());
    for (const auto& session : sessions) co_await refresh_attached_session(server, session);
    co_return proto::Response::from(proto::LockServerResponse{});
}

}  // namespace zenk::server
