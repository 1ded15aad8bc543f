// The registries of attached clients (ActiveAttachState) and of control-mode
// clients (ActiveControlState), keyed by client id (the peer's process id).
//
// Minimal form: the records hold what the server core reads (the client's
// session); the attach and control upgrades register clients with their
// channels, flags and access modes. A 64-bit registration number keeps an
// older connection of the same process from removing a newer record.
//
// Thread-safety: external synchronization (each behind its own asynchronous
// lock in the request handler; attach before control in the lock order).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace zenk::server {

struct ClientRegistration {
    std::uint64_t registration = 0;
    std::string session_name;
};

class ClientRegistry {
public:
    // The session of the client registered under `pid`; else, when exactly
    // one client is registered, that client's session; else nothing.
    std::optional<std::string> current_session_candidate(std::uint32_t pid) const {
        if (auto it = clients_.find(pid); it != clients_.end()) {
            return it->second.session_name;
        }
        if (clients_.size() == 1) {
            return clients_.begin()->second.session_name;
        }
        return std::nullopt;
    }

    std::uint64_t register_client(std::uint32_t client_id, std::string session_name) {
        std::uint64_t registration = ++registrations_;
        clients_[client_id] = ClientRegistration{registration, std::move(session_name)};
        return registration;
    }

    // Removes the record only when it is still the given registration.
    bool unregister_client(std::uint32_t client_id, std::uint64_t registration) {
        auto it = clients_.find(client_id);
        if (it == clients_.end() || it->second.registration != registration) {
            return false;
        }
        clients_.erase(it);
        return true;
    }

    std::size_t size() const { return clients_.size(); }

    // Clients whose session is `session`.
    std::size_t count_for_session(std::string_view session) const {
        std::size_t count = 0;
        for (const auto& [id, client] : clients_) count += client.session_name == session ? 1 : 0;
        return count;
    }

    // Forgets every client of a session that has gone.
    void remove_session_clients(std::string_view session) {
        std::erase_if(clients_, [&](const auto& entry) { return entry.second.session_name == session; });
    }

    // Every client of `old_name` now names `new_name`.
    void rename_session(std::string_view old_name, const std::string& new_name) {
        for (auto& [id, client] : clients_) {
            if (client.session_name == old_name) client.session_name = new_name;
        }
    }

private:
    std::map<std::uint32_t, ClientRegistration> clients_;
    std::uint64_t registrations_ = 0;
};

struct ActiveAttachState : ClientRegistry {};
struct ActiveControlState : ClientRegistry {};

}  // namespace zenk::server
