/*
 * Moves attached clients between key tables and brings them back when a timer runs out. A move
 * changes the client's entry under the registry lock, then adjusts the table references under the
 * state lock. The schedule functions start tasks that sleep, look the client up again and, if
 * their stamp or deadline still matches, clear the stay and release its table. Whatever the second
 * lock needs is therefore copied out of the first lock's scope.
 */
#include "keys/client_key_tables.hpp"

#include <utility>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "zenk/async/task_set.hpp"
#include "context/async_guarded.hpp"
#include "clients/client_registries.hpp"
#include "views/attach_refresh.hpp"
#include "state/server_state.hpp"
#include "context/server_context.hpp"

namespace zenk::server {

namespace asio = boost::asio;

namespace key_tables_impl {

class SteadyKeyTableClock final : public KeyTableClock {
public:
    time_point now() const override { return std::chrono::steady_clock::now(); }
    asio::awaitable<void> sleep_until(time_point deadline) const override {
        // The timer runs on the awaiting coroutine's own executor, so the clock needs no state and
        // one instance can serve every caller.
        asio::steady_timer timer(co_await asio::this_coro::executor);
        timer.expires_at(deadline);
        co_await timer.async_wait(asio::use_awaitable);
    }
};

// Gives back one reference. An empty name stands for the default table, which holds none, so no
// lock is taken. Callers close their registry lock's scope first.
asio::awaitable<void> release_table(const ServerContext& handler, std::optional<std::string> table) {
    if (!table) co_return;
    auto state = co_await handler.state().lock();
    state->key_bindings.unref_table(*table);
}

// Back to the default table: the name it was in, to release.
std::optional<std::string> clear_stay(ActiveAttach& client) {
    // Needs the registry lock held. The caller must pass the returned name to release_table, or
    // its reference stays counted. Clearing the stamp and the deadline also makes timers still
    // asleep fail their comparison.
    std::optional<std::string> table = std::exchange(client.key_table, std::nullopt);
    client.key_table_entered_at.reset();
    client.repeat_deadline.reset();
    client.repeating = false;
    client.last_repeat_key.reset();
    return table;
}

// The handle is weak so that a sleeping timer does not keep the server alive; if the server is
// gone on waking, the task just ends.
asio::awaitable<void> prefix_timeout(WeakServerContext weak, std::shared_ptr<const KeyTableClock> clock,
                                     std::uint32_t client, KeyTableClock::time_point entered_at,
                                     KeyTableClock::time_point deadline) {
    co_await clock->sleep_until(deadline);
    auto handler = weak.upgrade();
    if (!handler) co_return;
    std::optional<std::string> table;
    {
        auto attached = co_await handler->attached_clients().lock();
        ActiveAttach* found = attached->find_mut(client);
        // The name alone is not enough: a client that entered at 100, left and came back at 200 is
        // in `prefix` again, but the timer armed with 100 sees 200 and returns. A cleared stamp is
        // unequal to any time.
        if (found == nullptr || found->key_table != "prefix" || found->key_table_entered_at != entered_at ||
            found->repeating) {
            co_return;
        }
        table = clear_stay(*found);
    }
    co_await release_table(*handler, std::move(table));
}

asio::awaitable<void> repeat_timeout(WeakServerContext weak, std::shared_ptr<const KeyTableClock> clock,
                                     std::uint32_t client, KeyTableClock::time_point deadline) {
    co_await clock->sleep_until(deadline);
    auto handler = weak.upgrade();
    if (!handler) co_return;
    std::optional<std::string> table;
    {
        auto attached = co_await handler->attached_clients().lock();
        ActiveAttach* found = attached->find_mut(client);
        // Only the deadline is compared, not the table. If a further key moved the window's end
        // from 500 to 900, the timer for 500 returns and the one for 900 acts.
        if (found == nullptr || found->repeat_deadline != deadline) co_return;
        table = clear_stay(*found);
    }
    co_await release_table(*handler, std::move(table));
}

}  // namespace key_tables_impl

std::shared_ptr<const KeyTableClock> KeyTableClock::steady() {
    // Built on the first call and shared afterwards; the language makes this initialisation
    // thread-safe.
    static const auto clock = std::make_shared<const key_tables_impl::SteadyKeyTableClock>();
    return clock;
}

asio::awaitable<proto::Result<void>> set_attached_key_table(const ServerContext& handler, std::uint32_t client,
                                                            std::optional<std::string> table,
                                                            std::optional<KeyTableClock::time_point> entered_at) {
    std::optional<std::string> old;
    std::optional<proto::SessionName> shown;
    {
        auto attached = co_await handler.attached_clients().lock();
        ActiveAttach* found = attached->find_mut(client);
        if (found == nullptr) co_return std::unexpected(proto::ZenkError::server("attached client disappeared"));
        // The default table carries no stamp, whatever the caller passed.
        if (!table) entered_at.reset();
        // The client already holds its one reference to this table, so taking another would leave
        // one over when it moves on.
        if (found->key_table == table) {
            found->key_table_entered_at = entered_at;
            co_return proto::Result<void>{};
        }
        // `table` is copied, not moved, because its name is needed again under the state lock.
        old = std::exchange(found->key_table, table);
        found->key_table_entered_at = entered_at;
        // A suspended client gets no status refresh. The session name is copied since `found` must
        // not be used once the lock is gone.
        if (!found->suspended) shown = found->session_name;
    }
    {
        auto state = co_await handler.state().lock();
        if (table) state->key_bindings.get_table(*table, true);
        if (old) state->key_bindings.unref_table(*old);
    }
    // The status line may show the table (client_prefix, client_key_table).
    if (shown) (void)co_await refresh_attached_client_status(handler, *shown, client, true);
    co_return proto::Result<void>{};
}

void schedule_attached_prefix_timeout(const ServerContext& handler, const asio::any_io_executor& executor,
                                      std::uint32_t client, KeyTableClock::time_point entered_at,
                                      std::uint64_t timeout_ms) {
    // The time-out runs from now, not from whenever the task first runs.
    auto clock = handler.key_table_clock();
    // Must be worked out before `clock` is moved into the task below. With a time-out of 500, the
    // task wakes 500 ms after this call.
    const auto deadline = clock->now() + std::chrono::milliseconds(timeout_ms);
    async::spawn_logged(executor,
                        key_tables_impl::prefix_timeout(handler.downgrade(), std::move(clock), client, entered_at,
                                                        deadline),
                        "prefix time-out");
}

// `deadline` has to be the very value stored as the client's repeat_deadline; with any other the
// task wakes and changes nothing.
void schedule_attached_repeat_timeout(const ServerContext& handler, const asio::any_io_executor& executor,
                                      std::uint32_t client, KeyTableClock::time_point deadline) {
    async::spawn_logged(executor,
                        key_tables_impl::repeat_timeout(handler.downgrade(), handler.key_table_clock(), client,
                                                        deadline),
                        "repeat time-out");
}

}  // namespace zenk::server
