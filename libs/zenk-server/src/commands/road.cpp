// The follow-up steps of the handler road that every handler shares.
#include "road.hpp"
#include "control/control_registry.hpp"

#include <algorithm>
#include <atomic>
#include <vector>

#include "zenk/async/blocking_lock.hpp"
#include "zenk/async/broadcast.hpp"
#include "zenk/core/options/option_store.hpp"
#include "clients/client_registries.hpp"
#include "hooks/lifecycle_events.hpp"
#include "sdk/session_leases.hpp"

namespace zenk::server {

namespace asio = boost::asio;

asio::awaitable<bool> ServerContext::queue_shutdown_if_server_empty() const {
    // Both conditions are read under one state lock, so the session list and the option belong to
    // the same moment. An option without a value counts as off.
    bool empty_and_on = co_await road::under_state_lock(*this, [](ServerState& state) {
        if (!state.sessions.iter().empty()) return false;
        auto value = state.options.resolve(nullptr, proto::OptionName::ExitEmpty);
        return value.has_value() && *value == "on";
    });
    // Marked after the state lock is released; the caller gets the same result back.
    if (empty_and_on) mark_exit_empty_shutdown_pending();
    co_return empty_and_on;
}

// Control clients of the session look at its panes again.
asio::awaitable<void> ServerContext::refresh_control_session(const proto::SessionName& session) const {
    co_await control::refresh_control_session(*this, session);
}

void ServerContext::sync_session_silence_timers(const proto::SessionName&) const {}

void ServerContext::cancel_session_silence_timers(const proto::SessionName& session) const {
    silence_timers().with([&](SilenceTimers& timers) {
        // The timer key is a pair whose first half is the session name. Comparing that half alone
        // drops every timer of the session, whatever the second half holds.
        std::erase_if(timers, [&](const auto& entry) { return entry.first.first == session.str(); });
        return 0;
    });
}

void ServerContext::remove_session_leases(const std::vector<proto::SessionName>& sessions) const {
    // The namespace qualifier is needed: inside the class the bare name finds this member, which
    // takes no context argument.
    server::remove_session_leases(*this, sessions);
}

}  // namespace zenk::server
