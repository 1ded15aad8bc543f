// The components of the server context whose types live above context/:
// the client registries, the prompt history, the lifecycle channel, the
// client-library registries, the hook runner, the key-table clock and the
// redraw of a session that views/ provides. The context holds them by
// pointer; this composition root builds them with every other component,
// and defines the context's accessors to them.
#include <utility>

#include "zenk/async/broadcast.hpp"
#include "zenk/core/events/snapshot_coalescer.hpp"
#include "context/async_guarded.hpp"
#include "context/server_context.hpp"
#include "chooser/chooser_runtime.hpp"
#include "clients/client_registries.hpp"
#include "hooks/hook_execution.hpp"
#include "hooks/lifecycle_events.hpp"
#include "keys/client_key_tables.hpp"
#include "prompt/prompt_history.hpp"
#include "sdk/output_subscriptions.hpp"
#include "sdk/retained_exited_outputs.hpp"
#include "sdk/sdk_waits.hpp"
#include "sdk/session_leases.hpp"
#include "views/attach_refresh.hpp"

namespace zenk::server {

namespace detail {

// One allocation holds all of these, and the accessors below hand out references into it, so such
// a reference must not outlive the components.
struct UpperComponents {
    explicit UpperComponents(const core::events::SubscriptionLimits& limits)
        : lifecycle_events(async::broadcast_channel<QueuedLifecycleEvent>(kLifecycleChannelCapacity)),
          output_subscriptions(limits) {}

    // The AsyncGuarded members are locked with co_await and each names its own lock rank; the
    // Guarded ones further down are entered through a callback given to with(), which cannot
    // suspend halfway.
    AsyncGuarded<ActiveAttachState> attached_clients{async::LockRank::AttachRegistry};
    AsyncGuarded<ActiveControlState> control_clients{async::LockRank::ControlRegistry};
    AsyncGuarded<PromptHistoryStore> prompt_history{async::LockRank::PromptHistory};
    async::BroadcastSender<QueuedLifecycleEvent> lifecycle_events;
    async::Guarded<OutputSubscriptionState> output_subscriptions;
    async::Guarded<RetainedExitedPaneOutputs> retained_exited_outputs;
    async::Guarded<SdkWaitState> sdk_waits;
    async::Guarded<SessionLeaseStore> session_leases;
    async::Guarded<std::shared_ptr<const HookCommandRunner>> hook_command_runner;
    // Starts with the steady clock, so key_table_clock() has one to return before
    // set_key_table_clock is ever called.
    async::Guarded<std::shared_ptr<const KeyTableClock>> key_table_clock{KeyTableClock::steady()};
    // Plain function pointers fixed at construction and const, which is why they need no guard.
    // Through them the context can call into the views and the choosers without including their
    // headers.
    const ServerContext::SessionRedraw session_redraw = &refresh_attached_session;
    const ServerContext::ChooserRefresh chooser_refresh = &mode_tree_runtime::refresh_tree_choosers;
};

namespace {

// Passed along as the deleter because UpperComponents is complete only in this file; deleting it
// through an incomplete type elsewhere would not run its destructor properly.
void destroy_upper_components(UpperComponents* upper) { delete upper; }

}  // namespace

}  // namespace detail

ServerContext ServerContext::with_owner_uid_and_environment(std::uint32_t owner_uid,
                                                            std::optional<Environment> environment,
                                                            const core::events::SubscriptionLimits& limits) {
    // Owned from the moment it is built, so the deleter frees it if building the rest of the
    // context throws.
    detail::UpperComponentsPtr upper(new detail::UpperComponents(limits), &detail::destroy_upper_components);
    return with_upper_components(owner_uid, environment, std::move(upper));
}

// The result holds only a weak pointer to the components and so does not keep the server state
// alive. The lifecycle sender is copied into an allocation of its own, so using it does not depend
// on locking that pointer.
WeakServerContext ServerContext::downgrade() const {
    return WeakServerContext(components_,
                             std::make_unique<async::BroadcastSender<QueuedLifecycleEvent>>(upper().lifecycle_events));
}

AsyncGuarded<ActiveAttachState>& ServerContext::attached_clients() const { return upper().attached_clients; }
AsyncGuarded<ActiveControlState>& ServerContext::control_clients() const { return upper().control_clients; }
AsyncGuarded<PromptHistoryStore>& ServerContext::prompt_history() const { return upper().prompt_history; }
const async::BroadcastSender<QueuedLifecycleEvent>& ServerContext::lifecycle_events() const {
    return upper().lifecycle_events;
}
async::Guarded<OutputSubscriptionState>& ServerContext::output_subscriptions() const {
    return upper().output_subscriptions;
}
async::Guarded<RetainedExitedPaneOutputs>& ServerContext::retained_exited_outputs() const {
    return upper().retained_exited_outputs;
}
async::Guarded<SdkWaitState>& ServerContext::sdk_waits() const { return upper().sdk_waits; }
async::Guarded<SessionLeaseStore>& ServerContext::session_leases() const { return upper().session_leases; }
std::shared_ptr<const KeyTableClock> ServerContext::key_table_clock() const {
    // The lambda returns the shared pointer by value, so the caller owns a share once the guard is
    // released and may go on using that clock even if another one is set meanwhile.
    return upper().key_table_clock.with([](const std::shared_ptr<const KeyTableClock>& clock) { return clock; });
}
void ServerContext::set_key_table_clock(std::shared_ptr<const KeyTableClock> clock) const {
    upper().key_table_clock.with([&](std::shared_ptr<const KeyTableClock>& stored) { stored = std::move(clock); });
}
async::Guarded<std::shared_ptr<const HookCommandRunner>>& ServerContext::hook_command_runner() const {
    return upper().hook_command_runner;
}
ServerContext::SessionRedraw ServerContext::session_redraw() const { return upper().session_redraw; }
ServerContext::ChooserRefresh ServerContext::chooser_refresh() const { return upper().chooser_refresh; }

// Carries out a pending shutdown only when no output subscription and no retained output of an
// exited pane holds it back. False from one of these checks leaves the shutdown pending, and
// nothing here schedules another try: it takes a new call. The two guards are entered one after
// the other, never nested.
bool ServerContext::request_shutdown_if_pending() const {
    if (!shutdown_pending()) {
        return false;
    }
    bool subscribed = upper().output_subscriptions.with([](const OutputSubscriptionState& s) { return s.any(); });
    if (subscribed) {
        return false;
    }
    auto now = core::events::MonotonicClock::now();
    bool retained = upper().retained_exited_outputs.with([now](RetainedExitedPaneOutputs& outputs) {
        // Purging comes before the question, so that outputs dropped as of now no longer count. If
        // the purge removes the last one, any_retained() is false and this same call goes on to
        // the shutdown.
        outputs.purge(now);
        return outputs.any_retained();
    });
    if (retained) {
        return false;
    }
    return carry_out_pending_shutdown();
}

// The receiver gets what is sent after this call, so the moment of subscribing decides which
// events can run hooks; start_up relies on that.
async::BroadcastReceiver<QueuedLifecycleEvent> ServerContext::subscribe_lifecycle_events() const {
    return upper().lifecycle_events.subscribe();
}

WeakServerContext::WeakServerContext(std::weak_ptr<detail::ServerComponents> components,
                                     std::unique_ptr<async::BroadcastSender<QueuedLifecycleEvent>> lifecycle)
    : components_(std::move(components)), lifecycle_(std::move(lifecycle)) {}

// Written out because a unique_ptr cannot be copied: the copy gets its own sender on the same
// channel. The source must still have its sender, so a moved-from context must not be copied.
WeakServerContext::WeakServerContext(const WeakServerContext& other)
    : components_(other.components_),
      lifecycle_(std::make_unique<async::BroadcastSender<QueuedLifecycleEvent>>(*other.lifecycle_)) {}
// Defaulted here and not in the class, as destroying the unique_ptr needs the complete sender
// type.
WeakServerContext::WeakServerContext(WeakServerContext&&) noexcept = default;
WeakServerContext& WeakServerContext::operator=(const WeakServerContext& other) {
    if (this != &other) {
        // The copy is made first, so if allocating it throws, this object keeps its old value.
        // Assigning from the moved copy then picks the move assignment below, not this operator
        // again.
        WeakServerContext copy(other);
        *this = std::move(copy);
    }
    return *this;
}
WeakServerContext& WeakServerContext::operator=(WeakServerContext&&) noexcept = default;
WeakServerContext::~WeakServerContext() = default;

}  // namespace zenk::server
