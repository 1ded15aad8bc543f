/*
 * Keeps the control clients' session names in step with the server and queues events to each
 * client's channel. The functions ending in \"_in\" work on a registry the caller has already
 * locked, and the coroutines take the lock and mostly call those. A failed send is how a vanished
 * client is noticed, and its entry is then removed. Counting and choosing a session also read the
 * registry of attached clients, which is locked and released before the control registry is
 * locked, so the two are not held together.
 */
#include "control/control_registry.hpp"

#include <limits>
#include <set>
#include <utility>

#include "context/async_guarded.hpp"
#include "clients/attach_registry.hpp"
#include "clients/client_registries.hpp"
#include "context/server_context.hpp"

namespace zenk::server {

void deliver_control_notification(ActiveControlState& registry, std::uint32_t pid, const std::string& line) {
    ActiveControl* client = registry.find_mut(pid);
    if (client == nullptr) return;
    if (!client->events.send(
            ControlServerEvent{ControlServerEvent::Kind::Notification, std::nullopt, line, std::nullopt})) {
        // The flag is set through the entry, so it has to come before the removal, after which the
        // client pointer is no longer valid.
        client->closed->store(true, std::memory_order_release);
        registry.remove(pid);
    }
}

}  // namespace zenk::server

namespace zenk::server::control {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kNoControlSession = "control session requires an attached client";

}  // namespace

proto::Result<void> set_control_session_in(ActiveControlState& registry, std::uint32_t pid,
                                           std::optional<proto::SessionName> session) {
    ActiveControl* client = registry.find_mut(pid);
    if (client == nullptr) return std::unexpected(proto::ZenkError::server(kNoControlSession));
    // Only a move between two different sessions changes the last one. Going from \"a\" to \"b\"
    // records \"a\"; setting \"b\" again, or clearing the session, leaves \"a\" in place.
    if (client->session_name && session && *client->session_name != *session) {
        client->last_session_name = client->session_name;
    }
    // Copied here because the event below takes the value by move.
    client->session_name = session;
    ControlServerEvent event{ControlServerEvent::Kind::SessionChanged, std::nullopt, {}, std::move(session)};
    if (!client->events.send(std::move(event))) {
        client->closed->store(true, std::memory_order_seq_cst);
        registry.remove(pid);
        return std::unexpected(proto::ZenkError::server(kNoControlSession));
    }
    return {};
}

void rename_control_session_in(ActiveControlState& registry, const proto::SessionName& from,
                               const proto::SessionName& to) {
    std::vector<std::uint32_t> gone;
    for (auto& [pid, client] : registry.clients_mut()) {
        // Checked before the session test skips the client, since a client now in another session
        // may still remember the renamed one as its last. A client with no last session does not
        // match.
        if (client.last_session_name == from) client.last_session_name = to;
        if (client.session_name != from) continue;
        client.session_name = to;
        if (!client.events.send(ControlServerEvent{ControlServerEvent::Kind::SessionChanged, std::nullopt, {}, to})) {
            client.closed->store(true, std::memory_order_seq_cst);
            gone.push_back(pid);
        }
    }
    // Removal waits until the loop is over, because erasing entries while walking the registry
    // could invalidate the iteration.
    for (std::uint32_t pid : gone) registry.remove(pid);
}

void refresh_control_session_in(ActiveControlState& registry, const proto::SessionName& session) {
    std::vector<std::uint32_t> gone;
    for (auto& [pid, client] : registry.clients_mut()) {
        if (!client.session_name || *client.session_name != session) continue;
        if (!client.events.send(ControlServerEvent{ControlServerEvent::Kind::Refresh, std::nullopt, {}, {}})) {
            gone.push_back(pid);
        }
    }
    for (std::uint32_t pid : gone) registry.remove(pid);
}

asio::awaitable<proto::Result<void>> set_control_session(const ServerContext& handler, std::uint32_t pid,
                                                         std::optional<proto::SessionName> session) {
    auto registry = co_await handler.control_clients().lock();
    co_return set_control_session_in(*registry, pid, std::move(session));
}

asio::awaitable<std::optional<ControlClientFlags>> control_client_flags(const ServerContext& handler,
                                                                        std::uint32_t pid) {
    auto registry = co_await handler.control_clients().lock();
    const ActiveControl* client = registry->find(pid);
    if (client == nullptr) co_return std::nullopt;
    // The flags are copied out while the lock is held, so the caller may use them after it is
    // released.
    co_return client->flags;
}

asio::awaitable<std::optional<proto::SessionName>> control_session_name(const ServerContext& handler,
                                                                        std::uint32_t pid) {
    auto registry = co_await handler.control_clients().lock();
    const ActiveControl* client = registry->find(pid);
    // An empty result means either that no such control client exists or that it has no session.
    if (client == nullptr) co_return std::nullopt;
    co_return client->session_name;
}

asio::awaitable<void> refresh_control_session(const ServerContext& handler, const proto::SessionName& session) {
    auto registry = co_await handler.control_clients().lock();
    refresh_control_session_in(*registry, session);
}

asio::awaitable<void> refresh_all_control_sessions(const ServerContext& handler) {
    // The names are gathered under the lock, which is released before refresh_control_session
    // takes it again for each name. The set keeps a client from being refreshed twice: with two
    // clients in \"a\" and one in \"b\", there are two calls and each client gets one event.
    std::set<proto::SessionName> sessions;
    {
        auto registry = co_await handler.control_clients().lock();
        for (const auto& [pid, client] : registry->clients()) {
            if (client.session_name) sessions.insert(*client.session_name);
        }
    }
    for (const proto::SessionName& session : sessions) co_await refresh_control_session(handler, session);
}

asio::awaitable<void> send_control_notification_to(const ServerContext& handler, std::uint32_t pid, std::string line) {
    auto registry = co_await handler.control_clients().lock();
    deliver_control_notification(*registry, pid, line);
}

std::uint64_t control_attached_count(const ActiveControlState& registry, const proto::SessionName& session) {
    std::uint64_t count = 0;
    for (const auto& [pid, client] : registry.clients()) {
        if (client.session_name && *client.session_name == session) ++count;
    }
    return count;
}

asio::awaitable<std::uint64_t> attached_count(const ServerContext& handler, const proto::SessionName& session) {
    std::uint64_t attached = 0;
    {
        auto registry = co_await handler.attached_clients().lock();
        for (const auto& [pid, client] : registry->clients()) {
            if (client.session_name == session) ++attached;
        }
    }
    std::uint64_t control = 0;
    {
        auto registry = co_await handler.control_clients().lock();
        control = control_attached_count(*registry, session);
    }
    // The sum stops at the largest value instead of wrapping round to a small count. Testing
    // against the maximum minus the second number avoids overflowing in the test itself.
    co_return attached > std::numeric_limits<std::uint64_t>::max() - control ? std::numeric_limits<std::uint64_t>::max()
                                                                             : attached + control;
}

asio::awaitable<std::size_t> session_client_count(const ServerContext& handler, const proto::SessionName& session) {
    std::uint64_t count = 0;
    {
        auto attached = co_await handler.attached_clients().lock();
        // The attached clients are counted by attach_registry here, not by the loop that
        // attached_count uses, so a change to one count does not carry over to the other.
        count = attach_registry::attached_count(*attached, session);
    }
    std::uint64_t control = 0;
    {
        auto registry = co_await handler.control_clients().lock();
        control = control_attached_count(*registry, session);
    }
    const std::uint64_t sum = count > std::numeric_limits<std::uint64_t>::max() - control
                                  ? std::numeric_limits<std::uint64_t>::max()
                                  : count + control;
    co_return static_cast<std::size_t>(sum);
}

// Gives the count as it will be once the client is in the session. With two clients there, a third
// coming from elsewhere gives 3, while one of the two switching to the same session gives 2. At
// the largest value nothing is added.
asio::awaitable<std::uint64_t> attached_count_after_switch(const ServerContext& handler, ManagedClient client,
                                                           const proto::SessionName& session) {
    const std::uint64_t count = co_await attached_count(handler, session);
    bool already_there = false;
    if (client.kind == ManagedClient::Kind::Attached) {
        auto registry = co_await handler.attached_clients().lock();
        const ActiveAttach* found = registry->find(client.id);
        already_there = found != nullptr && found->session_name == session;
    } else {
        auto registry = co_await handler.control_clients().lock();
        const ActiveControl* found = registry->find(client.id);
        already_there = found != nullptr && found->session_name == session;
    }
    if (already_there || count == std::numeric_limits<std::uint64_t>::max()) co_return count;
    co_return count + 1;
}

asio::awaitable<std::optional<proto::SessionName>> current_session_candidate(const ServerContext& handler,
                                                                             std::uint32_t pid) {
    std::optional<proto::SessionName> only_attached;
    {
        auto registry = co_await handler.attached_clients().lock();
        // A pid found among the attached clients is settled here, and the control registry is not
        // asked.
        if (registry->find(pid)) co_return registry->current_session_candidate(pid);
        only_attached = registry->current_session_candidate(pid);
    }
    auto registry = co_await handler.control_clients().lock();
    // A control client's own session comes before the only attached client's.
    if (const ActiveControl* own = registry->find(pid); own && own->session_name) co_return own->session_name;
    // Reached when the pid has no control session of its own. The candidate saved from the
    // attached clients goes first, and the control registry's is the last resort.
    if (only_attached) co_return only_attached;
    co_return registry->current_session_candidate(pid);
}

std::vector<std::string> config_error_lines(const proto::ZenkError& error) {
    std::vector<std::string> lines;
    // Errors of other kinds become one line from their message. Only server errors are split, as
    // several start-up errors may be joined in one text.
    if (error.kind() != proto::ZenkError::Kind::Server) {
        lines.push_back("%config-error " + error.message());
        return lines;
    }
    std::string_view rest = error.text();
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // Without a further line feed the rest becomes empty, which ends the loop after this line.
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        // A carriage return is dropped only in front of a line feed. The text \"a\\r\\n\\nb\"
        // gives two lines, for \"a\" and \"b\", with the blank one skipped, but a carriage return
        // at the very end of the text stays.
        if (!line.empty() && line.back() == '\r' && end != std::string_view::npos) line.remove_suffix(1);
        if (!line.empty()) lines.push_back("%config-error " + std::string(line));
    }
    return lines;
}

asio::awaitable<void> deliver_startup_config_errors(const ServerContext& handler, std::uint32_t pid) {
    // Taking the errors empties the held list, so a later call delivers only what was added since.
    // The control lock is taken anew for each line, so other notifications may come in between.
    std::vector<proto::ZenkError> errors = co_await handler.take_startup_config_errors();
    for (const proto::ZenkError& error : errors) {
        for (std::string& line : config_error_lines(error)) {
            co_await send_control_notification_to(handler, pid, std::move(line));
        }
    }
}

}  // namespace zenk::server::control
