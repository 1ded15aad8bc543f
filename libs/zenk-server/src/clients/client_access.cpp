// What a change of a user's access does to its clients that are already
// attached or in control mode.
#include "clients/client_access.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "zenk/async/blocking_lock.hpp"
#include "zenk/core/lifecycle/lifecycle_event.hpp"
#include "context/async_guarded.hpp"
#include "clients/client_registries.hpp"
#include "hooks/hook_runtime.hpp"
#include "context/server_context.hpp"
#include "hooks/lifecycle_emit.hpp"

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

asio::awaitable<void> disconnect_clients_by_uid(const ServerContext& server, std::uint32_t uid) {
    std::vector<std::pair<std::uint32_t, proto::SessionName>> attached_of_user;
    std::vector<async::Sender<AttachControl>> senders;
    {
        auto attached = co_await server.attached_clients().lock();
        for (const auto& [pid, client] : attached->clients()) {
            if (client.uid != uid) continue;
            attached_of_user.emplace_back(pid, client.session_name);
            senders.push_back(client.control);
        }
    }
    for (std::size_t i = 0; i < attached_of_user.size(); ++i) {
        if (senders[i].send(AttachControl{AttachControl::Kind::Detach, "server-access"})) {
            const auto& [pid, session] = attached_of_user[i];
            // Awaited from a local: GCC 12 destroys a converted temporary
            // argument of an awaited call twice.
            core::LifecycleEvent event = core::lifecycle::ClientDetached{session, std::to_string(pid)};
            co_await emit(server, std::move(event), HookRuntime{});
        }
    }

    std::vector<std::uint32_t> control_of_user;
    {
        auto control = co_await server.control_clients().lock();
        for (const auto& [pid, client] : control->clients()) {
            if (client.uid == uid) control_of_user.push_back(pid);
        }
    }
    for (std::uint32_t pid : control_of_user) {
        std::string reason = "access not allowed";
        auto ended = co_await exit_control_client(server, pid, std::move(reason));
        if (ended && *ended) {
            core::LifecycleEvent event = core::lifecycle::ClientDetached{**ended, std::to_string(pid)};
            co_await emit(server, std::move(event), HookRuntime{});
        }
    }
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
