/*
 * Finds the client a command applies to by asking the attached registry for the requester first
 * and the control registry second. What both registries list is gathered on the way, so a
 * requester found in neither can still be resolved when exactly one client exists. Each lock is
 * released before the next is taken, so the gathered list is not a snapshot of a single moment.
 */
#include "clients/managed_client.hpp"

#include <string>
#include <vector>

#include "context/async_guarded.hpp"
#include "clients/client_registries.hpp"
#include "context/server_context.hpp"

namespace zenk::server::control {

namespace asio = boost::asio;

asio::awaitable<proto::Result<ManagedClient>> resolve_managed_client(const ServerContext& handler,
                                                                     std::string_view command,
                                                                     std::uint32_t requester) {
    std::vector<ManagedClient> all;
    {
        auto registry = co_await handler.attached_clients().lock();
        if (registry->find(requester) != nullptr) co_return ManagedClient{ManagedClient::Kind::Attached, requester};
        for (const auto& [pid, client] : registry->clients()) all.push_back({ManagedClient::Kind::Attached, pid});
    }
    {
        auto registry = co_await handler.control_clients().lock();
        if (registry->find(requester) != nullptr) co_return ManagedClient{ManagedClient::Kind::Control, requester};
        for (const auto& [pid, client] : registry->clients()) all.push_back({ManagedClient::Kind::Control, pid});
    }
    if (all.empty()) {
        co_return std::unexpected(proto::ZenkError::server(std::string(command) + " requires an attached client"));
    }
    // Both kinds count together: one attached and one control client already make two, and the
    // command is refused.
    if (all.size() > 1) {
        co_return std::unexpected(
            proto::ZenkError::server(std::string(command) + " requires an unambiguous attached client"));
    }
    co_return all.front();
}

}  // namespace zenk::server::control
