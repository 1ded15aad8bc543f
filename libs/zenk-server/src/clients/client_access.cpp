// What a change of a user's access does to its clients that are already
// attached or in control mode (disconnecting them, which emits lifecycle
// events, is the server-access command's: commands/server_access.hpp).
#include "clients/client_access.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "zenk/async/blocking_lock.hpp"
#include "context/async_guarded.hpp"
#include "clients/client_registries.hpp"
#include "context/server_context.hpp"

namespace zenk::server {

namespace asio = boost::asio;

AccessMode access_mode_for_peer(const ServerContext& server, const ipc::PeerIdentity& peer) {
    return server.server_access().with([&](const ServerAccessStore& store) { return store.mode_for(peer.uid); });
}

asio::awaitable<void> update_live_access_mode(const ServerContext& server, std::uint32_t uid, AccessMode mode) {
    std::vector<proto::SessionName> sessions;
    {
        auto attached = co_await server.attached_clients().lock();
        for (auto& [pid, client] : attached->clients_mut()) {
            if (client.uid != uid) continue;
            client.access_mode = mode;
            const bool read_only = mode == AccessMode::ReadOnly;
            client.flags.set(ClientFlags::kReadOnly, read_only);
            client.flags.set(ClientFlags::kIgnoreSize, read_only);
            sessions.push_back(client.session_name);
        }
    }
    {
        auto control = co_await server.control_clients().lock();
        for (auto& [pid, client] : control->clients_mut()) {
            if (client.uid == uid) client.access_mode = mode;
        }
    }
    std::sort(sessions.begin(), sessions.end());
    sessions.erase(std::unique(sessions.begin(), sessions.end()), sessions.end());
    // The attached clients of these sessions are redrawn by their attach
    // tasks once frames are rendered; nothing to draw yet.
}

asio::awaitable<proto::Result<std::optional<proto::SessionName>>> exit_control_client(const ServerContext& server,
                                                                                      std::uint32_t pid,
                                                                                      std::string reason) {
    auto control = co_await server.control_clients().lock();
    ActiveControl* client = control->find_mut(pid);
    if (client == nullptr) {
        co_return std::unexpected(proto::ZenkError::server("detach-client requires an attached client"));
    }
    std::optional<proto::SessionName> session = client->session_name;
    client->closed->store(true, std::memory_order_release);
    std::optional<std::string> said;
    if (!reason.empty()) said = std::move(reason);  // no reason: a bare exit line
    if (!client->events.send(ControlServerEvent{ControlServerEvent::Kind::Exit, std::move(said), {}, std::nullopt})) {
        control->remove(pid);  // its task is gone already
    }
    co_return session;
}

}  // namespace zenk::server
