// ServerContext: the one object through which request handling reaches the
// shared server state.
//
// The serve task builds exactly one; every connection task, background
// command thread and timer task works on a copy. Copies share everything: a
// copy is one more reference to the same components, never a copy of their
// contents, and the components live until the last strong copy goes (which
// releases the server state and so ends the pane programs). Long-lived tasks
// hold a `WeakServerContext` instead, which upgrades only while the server
// state is still alive, so they never keep a stopped server alive.
//
// The components, each with its own lock:
//   state                    ServerState               async, rank ServerState
//   attached_clients         ActiveAttachState          async, rank AttachRegistry
//   control_clients          ActiveControlState         async, rank ControlRegistry
//   silence_timers           SilenceTimers              blocking
//   prompt_history           PromptHistoryStore         async, rank PromptHistory
//   wait_for                 WaitForStore               blocking
//   lifecycle_events         broadcast sender (256)     (thread-safe channel)
//   startup_config_errors    ZenkError list             async, unranked
//   socket_path              text                       blocking
//   server_access            ServerAccessStore          blocking
//   shutdown_pending         flag                       atomic
//   shutdown_handle          optional ShutdownHandle    blocking
//   startup_config_loads     counter                    atomic
//   startup_pending          flag and its notification  atomic, thread-safe
//   next_connection_id       counter from 1             atomic
//   output_subscriptions     OutputSubscriptionState    blocking
//   retained_exited_outputs  RetainedExitedPaneOutputs  blocking
//   sdk_waits                SdkWaitState               blocking
//   session_leases           SessionLeaseStore          blocking
//   lease_janitor_started    flag                       atomic
//   snapshot_coalescers      coalescer registry         blocking
//   snapshot_revisions       revision registry          blocking
//   session_redraw           views' redraw of a session (set once, read-only)
//   chooser_refresh          the choosers' rebuild after a change of the
//                            session tree (set once, read-only)
// Blocking locks guard short synchronous work only: take them one at a time
// and never across a suspension point.
//
// Thread-safety: a ServerContext may be copied and used from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"

namespace zenk::core::events {
struct SubscriptionLimits;
class PaneSnapshotCoalescerRegistry;
}  // namespace zenk::core::events

namespace zenk::async {
template <typename T>
class Guarded;
template <typename T>
class BroadcastSender;
template <typename T>
class BroadcastReceiver;
}  // namespace zenk::async

namespace zenk::server {

template <typename T>
class AsyncGuarded;
class ServerState;
struct ActiveAttachState;
struct ActiveControlState;
struct QueuedLifecycleEvent;
class OutputSubscriptionState;
class RetainedExitedPaneOutputs;
class SdkWaitState;
class ShutdownHandle;
class SessionLeaseStore;
class ServerAccessStore;
struct SilenceTimers;
class PromptHistoryStore;
class WaitForStore;
struct PaneSnapshotRevisionRegistry;
struct HookCommandRunner;
class PaneInputQueues;
class KeyTableClock;

namespace detail {
struct ServerComponents;
// The components whose types live above this folder (the client registries,
// the prompt history, the lifecycle channel, the client-library registries,
// the hook runner, the key-table clock and the session redraw): built and
// destroyed by the composition root (daemon/server_components.cpp), held
// here by pointer.
struct UpperComponents;
using UpperComponentsPtr = std::unique_ptr<UpperComponents, void (*)(UpperComponents*)>;
}  // namespace detail

class WeakServerContext;

// How long a pending shutdown may be held back by client-library output
// subscriptions (or retained output) before it is carried out anyway.
inline constexpr std::chrono::milliseconds kDefaultShutdownDrainDeadline{2000};

class ServerContext {
public:
    using Environment = std::map<std::string, std::string>;

    // Every component fresh; the global environment seeded from `environment`.
    static ServerContext with_owner_uid_and_environment(std::uint32_t owner_uid, std::optional<Environment> environment,
                                                        const core::events::SubscriptionLimits& limits);
    // The same with this process's own environment.
    static ServerContext with_owner_uid_and_subscription_limits(std::uint32_t owner_uid,
                                                                const core::events::SubscriptionLimits& limits);

    WeakServerContext downgrade() const;

    // ---- Components ----
    AsyncGuarded<ServerState>& state() const;
    AsyncGuarded<ActiveAttachState>& attached_clients() const;
    AsyncGuarded<ActiveControlState>& control_clients() const;
    async::Guarded<SilenceTimers>& silence_timers() const;
    AsyncGuarded<PromptHistoryStore>& prompt_history() const;
    async::Guarded<WaitForStore>& wait_for() const;
    const async::BroadcastSender<QueuedLifecycleEvent>& lifecycle_events() const;
    async::Guarded<ServerAccessStore>& server_access() const;
    async::Guarded<OutputSubscriptionState>& output_subscriptions() const;
    async::Guarded<RetainedExitedPaneOutputs>& retained_exited_outputs() const;
    async::Guarded<SdkWaitState>& sdk_waits() const;
    async::Guarded<SessionLeaseStore>& session_leases() const;
    std::atomic<bool>& lease_janitor_started() const;
    async::Guarded<core::events::PaneSnapshotCoalescerRegistry>& snapshot_coalescers() const;
    async::Guarded<PaneSnapshotRevisionRegistry>& snapshot_revisions() const;
    std::atomic<std::uint64_t>& startup_config_loads() const;
    // The time the key-table timers go by (keys/client_key_tables.hpp); tests
    // install a clock of their own.
    std::shared_ptr<const KeyTableClock> key_table_clock() const;
    void set_key_table_clock(std::shared_ptr<const KeyTableClock> clock) const;
    // The command-queue seam hook commands run through (hooks/hook_execution.hpp).
    async::Guarded<std::shared_ptr<const HookCommandRunner>>& hook_command_runner() const;
    // Every write to a pane joins that pane's queue here (panes/pane_input.hpp).
    PaneInputQueues& pane_input_queues() const;
    // The redraw of every client of a session, which views/ provides
    // (refresh_attached_session, views/attach_refresh.hpp), for the folders
    // below it that change what a session's clients are shown.
    using SessionRedraw = boost::asio::awaitable<void> (*)(const ServerContext&, const proto::SessionName&);
    SessionRedraw session_redraw() const;
    // The rebuild of every open chooser that lists sessions, windows and
    // panes (mode_tree_runtime::refresh_tree_choosers,
    // chooser/chooser_runtime.hpp), for the lifecycle events of a change in
    // a session other than the one the chooser's client is in.
    using ChooserRefresh = boost::asio::awaitable<void> (*)(const ServerContext&);
    ChooserRefresh chooser_refresh() const;

    // ---- Root operations ----

    void set_socket_path(std::string path) const;
    // "/tmp/zenk-test.sock" until `set_socket_path`.
    std::string socket_path() const;

    // Stores the handle through which pending shutdowns are carried out.
    void install_shutdown_handle(ShutdownHandle handle) const;

    // Each accepted connection takes the next id (the first is 1).
    std::uint64_t take_connection_id() const;

    // ---- Shutdown ----
    bool shutdown_pending() const;
    // kill-server's shutdown: nothing calls it off.
    void mark_shutdown_pending() const;
    // The exit-empty shutdown (no session left): pending unless another
    // shutdown already is, and called off by the next session created.
    void mark_exit_empty_shutdown_pending() const;
    void cancel_exit_empty_shutdown() const;

    // Carries out a pending shutdown when no client-library output
    // subscription and no unexpired retained output holds it back; true when
    // this call took the pending flag.
    bool request_shutdown_if_pending() const;

    // Carries out a pending shutdown whatever still holds it back; true when
    // this call took the pending flag.
    bool carry_out_pending_shutdown() const;

    std::chrono::nanoseconds shutdown_drain_deadline() const;
    void set_shutdown_drain_deadline(std::chrono::nanoseconds deadline) const;

    // ---- Requests held for the start-up ----
    // From `hold_requests_until_started` until `release_requests_held` the
    // start-up configuration loads: a connection answers the handshake and
    // kill-server meanwhile, so that the server can be stopped whatever the
    // configuration does, and holds every other request until then (the
    // first then takes the configuration's errors).
    void hold_requests_until_started() const;
    void release_requests_held() const;
    bool holds_requests() const;
    // Completes once no request is held (at once when none is); throws
    // operation_aborted when cancelled.
    boost::asio::awaitable<void> requests_released() const;

    // ---- Start-up configuration errors ----
    // Appends one start-up configuration error.
    boost::asio::awaitable<void> add_startup_config_error(proto::ZenkError error) const;
    // The held start-up configuration errors, once: one unchanged, several
    // joined by line feeds into one server error.
    boost::asio::awaitable<std::optional<proto::ZenkError>> take_startup_config_error() const;
    // The same without waiting, for callers that run many requests: nothing
    // when the errors are held (or the lock checks are on, see
    // lock_if_free); the caller then awaits the above.
    std::optional<std::optional<proto::ZenkError>> take_startup_config_error_if_free() const;
    // The held start-up configuration errors, once, each as it was recorded.
    boost::asio::awaitable<std::vector<proto::ZenkError>> take_startup_config_errors() const;

    // Shuts the wait-for store down so its pending waiters end.
    void shutdown_wait_for() const;

    // A receiver of the lifecycle events sent from now on.
    async::BroadcastReceiver<QueuedLifecycleEvent> subscribe_lifecycle_events() const;

private:
    friend class WeakServerContext;
    explicit ServerContext(std::shared_ptr<detail::ServerComponents> components) : components_(std::move(components)) {}

    // Every component fresh around the upper ones given.
    static ServerContext with_upper_components(std::uint32_t owner_uid, const std::optional<Environment>& environment,
                                               detail::UpperComponentsPtr upper);
    detail::UpperComponents& upper() const;

    std::shared_ptr<detail::ServerComponents> components_;
};

// The weak form: keeps nothing of the server alive except the lifecycle
// channel's sending end.
class WeakServerContext {
public:
    WeakServerContext(const WeakServerContext& other);
    WeakServerContext(WeakServerContext&&) noexcept;
    WeakServerContext& operator=(const WeakServerContext& other);
    WeakServerContext& operator=(WeakServerContext&&) noexcept;
    ~WeakServerContext();

    // A strong copy while every component still exists; nothing afterwards.
    std::optional<ServerContext> upgrade() const;

private:
    friend class ServerContext;
    WeakServerContext(std::weak_ptr<detail::ServerComponents> components,
                      std::unique_ptr<async::BroadcastSender<QueuedLifecycleEvent>> lifecycle);

    std::weak_ptr<detail::ServerComponents> components_;
    std::unique_ptr<async::BroadcastSender<QueuedLifecycleEvent>> lifecycle_;
};

}  // namespace zenk::server
