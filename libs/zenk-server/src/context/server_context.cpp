/*
 * Owns the server's shared components in one heap object that ServerContext handles reach through
 * a pointer, which is why const methods can change them. Atomics carry the flags and counters, and
 * guarded members carry the rest. Three small protocols live here: a shutdown is marked first and
 * carried out later, requests are held until start-up releases them, and start-up configuration
 * errors are collected and then drained by the first taker.
 */
#include "context/server_context.hpp"

#include <unistd.h>

#include <string_view>

#include "zenk/async/blocking_lock.hpp"
#include "zenk/async/notify.hpp"
#include "zenk/core/events/snapshot_coalescer.hpp"
#include "context/async_guarded.hpp"
#include "context/lock_if_free.hpp"
#include "context/side_registries.hpp"
#include "access/server_access.hpp"
#include "state/server_state.hpp"
#include "panes/pane_input.hpp"
#include "zenk/server/shutdown_handle.hpp"

extern char** environ;

namespace zenk::server {

namespace detail {

// None may become ServerEmpty or Requested, and ServerEmpty may become Requested or go back to
// None. Requested is cleared only by carrying the shutdown out.
enum class PendingShutdown : std::uint8_t { None, ServerEmpty, Requested };

struct ServerComponents {
    ServerComponents(std::uint32_t owner_uid, const std::optional<ServerContext::Environment>& environment,
                     UpperComponentsPtr upper_components)
        : server_access(owner_uid),
          snapshot_coalescers(core::events::PaneSnapshotCoalescerRegistry::with_default_rate()),
          upper(std::move(upper_components)) {
        // The default member initialisers have run before this body, so the state exists by now.
        // Without an environment nothing is seeded.
        if (environment) {
            // Nobody else can hold the lock of a component being built.
            (*state.try_lock())->seed_global_environment(*environment);
        }
    }

    AsyncGuarded<ServerState> state{async::LockRank::ServerState};
    async::Guarded<SilenceTimers> silence_timers;
    async::Guarded<WaitForStore> wait_for;
    AsyncGuarded<std::vector<proto::ZenkError>> startup_config_errors{async::LockRank::Unranked};
    // How many errors the list holds, set under its lock: a request finds an
    // empty list without taking the lock.
    std::atomic<std::size_t> startup_config_error_count{0};
    async::Guarded<std::string> socket_path{"/tmp/zenk-test.sock"};
    async::Guarded<ServerAccessStore> server_access;
    // Whether a shutdown is pending, and why: kill-server's stands, the
    // exit-empty one is called off when a session is created meanwhile.
    std::atomic<PendingShutdown> shutdown_pending{PendingShutdown::None};
    async::Guarded<std::optional<ShutdownHandle>> shutdown_handle;
    std::atomic<std::uint64_t> startup_config_loads{0};
    std::atomic<bool> startup_pending{false};
    async::Notify startup_done;
    std::atomic<std::uint64_t> next_connection_id{1};
    std::atomic<bool> lease_janitor_started{false};
    async::Guarded<core::events::PaneSnapshotCoalescerRegistry> snapshot_coalescers;
    async::Guarded<PaneSnapshotRevisionRegistry> snapshot_revisions;
    PaneInputQueues pane_input_queues;
    // Kept as a plain nanosecond count so that it can be read and replaced atomically without a
    // lock.
    std::atomic<std::int64_t> shutdown_drain_nanos{std::chrono::nanoseconds(kDefaultShutdownDrainDeadline).count()};
    // Declared last: the client registries and the rest of the upper
    // components go first, the state last.
    UpperComponentsPtr upper;
};

}  // namespace detail

namespace {

// Splits each entry at its first equals sign, so "A=b=c" gives the name "A" and the value "b=c".
// Entries without one are skipped, and the last of several entries with the same name wins.
ServerContext::Environment own_environment() {
    ServerContext::Environment env;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        std::size_t eq = text.find('=');
        if (eq != std::string_view::npos) {
            env.insert_or_assign(std::string(text.substr(0, eq)), std::string(text.substr(eq + 1)));
        }
    }
    return env;
}

}  // namespace

ServerContext ServerContext::with_upper_components(std::uint32_t owner_uid,
                                                  const std::optional<Environment>& environment,
                                                  detail::UpperComponentsPtr upper) {
    return ServerContext(std::make_shared<detail::ServerComponents>(owner_uid, environment, std::move(upper)));
}

detail::UpperComponents& ServerContext::upper() const { return *components_->upper; }

// Copies the process's environment at the time of the call; later changes to it do not reach the
// map passed on.
ServerContext ServerContext::with_owner_uid_and_subscription_limits(std::uint32_t owner_uid,
                                                                    const core::events::SubscriptionLimits& limits) {
    return with_owner_uid_and_environment(owner_uid, own_environment(), limits);
}

AsyncGuarded<ServerState>& ServerContext::state() const { return components_->state; }
PaneInputQueues& ServerContext::pane_input_queues() const { return components_->pane_input_queues; }
async::Guarded<SilenceTimers>& ServerContext::silence_timers() const { return components_->silence_timers; }
async::Guarded<WaitForStore>& ServerContext::wait_for() const { return components_->wait_for; }
async::Guarded<ServerAccessStore>& ServerContext::server_access() const { return components_->server_access; }
std::atomic<bool>& ServerContext::lease_janitor_started() const { return components_->lease_janitor_started; }
async::Guarded<core::events::PaneSnapshotCoalescerRegistry>& ServerContext::snapshot_coalescers() const {
    return components_->snapshot_coalescers;
}
async::Guarded<PaneSnapshotRevisionRegistry>& ServerContext::snapshot_revisions() const {
    return components_->snapshot_revisions;
}
std::atomic<std::uint64_t>& ServerContext::startup_config_loads() const { return components_->startup_config_loads; }

void ServerContext::set_socket_path(std::string path) const {
    components_->socket_path.with([&](std::string& stored) { stored = std::move(path); });
}

// Returns a copy, so the caller keeps no reference into the guarded string.
std::string ServerContext::socket_path() const {
    return components_->socket_path.with([](const std::string& stored) { return stored; });
}

void ServerContext::install_shutdown_handle(ShutdownHandle handle) const {
    components_->shutdown_handle.with([&](std::optional<ShutdownHandle>& stored) { stored = std::move(handle); });
}

// Relaxed order is enough, since the atomic add alone keeps the numbers distinct and no other data
// is published through it. The first number is 1.
std::uint64_t ServerContext::take_connection_id() const {
    return components_->next_connection_id.fetch_add(1, std::memory_order_relaxed);
}

bool ServerContext::shutdown_pending() const {
    return components_->shutdown_pending.load() != detail::PendingShutdown::None;
}

// Stored unconditionally, so it also replaces a pending ServerEmpty; a later
// cancel_exit_empty_shutdown() then finds Requested and leaves it.
void ServerContext::mark_shutdown_pending() const {
    components_->shutdown_pending.store(detail::PendingShutdown::Requested);
}

// Changes only None. A plain store could turn Requested into ServerEmpty, which a new session
// could then call off.
void ServerContext::mark_exit_empty_shutdown_pending() const {
    auto none = detail::PendingShutdown::None;
    components_->shutdown_pending.compare_exchange_strong(none, detail::PendingShutdown::ServerEmpty);
}

void ServerContext::cancel_exit_empty_shutdown() const {
    auto empty = detail::PendingShutdown::ServerEmpty;
    components_->shutdown_pending.compare_exchange_strong(empty, detail::PendingShutdown::None);
}

// The exchange reads and clears the mark in one step, so of several callers only one gets true and
// asks for the shutdown. True means that a mark was taken, whether or not a handle was installed.
bool ServerContext::carry_out_pending_shutdown() const {
    if (components_->shutdown_pending.exchange(detail::PendingShutdown::None) == detail::PendingShutdown::None) {
        return false;
    }
    components_->shutdown_handle.with([](const std::optional<ShutdownHandle>& handle) {
        if (handle) {
            handle->request_shutdown();
        }
    });
    return true;
}

std::chrono::nanoseconds ServerContext::shutdown_drain_deadline() const {
    return std::chrono::nanoseconds(components_->shutdown_drain_nanos.load());
}

void ServerContext::set_shutdown_drain_deadline(std::chrono::nanoseconds deadline) const {
    components_->shutdown_drain_nanos.store(deadline.count());
}

void ServerContext::hold_requests_until_started() const { components_->startup_pending.store(true); }

// The flag is cleared before the waiters are woken: in the other order a woken task could still
// read it as set and wait again.
void ServerContext::release_requests_held() const {
    components_->startup_pending.store(false);
    components_->startup_done.notify_all();
}

bool ServerContext::holds_requests() const { return components_->startup_pending.load(); }

boost::asio::awaitable<void> ServerContext::requests_released() const {
    for (;;) {
        // The ticket is taken before the flag is read, so that a release falling between the check
        // and the wait is not missed. The loop reads the flag again after each wake-up, because
        // requests may have been held anew.
        const async::Notify::Ticket ticket = components_->startup_done.prepare();
        if (!components_->startup_pending.load()) co_return;
        co_await components_->startup_done.wait(ticket);
    }
}

boost::asio::awaitable<void> ServerContext::add_startup_config_error(proto::ZenkError error) const {
    auto errors = co_await components_->startup_config_errors.lock();
    errors->push_back(std::move(error));
    // Stored while the lock is still held, so the count cannot fall out of step with the list. The
    // release order pairs with the acquire load in take_startup_config_error_if_free().
    components_->startup_config_error_count.store(errors->size(), std::memory_order_release);
}

namespace {

// One error unchanged, several joined by line feeds into one server error.
std::optional<proto::ZenkError> joined_startup_config_errors(std::vector<proto::ZenkError> taken) {
    if (taken.empty()) {
        return std::nullopt;
    }
    // A lone error is passed on whole and so keeps its own kind; only joining turns errors into a
    // server error. Messages "a" and "b" become "a", a line feed and "b".
    if (taken.size() == 1) {
        return std::move(taken.front());
    }
    std::string joined;
    for (const proto::ZenkError& error : taken) {
        if (!joined.empty()) {
            joined += '\n';
        }
        joined += error.message();
    }
    return proto::ZenkError::server(joined);
}

}  // namespace

// Drains the list, so each error is reported once: a second call gets nothing until another error
// is added.
boost::asio::awaitable<std::optional<proto::ZenkError>> ServerContext::take_startup_config_error() const {
    auto errors = co_await components_->startup_config_errors.lock();
    std::vector<proto::ZenkError> taken = std::move(*errors);
    errors->clear();
    components_->startup_config_error_count.store(0, std::memory_order_release);
    co_return joined_startup_config_errors(std::move(taken));
}

// The outer optional says whether an answer was possible without waiting, the inner one whether
// there was an error. When the outer one is empty nothing has been taken, and the caller has to
// await take_startup_config_error() instead.
std::optional<std::optional<proto::ZenkError>> ServerContext::take_startup_config_error_if_free() const {
    // Tested before the count, so with the lock checks on even an empty list goes through the
    // awaited lock.
    if (async::lock_checks_enabled) {
        return std::nullopt;
    }
    if (components_->startup_config_error_count.load(std::memory_order_acquire) == 0) {
        // Built in place to get a filled outer optional around an empty inner one; a bare nullopt
        // here would read as "could not tell".
        return std::optional<std::optional<proto::ZenkError>>(std::in_place);
    }
    auto errors = lock_if_free(components_->startup_config_errors);
    if (!errors) {
        return std::nullopt;
    }
    // The first star reaches the lock holder inside the optional, the second the vector it guards.
    std::vector<proto::ZenkError> taken = std::move(**errors);
    (*errors)->clear();
    components_->startup_config_error_count.store(0, std::memory_order_release);
    return std::optional<std::optional<proto::ZenkError>>(std::in_place, joined_startup_config_errors(std::move(taken)));
}

// Drains the same list as the two functions above but leaves the errors separate, so whichever of
// the three runs first gets them.
boost::asio::awaitable<std::vector<proto::ZenkError>> ServerContext::take_startup_config_errors() const {
    auto errors = co_await components_->startup_config_errors.lock();
    std::vector<proto::ZenkError> taken = std::move(*errors);
    errors->clear();
    components_->startup_config_error_count.store(0, std::memory_order_release);
    co_return taken;
}

void ServerContext::shutdown_wait_for() const {
    components_->wait_for.with([](WaitForStore& store) { store.shutdown(); });
}

// Locking the weak pointer either yields shared ownership, which keeps the components alive as
// long as the returned context, or fails because they are already gone.
std::optional<ServerContext> WeakServerContext::upgrade() const {
    if (auto components = components_.lock()) {
        return ServerContext(std::move(components));
    }
    return std::nullopt;
}

}  // namespace zenk::server
