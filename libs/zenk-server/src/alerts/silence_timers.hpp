// Silence timers: a window whose monitor-silence is N seconds gets a silence
// alert once it printed nothing for N seconds. At most one timer per
// (session, window index), in the context's SilenceTimers registry.
//
// One task per window: output moves the timer's deadline and leaves the
// task sleeping (it wakes at the old deadline, finds a later one and sleeps
// on), so a busy pane with a long timer keeps one task, not one per chunk.
// A removed timer's task is cancelled at once; a deadline that moves
// earlier wakes the task to sleep again. Generations come from one counter
// for the whole registry and never repeat, so a late task can never pass
// for a newer timer.
//
// Thread-safety: the registry's blocking lock is held for short map work
// only, never across a suspension and never with the state lock. Timer
// tasks run on the server's runtime; timers are cancelled through it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "zenk/proto/identity.hpp"
#include "context/side_registries.hpp"

namespace zenk::server {

class ServerContext;
class ServerState;

namespace alerts {

// One window's wanted timer: 0 seconds is none.
struct DesiredSilenceTimer {
    proto::SessionName session;
    std::uint32_t window_index = 0;
    std::uint32_t session_id = 0;
    std::uint32_t window_id = 0;
    std::uint64_t seconds = 0;
};

// The next generation of the registry (saturating).
std::uint64_t next_silence_generation(SilenceTimers& timers);

// Records where timer tasks run (once; later calls change nothing).
void install_silence_runtime(const ServerContext& server, const boost::asio::any_io_executor& executor);

// Replaces the window's timer (0 seconds removes it); its countdown starts
// again from the full value.
void configure_silence_timer(const ServerContext& server, const DesiredSilenceTimer& timer);
void remove_silence_timer(const ServerContext& server, const proto::WindowTarget& target);
// Removes every timer of the session.
void cancel_silence_timers_of(const ServerContext& server, const proto::SessionName& session);

// Under the state lock: the timers every window of the session wants, in
// window-index order; every session's when `session` is none.
std::vector<DesiredSilenceTimer> desired_silence_timers(const ServerState& state,
                                                        const proto::SessionName* session);

// The session's timers follow its options; timers of sessions that no
// longer exist go too.
boost::asio::awaitable<void> sync_session_silence_timers(ServerContext server, proto::SessionName session);
// The same started on the server's runtime without waiting for it (nothing
// before the first pane's callbacks installed the runtime). Call with no
// lock held.
void schedule_silence_timer_sync(const ServerContext& server, const proto::SessionName& session);
// After a monitor-silence change: every session's windows for a global
// scope, else the scope's session's.
boost::asio::awaitable<void> sync_alert_timers_for_option_scope(const ServerContext& server,
                                                                proto::OptionScopeSelector scope);

// The registry's keys (for tests and diagnostics).
std::vector<std::pair<std::string, std::uint32_t>> silence_timer_keys(const ServerContext& server);

}  // namespace alerts
}  // namespace zenk::server
