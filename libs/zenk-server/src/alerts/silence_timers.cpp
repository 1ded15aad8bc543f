/*
 * Keeps one one-shot timer per monitored window, keyed by session name and window index, and
 * queues a silence alert when its deadline passes. Configuring a window writes its deadline into
 * the shared timer table and starts a sleeping coroutine if the entry has none. That coroutine
 * trusts only the table: on waking it looks its entry up again and then sleeps on, fires or ends,
 * so other code steers it by changing the entry and waking it. The sync functions read the wanted
 * timers under the state lock, release it, then bring the table in line. No timer starts before
 * install_silence_runtime has supplied an executor.
 */
#include "alerts/silence_timers.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <set>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "zenk/async/blocking_lock.hpp"
#include "zenk/async/task_set.hpp"
#include "zenk/core/session/session.hpp"
#include "zenk/core/window/window.hpp"
#include "alerts/alert_options.hpp"
#include "alerts/window_alerts.hpp"
#include "context/async_guarded.hpp"
#include "context/server_context.hpp"
#include "diagnostics/diagnostics.hpp"
#include "options/option_values.hpp"
#include "state/server_state.hpp"

namespace zenk::server {

namespace asio = boost::asio;

struct SilenceTimerRuntime {
    asio::any_io_executor executor;
};

// The timer one coroutine sleeps on. Its address also serves as the coroutine's identity: look_at
// compares it with the task stored in the entry.
struct SilenceTimerTask {
    explicit SilenceTimerTask(const asio::any_io_executor& executor) : timer(executor) {}
    asio::steady_timer timer;
};

namespace alerts {

namespace {

using Clock = std::chrono::steady_clock;
using Key = std::pair<std::string, std::uint32_t>;

void report_timer_failure(std::string_view label, std::exception_ptr failure) {
    diag_warn(std::string(label) + " failed: " + async::describe_failure(failure));
}

// Wakes the task on its runtime: it looks at its entry again.
void wake(const std::shared_ptr<SilenceTimerTask>& task) {
    if (!task) return;
    // The cancel is posted to the timer's own executor because a steady_timer may not be used from
    // several threads at once. The captured pointer keeps the timer alive until the handler has
    // run.
    asio::post(task->timer.get_executor(), [task] { task->timer.cancel(); });
}

// Clamps the wait so that adding it cannot overflow the clock. With seconds = UINT64_MAX the
// minimum is `most`, the whole seconds left before time_point::max(), rounded down, so the sum
// stays in range.
Clock::time_point deadline_after(std::uint64_t seconds) {
    const auto now = Clock::now();
    const auto most = std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max() - now).count();
    const auto bounded = static_cast<std::int64_t>(std::min<std::uint64_t>(seconds, static_cast<std::uint64_t>(most)));
    return now + std::chrono::seconds(bounded);
}

// What a waking task finds: go on sleeping until `deadline`, fire, or end.
struct Look {
    enum class Step : std::uint8_t { End, Sleep, Fire } step = Step::End;
    Clock::time_point deadline{};
    WindowRef window{};
};

// Decides and, when the deadline has passed, erases the entry in the same guarded step, so one
// expiry fires once. A task whose entry was removed, or removed and set again with a new task, no
// longer matches `self` and gets End.
Look look_at(const ServerContext& server, const Key& key, const SilenceTimerTask* self) {
    return server.silence_timers().with([&](SilenceTimers& timers) {
        auto it = timers.timers.find(key);
        if (it == timers.timers.end() || it->second.task.get() != self) return Look{};
        if (Clock::now() < it->second.deadline) return Look{Look::Step::Sleep, it->second.deadline, {}};
        // Expired: the entry goes (the timer is one-shot); only new output
        // or a resynchronisation sets it again.
        Look fire{Look::Step::Fire, {}, WindowRef{it->second.session_id, it->second.window_id}};
        timers.timers.erase(it);
        return fire;
    });
}

asio::awaitable<void> run_silence_timer(WeakServerContext weak, Key key, std::shared_ptr<SilenceTimerTask> task) {
    for (;;) {
        Look look;
        {
            // The strong reference lives only in this block, so a sleeping timer does not keep the
            // server alive.
            auto server = weak.upgrade();
            if (!server) co_return;
            look = look_at(*server, key, task.get());
            if (look.step == Look::Step::End) co_return;
            if (look.step == Look::Step::Fire) {
                co_await alerts_queue_window(std::move(*server), look.window, kSilenceFlag);
                co_return;
            }
        }
        task->timer.expires_at(look.deadline);
        boost::system::error_code ignored;
        // Expiry and cancellation are treated alike: the loop looks at the entry again. If a
        // deadline 10 s away was moved to 30 s, the task still wakes at 10 s, finds Sleep and
        // waits for the rest.
        co_await task->timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
}

std::optional<asio::any_io_executor> runtime_executor(const ServerContext& server) {
    return server.silence_timers().with([](SilenceTimers& timers) -> std::optional<asio::any_io_executor> {
        if (!timers.runtime) return std::nullopt;
        return timers.runtime->executor;
    });
}

// Removes the entries `drop` selects and wakes their tasks (which end).
template <typename Drop>
void remove_where(const ServerContext& server, Drop drop) {
    // The tasks are collected here and woken after the table is released; by then their entries
    // are gone, so look_at gives them End.
    std::vector<std::shared_ptr<SilenceTimerTask>> ended;
    server.silence_timers().with([&](SilenceTimers& timers) {
        for (auto it = timers.timers.begin(); it != timers.timers.end();) {
            if (drop(it->first)) {
                ended.push_back(std::move(it->second.task));
                it = timers.timers.erase(it);
            } else {
                ++it;
            }
        }
        return 0;
    });
    for (const auto& task : ended) wake(task);
}

// Removes the session's timers no window wants any more (and those of
// sessions that are gone), then sets every wanted one afresh.
void reconcile(const ServerContext& server, const std::optional<proto::SessionName>& session,
               const std::vector<DesiredSilenceTimer>& desired, const std::set<std::string>& existing) {
    std::set<Key> wanted;
    for (const DesiredSilenceTimer& timer : desired) {
        if (timer.seconds > 0) wanted.emplace(timer.session.str(), timer.window_index);
    }
    remove_where(server, [&](const Key& key) {
        // Tested before the session filter, so syncing one session also clears timers filed under
        // names that no longer exist. After a rename from "a" to "b", a sync of "b" drops the
        // entries of "a".
        if (!existing.contains(key.first)) return true;
        if (session && key.first != session->str()) return false;
        return !wanted.contains(key);
    });
    for (const DesiredSilenceTimer& timer : desired) {
        // Setting a timer restarts its full wait: one with 5 s left of 30 goes back to 30.
        if (timer.seconds > 0) configure_silence_timer(server, timer);
    }
}

std::set<std::string> session_names(const ServerState& state) {
    std::set<std::string> names;
    for (const auto& [name, session] : state.sessions.iter()) names.insert(name.str());
    return names;
}

}  // namespace

// Call it with the table held. The counter stops at its maximum instead of wrapping to 0.
std::uint64_t next_silence_generation(SilenceTimers& timers) {
    if (timers.last_generation < std::numeric_limits<std::uint64_t>::max()) ++timers.last_generation;
    return timers.last_generation;
}

void install_silence_runtime(const ServerContext& server, const asio::any_io_executor& executor) {
    server.silence_timers().with([&](SilenceTimers& timers) {
        // The first executor stays; pane_alert_callback calls this for each pane reader, and later
        // calls change nothing.
        if (!timers.runtime) timers.runtime = std::make_shared<SilenceTimerRuntime>(SilenceTimerRuntime{executor});
        return 0;
    });
}

// Sets, moves or, with 0 seconds, removes a window's timer. An entry that already has a task keeps
// it, so repeated calls do not add coroutines.
void configure_silence_timer(const ServerContext& server, const DesiredSilenceTimer& timer) {
    const Key key{timer.session.str(), timer.window_index};
    if (timer.seconds == 0) {
        remove_where(server, [&](const Key& entry) { return entry == key; });
        return;
    }
    const Clock::time_point deadline = deadline_after(timer.seconds);
    std::shared_ptr<SilenceTimerTask> woken;
    std::shared_ptr<SilenceTimerTask> started;
    std::optional<asio::any_io_executor> executor;
    server.silence_timers().with([&](SilenceTimers& timers) {
        const std::uint64_t generation = next_silence_generation(timers);
        auto [it, inserted] = timers.timers.try_emplace(key);
        SilenceTimerState& entry = it->second;
        // Compared before the old deadline is overwritten. Moving from 30 s to 10 s must wake the
        // sleeper, or it would fire 20 s late; moving to 60 s need not.
        const bool earlier = !inserted && deadline < entry.deadline;
        entry.generation = generation;
        entry.session_id = timer.session_id;
        entry.window_id = timer.window_id;
        entry.deadline = deadline;
        if (entry.task) {
            // The sleeping task takes the new deadline when it wakes; one
            // that moved earlier wakes it now.
            if (earlier) woken = entry.task;
            return 0;
        }
        if (!timers.runtime) {
            // Without an executor no coroutine could serve the entry, so it is not left behind.
            timers.timers.erase(it);
            return 0;
        }
        executor = timers.runtime->executor;
        entry.task = std::make_shared<SilenceTimerTask>(*executor);
        started = entry.task;
        return 0;
    });
    wake(woken);
    // Set only when this call created the task; `executor` was filled in the same step. The
    // coroutine starts outside the table guard and holds the server weakly.
    if (started) {
        async::spawn_logged(*executor, run_silence_timer(server.downgrade(), key, std::move(started)),
                            "silence timer", report_timer_failure);
    }
}

void remove_silence_timer(const ServerContext& server, const proto::WindowTarget& target) {
    const Key key{target.session_name.str(), target.window_index};
    remove_where(server, [&](const Key& entry) { return entry == key; });
}

void cancel_silence_timers_of(const ServerContext& server, const proto::SessionName& session) {
    remove_where(server, [&](const Key& entry) { return entry.first == session.str(); });
}

// Call it under the state lock. A null `session` means all sessions, in name order; an unknown one
// gives an empty list. Windows without silence monitoring are listed with 0 seconds, which
// reconcile counts as not wanted.
std::vector<DesiredSilenceTimer> desired_silence_timers(const ServerState& state, const proto::SessionName* session) {
    std::vector<proto::SessionName> names;
    if (session) {
        if (state.sessions.contains_session(*session)) names.push_back(*session);
    } else {
        for (const auto& [name, found] : state.sessions.iter()) names.push_back(name);
        std::ranges::sort(names);
    }
    std::vector<DesiredSilenceTimer> desired;
    for (const proto::SessionName& name : names) {
        const core::Session* found = state.sessions.session(name);
        for (const auto& [index, window] : found->windows) {
            desired.push_back(DesiredSilenceTimer{name, index, found->id.value, window.id.value,
                                                  silence_seconds(state.options, name, index)});
        }
    }
    return desired;
}

// The state lock ends with the inner block, so it is not held while the timer table is changed.
// For a session already gone, `desired` is empty and its remaining timers are removed.
asio::awaitable<void> sync_session_silence_timers(ServerContext server, proto::SessionName session) {
    std::vector<DesiredSilenceTimer> desired;
    std::set<std::string> existing;
    {
        auto state = co_await server.state().lock();
        desired = desired_silence_timers(*state, &session);
        existing = session_names(*state);
    }
    reconcile(server, session, desired, existing);
}

asio::awaitable<void> sync_alert_timers_for_option_scope(const ServerContext& server,
                                                         proto::OptionScopeSelector scope) {
    // A scope that names a session resyncs that one; otherwise the option may reach any window, so
    // all sessions are resynced.
    if (auto session = options::scope_session(scope)) {
        co_await sync_session_silence_timers(server, std::move(*session));
        co_return;
    }
    std::vector<DesiredSilenceTimer> desired;
    std::set<std::string> existing;
    {
        auto state = co_await server.state().lock();
        desired = desired_silence_timers(*state, nullptr);
        existing = session_names(*state);
    }
    reconcile(server, std::nullopt, desired, existing);
}

std::vector<std::pair<std::string, std::uint32_t>> silence_timer_keys(const ServerContext& server) {
    return server.silence_timers().with([](SilenceTimers& timers) {
        std::vector<std::pair<std::string, std::uint32_t>> keys;
        for (const auto& [key, entry] : timers.timers) keys.push_back(key);
        return keys;
    });
}

}  // namespace alerts

void alerts::schedule_silence_timer_sync(const ServerContext& server, const proto::SessionName& session) {
    // Callers hold no lock and go on at once; the sync takes the locks it
    // needs on the runtime.
    auto executor = alerts::runtime_executor(server);
    // No executor means no timer was ever started, so there is nothing to bring up to date.
    if (!executor) return;
    async::spawn_logged(*executor, alerts::sync_session_silence_timers(server, session), "silence timer sync",
                        alerts::report_timer_failure);
}

}  // namespace zenk::server
