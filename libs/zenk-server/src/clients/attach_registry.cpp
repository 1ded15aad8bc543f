/*
 * Reads and edits the client table inside an ActiveAttachState that the caller has already locked.
 * Each function scans the table or looks up one id and returns copies, so a result stays usable
 * after the lock is gone. The synchronous resolve_attached_client_pid decides which client a
 * command means; session_for_attached_client builds on that choice, and the coroutine of the same
 * name wraps it in the registry's lock.
 */
#include "clients/attach_registry.hpp"

#include <string>

#include "context/async_guarded.hpp"
#include "context/server_context.hpp"

namespace zenk::server {
namespace attach_registry {

namespace {

// Shared by toggle_read_only and last_session_for_client, so that both report a missing id in the
// same words.
proto::ZenkError client_disappeared() { return proto::ZenkError::server("attached client disappeared"); }

}  // namespace

std::uint64_t attached_count(const ActiveAttachState& state, const proto::SessionName& session) {
    std::uint64_t count = 0;
    for (const auto& [pid, client] : state.clients()) {
        if (client.session_name == session && !client.suspended) ++count;
    }
    return count;
}

void rename_session(ActiveAttachState& state, const proto::SessionName& old_name,
                    const proto::SessionName& new_name) {
    for (auto& [pid, client] : state.clients_mut()) {
        // The two fields are tested separately because either may hold the old name: renaming a to
        // c for a client that shows b and came from a changes only last_session. An empty
        // last_session equals no name and stays empty.
        if (client.session_name == old_name) client.session_name = new_name;
        if (client.last_session == old_name) client.last_session = new_name;
    }
}

proto::Result<ClientFlags> toggle_read_only(ActiveAttachState& state, std::uint32_t client) {
    ActiveAttach* found = state.find_mut(client);
    if (found == nullptr) return std::unexpected(client_disappeared());
    // The new state follows read-only alone. A client with just ignore-size set gets both flags on
    // the first call and loses both on the second, so an ignore-size set on its own does not
    // survive two toggles.
    const bool on = !found->flags.contains(ClientFlags::kReadOnly);
    found->flags.set(ClientFlags::kReadOnly, on);
    found->flags.set(ClientFlags::kIgnoreSize, on);
    return found->flags;
}

proto::Result<std::optional<proto::SessionName>> last_session_for_client(const ActiveAttachState& state,
                                                                         std::uint32_t client) {
    const ActiveAttach* found = state.find(client);
    if (found == nullptr) return std::unexpected(client_disappeared());
    return found->last_session;
}

// The registry is ordered by id, so its order is already ascending.
std::vector<std::uint32_t> attached_client_pids_except(const ActiveAttachState& state, std::uint32_t client) {
    std::vector<std::uint32_t> ids;
    for (const auto& [pid, entry] : state.clients()) {
        if (pid != client) ids.push_back(pid);
    }
    return ids;
}

std::vector<std::uint32_t> attached_client_pids_for_session(const ActiveAttachState& state,
                                                            const proto::SessionName& session,
                                                            std::optional<std::uint32_t> leave_out) {
    std::vector<std::uint32_t> ids;
    for (const auto& [pid, entry] : state.clients()) {
        // An empty leave_out compares unequal to every id, so passing none leaves nobody out and
        // needs no branch of its own.
        if (entry.session_name == session && pid != leave_out) ids.push_back(pid);
    }
    return ids;
}

proto::Result<std::uint32_t> resolve_attached_client_pid(const ActiveAttachState& state, std::uint32_t client,
                                                         std::string_view command) {
    if (state.size() == 0) {
        return std::unexpected(proto::ZenkError::server(std::string(command) + " requires an attached client"));
    }
    // An exact match comes before the lone-client fallback. With clients 4 and 7, asking for 7
    // gives 7 and asking for 9 is ambiguous; with only 4 registered, asking for 9 gives 4.
    if (state.find(client) != nullptr) return client;
    if (state.size() == 1) return state.clients().begin()->first;
    return std::unexpected(
        proto::ZenkError::server(std::string(command) + " requires an unambiguous attached client"));
}

proto::Result<std::optional<proto::SessionName>> session_for_attached_client(const ActiveAttachState& state,
                                                                             std::uint32_t client,
                                                                             std::string_view command) {
    // Tested before resolving, which would turn the empty registry into an error.
    if (state.size() == 0) return std::optional<proto::SessionName>{};
    auto resolved = resolve_attached_client_pid(state, client, command);
    if (!resolved) return std::unexpected(resolved.error());
    // The lookup cannot miss: the id was just taken from this same state, which the caller keeps
    // locked.
    return std::optional(state.find(*resolved)->session_name);
}

}  // namespace attach_registry

boost::asio::awaitable<proto::Result<std::uint32_t>> resolve_attached_client_pid(const ServerContext& handler,
                                                                                 std::uint32_t client,
                                                                                 std::string_view command) {
    // The view does not own its text, so a copy is kept in the coroutine across the wait for the
    // lock.
    const std::string name(command);
    auto attached = co_await handler.attached_clients().lock();
    co_return attach_registry::resolve_attached_client_pid(*attached, client, name);
}

}  // namespace zenk::server
