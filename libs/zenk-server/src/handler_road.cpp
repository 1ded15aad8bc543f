// The follow-up steps of the handler road that every handler shares.
#include "handler_road.hpp"

#include "zenk/async/blocking_lock.hpp"
#include "zenk/async/broadcast.hpp"
#include "zenk/core/options/option_store.hpp"
#include "zenk/server/client_registries.hpp"
#include "zenk/server/lifecycle_events.hpp"

namespace zenk::server {

namespace asio = boost::asio;

asio::awaitable<bool> RequestHandler::queue_shutdown_if_server_empty() const {
    bool empty_and_on = co_await road::under_state_lock(*this, [](HandlerState& state) {
        if (!state.sessions.iter().empty()) return false;
        auto value = state.options.resolve(nullptr, proto::OptionName::ExitEmpty);
        return value.has_value() && *value == "on";
    });
    if (empty_and_on) mark_shutdown_pending();
    co_return empty_and_on;
}

asio::awaitable<std::size_t> RequestHandler::attached_count(const proto::SessionName& session) const {
    std::size_t count = 0;
    {
        auto attached = co_await attached_clients().lock();
        count += attached->count_for_session(session.str());
    }
    {
        auto control = co_await control_clients().lock();
        count += control->count_for_session(session.str());
    }
    co_return count;
}

void RequestHandler::emit(std::string name) const { lifecycle_events().send(QueuedLifecycleEvent{std::move(name)}); }

// Attached clients draw from the session on their own until the attach task
// takes redraw requests; control clients likewise.
asio::awaitable<void> RequestHandler::refresh_attached_session(const proto::SessionName&) const { co_return; }
asio::awaitable<void> RequestHandler::refresh_control_session(const proto::SessionName&) const { co_return; }

asio::awaitable<void> RequestHandler::exit_attached_session(const proto::SessionName& session) const {
    {
        auto attached = co_await attached_clients().lock();
        attached->remove_session_clients(session.str());
    }
    auto control = co_await control_clients().lock();
    control->remove_session_clients(session.str());
}

void RequestHandler::sync_session_silence_timers(const proto::SessionName&) const {}

void RequestHandler::cancel_session_silence_timers(const proto::SessionName& session) const {
    silence_timers().with([&](SilenceTimers& timers) {
        std::erase_if(timers, [&](const auto& entry) { return entry.first.first == session.str(); });
        return 0;
    });
}

// Leases are kept by the client library's session-lease requests; nothing
// is stored for a session until those exist.
void RequestHandler::remove_session_leases(const std::vector<proto::SessionName>&) const {}

}  // namespace zenk::server
