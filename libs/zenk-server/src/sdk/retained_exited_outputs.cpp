/*
 * Keeps the output of panes whose program has exited reachable until a deadline, through two maps:
 * one holds the entries by pane, the other only points from a target to a pane. Inserts and
 * lookups purge first, so an expired entry is not handed out. retain_exited_pane_output stores an
 * entry under the lock and then spawns a watcher, which sleeps for the same time, drops the entry
 * if it is due and lets a waiting shutdown go ahead.
 */
#include "sdk/retained_exited_outputs.hpp"

#include <string>

#include <boost/asio/this_coro.hpp>

#include "zenk/async/blocking_lock.hpp"
#include "zenk/async/task_set.hpp"
#include "diagnostics/diagnostics.hpp"
#include "context/server_context.hpp"
#include "race/race.hpp"

namespace zenk::server {

using core::events::MonotonicClock;
using core::events::MonotonicInstant;

void RetainedExitedPaneOutputs::purge(MonotonicInstant now) {
    // Outputs go first, because the target pass below checks against what is left of them; the
    // other way round, a target whose output expires now would outlive it and keep any_retained()
    // true.
    std::erase_if(by_pane_, [now](const auto& entry) { return entry.second.deadline <= now; });
    std::erase_if(by_target_, [this](const auto& entry) { return !by_pane_.contains(entry.second); });
}

void RetainedExitedPaneOutputs::insert(const proto::PaneTarget& target, const RetainedPaneKey& key,
                                       PaneOutputSender output, MonotonicInstant now,
                                       std::chrono::nanoseconds retention) {
    purge(now);
    // A target already in use moves to the new pane, while the older pane's output stays reachable
    // by its key. If pane 1 exits at 0 s and pane 2 at the same target at 2 s, get() finds pane
    // 2's output and get_by_pane() still finds pane 1's until 5 s.
    by_target_.insert_or_assign(target, key);
    by_pane_.insert_or_assign(
        key,
        RetainedExitedPaneOutput{target, key, now + std::chrono::duration_cast<MonotonicClock::duration>(retention),
                                 std::move(output)});
}

std::optional<RetainedExitedPaneOutput> RetainedExitedPaneOutputs::get(const proto::PaneTarget& target,
                                                                       MonotonicInstant now) {
    purge(now);
    auto index = by_target_.find(target);
    if (index == by_target_.end()) return std::nullopt;
    auto entry = by_pane_.find(index->second);
    if (entry == by_pane_.end()) return std::nullopt;
    return entry->second;
}

std::optional<RetainedExitedPaneOutput> RetainedExitedPaneOutputs::get_by_pane(const RetainedPaneKey& key,
                                                                               MonotonicInstant now) {
    purge(now);
    auto entry = by_pane_.find(key);
    if (entry == by_pane_.end()) return std::nullopt;
    return entry->second;
}

void RetainedExitedPaneOutputs::cleanup_pane_if_expired(const RetainedPaneKey& key, MonotonicInstant now) {
    auto entry = by_pane_.find(key);
    // A key inserted again has a later deadline, so the watcher of the first insert leaves it to
    // the second one's.
    if (entry == by_pane_.end() || entry->second.deadline > now) return;
    // Copied, since erasing the entry destroys the target it holds.
    const proto::PaneTarget target = entry->second.target;
    by_pane_.erase(entry);
    if (auto index = by_target_.find(target); index != by_target_.end() && index->second == key) {
        by_target_.erase(index);
    }
}

void RetainedExitedPaneOutputs::clear() {
    by_target_.clear();
    by_pane_.clear();
}

boost::asio::awaitable<void> watch_retained_exited_pane_output(WeakServerContext weak, RetainedPaneKey key,
                                                               std::chrono::nanoseconds wait) {
    co_await detail::sleep_for(wait);
    std::optional<ServerContext> handler = weak.upgrade();
    if (!handler) co_return;
    const auto now = MonotonicClock::now();
    handler->retained_exited_outputs().with(
        [&](RetainedExitedPaneOutputs& outputs) { outputs.cleanup_pane_if_expired(key, now); });
    handler->request_shutdown_if_pending();
}

boost::asio::awaitable<void> retain_exited_pane_output(const ServerContext& handler, proto::PaneTarget target,
                                                       RetainedPaneKey key, PaneOutputSender output) {
    const auto now = MonotonicClock::now();
    handler.retained_exited_outputs().with([&](RetainedExitedPaneOutputs& outputs) {
        outputs.insert(target, key, std::move(output), now, kExitedPaneOutputRetention);
    });
    // Nobody waits for the watcher.
    async::spawn_logged(co_await boost::asio::this_coro::executor,
                        watch_retained_exited_pane_output(handler.downgrade(), key, kExitedPaneOutputRetention),
                        "retained output watcher",
                        [](std::string_view, std::exception_ptr) { diag_warn("retained output watcher failed"); });
}

}  // namespace zenk::server
