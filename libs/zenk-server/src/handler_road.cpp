// The follow-up steps of the handler road that every handler shares.
#include "handler_road.hpp"
#include "zenk/server/control/control_registry.hpp"

#include <algorithm>
#include <atomic>
#include <vector>

#include "zenk/async/blocking_lock.hpp"
#include "zenk/async/broadcast.hpp"
#include "zenk/core/options/option_store.hpp"
#include "zenk/server/client_registries.hpp"
#include "zenk/server/lifecycle_events.hpp"
#include "zenk/server/session_leases.hpp"

namespace zenk::server {

namespace asio = boost::asio;

asio::awaitable<bool> RequestHandler::queue_shutdown_if_server_empty() const {
    // The session check and the option are read under one lock, so no session can appear between
    // them. With sessions left the option is not consulted, and a value that is missing or not
    // exactly "on" counts as off.
    bool empty_and_on = co_await road::under_state_lock(*this, [](HandlerState& state) {
        if (!state.sessions.iter().empty()) return false;
        auto value = state.options.resolve(nullptr, proto::OptionName::ExitEmpty);
        return value.has_value() && *value == "on";
    });
    // Marking happens after the locked step has finished; the same answer goes back to the caller,
    // true when shutdown was marked.
    if (empty_and_on) mark_shutdown_pending();
    co_return empty_and_on;
}

namespace {

// Takes the records of the session's clients out of the registry.
template <typename Record>
std::vector<Record> take_session_clients(ClientRegistry<Record>& registry, const proto::SessionName& session) {
    std::vector<Record> taken;
    auto& clients = registry.clients_mut();
    for (auto it = clients.begin(); it != clients.end();) {
        // A client that is on no session yields null here and stays in the registry.
        const proto::SessionName* on = it->second.session();
        if (on != nullptr && *on == session) {
            // The record is moved out before its node is erased; erase then returns the next
            // position, so the loop advances by itself only when nothing was taken.
            taken.push_back(std::move(it->second));
            it = clients.erase(it);
        } else {
            ++it;
        }
    }
    return taken;
}

}  // namespace

// Sums attached and control clients. Each registry lock is released at the end of its block before
// the next is taken, so the two are never held together and the sum is not one snapshot: a client
// may come or go between the halves.
asio::awaitable<std::size_t> RequestHandler::attached_count(const proto::SessionName& session) const {
    std::size_t count = 0;
    {
        auto attached = co_await attached_clients().lock();
        count += road::session_client_count(*attached, session);
    }
    {
        auto control = co_await control_clients().lock();
        count += road::session_client_count(*control, session);
    }
    co_return count;
}

// Attached clients draw from the session on their own until the attach task
// takes redraw requests.
asio::awaitable<void> RequestHandler::refresh_attached_session(const proto::SessionName&) const { co_return; }
// Control clients of the session look at its panes again.
asio::awaitable<void> RequestHandler::refresh_control_session(const proto::SessionName& session) const {
    co_await control::refresh_control_session(*this, session);
}

// The session is gone: its clients leave the registries at once, and their
// tasks are told to end (a task already gone has nothing to hear).
asio::awaitable<void> RequestHandler::exit_attached_session(const proto::SessionName& session) const {
    // The records are moved into a local list under the registry lock, and the clients are told
    // only after it is released. This list also keeps each client's flag, sender and key table
    // usable once the registry has forgotten them.
    std::vector<ActiveAttach> attached_gone;
    {
        auto attached = co_await attached_clients().lock();
        attached_gone = take_session_clients(*attached, session);
    }
    for (ActiveAttach& client : attached_gone) {
        // The flag is set before the message is sent, so a task woken by the message already finds
        // itself closed.
        client.cells.closed->store(true, std::memory_order_release);
        (void)client.control.send(AttachControl{AttachControl::Kind::Detach, {}});
    }
    // The state lock is taken only when some client held a key table. The registry lock is already
    // released by then, so the two locks never overlap here.
    const bool held_tables = std::any_of(attached_gone.begin(), attached_gone.end(),
                                         [](const ActiveAttach& client) { return client.key_table.has_value(); });
    if (held_tables) {
        auto state = co_await this->state().lock();
        for (const ActiveAttach& client : attached_gone) {
            // One reference is dropped per client, so two clients in the same table release it
            // twice.
            if (client.key_table) state->key_bindings.unref_table(*client.key_table);
        }
    }
    // Control clients follow the same order: taken out under their own lock, then flagged closed,
    // then sent the exit event.
    std::vector<ActiveControl> control_gone;
    {
        auto control = co_await control_clients().lock();
        control_gone = take_session_clients(*control, session);
    }
    for (ActiveControl& client : control_gone) {
        client.closed->store(true, std::memory_order_release);
        (void)client.events.send(ControlServerEvent{ControlServerEvent::Kind::Exit, std::nullopt, {}});
    }
}

void RequestHandler::sync_session_silence_timers(const proto::SessionName&) const {}

// Entries are keyed by a pair whose first part starts with the session name, so comparing that
// name alone removes the session's timers whatever the rest of the key holds.
void RequestHandler::cancel_session_silence_timers(const proto::SessionName& session) const {
    silence_timers().with([&](SilenceTimers& timers) {
        std::erase_if(timers, [&](const auto& entry) { return entry.first.first == session.str(); });
        return 0;
    });
}

void RequestHandler::remove_session_leases(const std::vector<proto::SessionName>& sessions) const {
    // The qualifier is needed: unqualified, the name would find this member function, which hides
    // the free function of the same name.
    server::remove_session_leases(*this, sessions);
}

}  // namespace zenk::server
