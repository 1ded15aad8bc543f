/*
 * Serves the client library's subscribe, cursor-read and unsubscribe requests, and drops an exited
 * pane's subscriptions once their readers go quiet. Subscribing resolves the pane under the state
 * lock, opens a receiver on its output and files it in the shared OutputSubscriptionState; later
 * requests find it there by id and must come from the connection that owns it. Each of the three
 * requests first drops stale subscriptions. For an exited pane, begin_exited_pane_drain marks it
 * as draining and starts a polling task, which ends when the mark is gone or the pane has been
 * idle long enough.
 */
#include "sdk/pane_output_subscriptions.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include <boost/asio/this_coro.hpp>

#include "zenk/async/blocking_lock.hpp"
#include "zenk/async/task_set.hpp"
#include "zenk/proto/response_payload.hpp"
#include "context/async_guarded.hpp"
#include "state/server_state.hpp"
#include "sdk/output_subscriptions.hpp"
#include "state/pane_by_id.hpp"
#include "sdk/retained_exited_outputs.hpp"
#include "race/race.hpp"
#include "handling/commands.hpp"
#include "handling/handle_outcome.hpp"

namespace zenk::server::control {

namespace asio = boost::asio;
using core::events::PaneOutputSubscriptionKey;
using proto::ResponseKind;

namespace {

proto::Response subscription_error(proto::ZenkError error) {
    return proto::Response::from(proto::ErrorResponse{std::move(error)});
}

proto::Response subscription_server_error(std::string_view text) {
    return subscription_error(proto::ZenkError::server(text));
}

proto::PaneOutputCursor cursor_dto(const core::events::OutputCursor& cursor) {
    return proto::PaneOutputCursor{cursor.next_sequence, cursor.missed_events};
}

// What subscribing needs of the pane.
struct SubscribedPane {
    proto::PaneTarget target;
    // Identifies the pane in the subscription registry; the target above is what the client is
    // told.
    PaneOutputSubscriptionKey key;
    proto::PaneId pane_id;
    PaneOutputSender output;
};

// Must run under the state lock. The first step that fails ends the lookup, and its error is what
// the client gets unless a retained output stands in.
proto::Result<SubscribedPane> live_pane_for(const ServerState& state, const proto::PaneTargetRef& ref) {
    auto target = pane_by_id::resolve_pane_target_ref(state, ref);
    if (!target) return std::unexpected(std::move(target).error());
    auto pane = pane_id_for_target(state.sessions, target->session_name, target->window_index, target->pane_index);
    if (!pane) return std::unexpected(std::move(pane).error());
    auto output = state.pane_output_for_target(target->session_name, target->window_index, target->pane_index);
    if (!output) return std::unexpected(std::move(output).error());
    // The key is built from the runtime session name, while the answer keeps the resolved target,
    // whose session name may differ.
    const proto::SessionName runtime =
        state.runtime_session_name_for_window(target->session_name, target->window_index);
    return SubscribedPane{*target, PaneOutputSubscriptionKey{runtime, pane->value}, *pane, std::move(*output)};
}

// Finds the kept output of a pane that has exited, by its slot or by session and pane id,
// whichever the reference holds. The output is copied out, so the result stays usable after the
// lock is released.
std::optional<SubscribedPane> retained_lookup(const ServerContext& handler, const proto::PaneTargetRef& ref,
                                              core::events::MonotonicInstant now) {
    return handler.retained_exited_outputs().with([&](RetainedExitedPaneOutputs& retained) {
        std::optional<RetainedExitedPaneOutput> found;
        if (const auto* slot = std::get_if<proto::PaneTarget>(&ref.value)) {
            found = retained.get(*slot, now);
        } else {
            const auto& id = std::get<proto::PaneTargetRef::Id>(ref.value);
            found = retained.get_by_pane(RetainedPaneKey{id.session_name, id.pane_id}, now);
        }
        if (!found) return std::optional<SubscribedPane>{};
        return std::optional<SubscribedPane>(
            SubscribedPane{found->target, PaneOutputSubscriptionKey{found->key.session, found->key.pane.value},
                           found->key.pane, found->output});
    });
}

asio::awaitable<proto::Response> subscribe_pane_output(const ServerContext& handler, proto::PaneTargetRef ref,
                                                       proto::PaneOutputSubscriptionStart start,
                                                       std::uint64_t connection_id) {
    const auto now = core::events::MonotonicClock::now();
    std::optional<proto::Result<SubscribedPane>> live;
    {
        // The guard lives only for this block: it must be gone before the retained outputs or the
        // subscriptions are locked below.
        auto state = co_await handler.state().lock();
        live.emplace(live_pane_for(*state, ref));
    }
    const bool replay = start == proto::PaneOutputSubscriptionStart::Oldest;
    std::optional<SubscribedPane> pane;
    if (*live) {
        pane = std::move(**live);
    } else if (replay) {
        // Only a replay from the oldest chunk falls back to an exited pane. A subscription from
        // now on would have nothing to wait for there, so it gets the live lookup's error.
        pane = retained_lookup(handler, ref, now);
    }
    // With no pane, the live lookup has failed, so its error is there to move out; it is reported
    // even when the retained lookup was tried as well.
    if (!pane) co_return subscription_error(std::move(*live).error());
    PaneOutputReceiver receiver = replay ? pane->output.subscribe_from_oldest() : pane->output.subscribe();
    // Read before the receiver is moved into the subscriptions; it tells the client where its
    // first read starts.
    const proto::PaneOutputCursor cursor = cursor_dto(receiver.cursor());
    auto added = handler.output_subscriptions().with([&](OutputSubscriptionState& subscriptions) {
        // Stale subscriptions go first, so that they do not count against the limits that add
        // checks.
        subscriptions.cleanup_stale(now);
        return subscriptions.add(connection_id, pane->key, std::move(receiver), now);
    });
    if (!added) co_return subscription_server_error(added.error().text());
    proto::SubscribePaneOutputResponse response{proto::PaneOutputSubscriptionId(added->id), pane->target, pane->pane_id,
                                                cursor};
    co_return proto::Response::from(std::move(response));
}

}  // namespace

proto::PaneOutputLagNotice lag_dto(const core::events::OutputGap& gap) {
    proto::PaneOutputLagNotice notice;
    notice.expected_sequence = gap.expected_sequence;
    notice.resume_sequence = gap.resume_sequence;
    notice.missed_events = gap.missed_events;
    notice.newest_sequence = gap.newest_sequence;
    const auto& bytes = gap.recent.bytes;
    notice.recent.oldest_sequence = gap.recent.oldest_sequence;
    notice.recent.newest_sequence = gap.recent.newest_sequence;
    // Only the newest bytes are kept: of 70000, the first 4464 are cut and the last 65536 sent.
    // The cut can fall inside a chunk, so no oldest sequence is given then. Exactly 65536 bytes
    // pass whole, with their oldest sequence.
    if (bytes.size() > kLagRecentOutputLimit) {
        notice.recent.bytes.assign(bytes.end() - static_cast<std::ptrdiff_t>(kLagRecentOutputLimit), bytes.end());
        notice.recent.oldest_sequence.reset();
    } else {
        notice.recent.bytes.assign(bytes.begin(), bytes.end());
    }
    return notice;
}

bool cleanup_pane_output_subscriptions(const ServerContext& handler,
                                       const std::vector<PaneOutputSubscriptionKey>& panes) {
    handler.output_subscriptions().with([&](OutputSubscriptionState& subscriptions) {
        for (const PaneOutputSubscriptionKey& pane : panes) subscriptions.remove_pane(pane);
    });
    // Asked after the subscription lock is released, and also when the list of panes is empty; the
    // caller gets its result.
    return handler.request_shutdown_if_pending();
}

asio::awaitable<void> watch_exited_pane_drain(WeakServerContext weak, PaneOutputSubscriptionKey pane) {
    for (;;) {
        // The task holds the server only weakly between polls, and ends by itself once the server
        // is gone.
        std::optional<ServerContext> handler = weak.upgrade();
        if (!handler) co_return;
        // Taken before the lock, so a read that gets in first may carry a later time; that counts
        // as zero idle time.
        const auto now = core::events::MonotonicClock::now();
        // Two levels of empty: the outer one means the pane is no longer draining and ends the
        // watch, the inner one means it has no subscription to measure.
        std::optional<std::optional<std::chrono::nanoseconds>> idle =
            handler->output_subscriptions().with([&](OutputSubscriptionState& subscriptions) {
                if (!subscriptions.is_draining(pane)) return std::optional<std::optional<std::chrono::nanoseconds>>{};
                return std::optional<std::optional<std::chrono::nanoseconds>>(
                    subscriptions.pane_drain_idle_for(pane, now));
            });
        if (!idle) co_return;
        // The drop comes at the first poll at or past the limit: with the last read at 0 s, a poll
        // at 1.99 s sleeps again and one at 2.015 s drops the subscriptions.
        if (*idle && **idle >= kExitedPaneDrainIdle) {
            cleanup_pane_output_subscriptions(*handler, {pane});
            co_return;
        }
        // Without this the strong handle would live through the sleep and keep the server's
        // context alive.
        handler.reset();
        co_await detail::sleep_for(kExitedPaneDrainPoll);
    }
}

asio::awaitable<void> begin_exited_pane_drain(const ServerContext& handler, PaneOutputSubscriptionKey pane) {
    // The check and the mark share one lock hold. Otherwise the last subscription could be removed
    // in between, leaving a draining mark that no removal would clear.
    const bool watched = handler.output_subscriptions().with([&](OutputSubscriptionState& subscriptions) {
        if (!subscriptions.registry().contains_pane(pane)) return false;
        subscriptions.mark_draining(pane);
        return true;
    });
    if (!watched) co_return;
    // A task of its own: it is not the request's, which ends meanwhile.
    async::spawn_logged(co_await asio::this_coro::executor,
                        watch_exited_pane_drain(handler.downgrade(), std::move(pane)), "exited pane drain");
}

}  // namespace zenk::server::control

namespace zenk::server {

namespace asio = boost::asio;

asio::awaitable<HandleOutcome> commands::subscribe_pane_output(const ServerContext& server,
                                                               proto::SubscribePaneOutputRequest request,
                                                               const RequestOrigin& origin) {
    // A plain target is wrapped as a reference, so both subscribe commands take the same path.
    proto::PaneTargetRef ref{proto::PaneTargetRef::Value(std::move(request.target))};
    co_return co_await control::subscribe_pane_output(server, std::move(ref), request.start, origin.connection_id);
}

asio::awaitable<HandleOutcome> commands::subscribe_pane_output_ref(const ServerContext& server,
                                                                   proto::SubscribePaneOutputRefRequest request,
                                                                   const RequestOrigin& origin) {
    proto::PaneTargetRef ref = std::move(request.target);
    co_return co_await control::subscribe_pane_output(server, std::move(ref), request.start, origin.connection_id);
}

asio::awaitable<HandleOutcome> commands::pane_output_cursor(const ServerContext& server,
                                                            proto::PaneOutputCursorRequest request,
                                                            const RequestOrigin& origin) {
    const auto now = core::events::MonotonicClock::now();
    const std::uint64_t id = request.subscription_id.value;
    co_return server.output_subscriptions().with([&](OutputSubscriptionState& subscriptions) -> proto::Response {
        // Runs before the lookup, so a subscription that has gone stale is not found even by its
        // owner's own read.
        subscriptions.cleanup_stale(now);
        std::size_t batch = subscriptions.registry().limits().max_cursor_events;
        if (request.max_events) {
            // A batch of zero would return no events and still report itself as limited, so a
            // client reading on would never advance.
            if (*request.max_events == 0) {
                return control::subscription_server_error("pane output cursor max_events must be greater than zero");
            }
            // The client can lower the batch but not raise it: with a limit of 64, asking for 10
            // gives 10 and asking for 1000 gives 64.
            batch = std::min<std::size_t>(batch, *request.max_events);
        }
        auto record = subscriptions.registry().get(id);
        if (!record) return control::subscription_server_error("subscription not found");
        if (record->connection_id != origin.connection_id) {
            return control::subscription_server_error("subscription is not owned by this connection");
        }
        // Comes after the ownership check, so another connection cannot keep a subscription alive,
        // and before the read, so a read that finds nothing still counts as use. The same time
        // feeds the exited pane's idle check.
        subscriptions.registry().touch(id, now);
        PaneOutputReceiver* receiver = subscriptions.receiver(id);
        if (receiver == nullptr) {
            // A record without a receiver can never be read, so it is dropped and stops taking up
            // a place in the limits.
            subscriptions.remove_subscription(id);
            return control::subscription_server_error("subscription receiver not found");
        }
        // Takes only what is ready and does not wait; with nothing ready the answer simply has no
        // events.
        std::vector<PaneOutputItem> items = receiver->try_recv_batch(batch);
        // Read after the batch is taken, so it points past these items to where the next read goes
        // on.
        const proto::PaneOutputCursor cursor = control::cursor_dto(receiver->cursor());
        std::vector<proto::PaneOutputEvent> events;
        for (const PaneOutputItem& item : items) {
            if (const auto* gap = std::get_if<core::events::OutputGap>(&item)) {
                return proto::Response::from(
                    proto::PaneOutputLagResponse{request.subscription_id, cursor, control::lag_dto(*gap)});
            }
            const auto& chunk = std::get<core::events::OutputEvent>(item);
            const auto view = chunk.view();
            events.push_back(proto::PaneOutputEvent{chunk.sequence, proto::Bytes(view.begin(), view.end())});
        }
        // A full batch means more may be ready, not that it is: with a batch of 10, ten events set
        // this even if they were the last, and nine do not.
        const bool limited = events.size() == batch;
        return proto::Response::from(
            proto::PaneOutputCursorResponse{request.subscription_id, cursor, std::move(events), limited});
    });
}

asio::awaitable<HandleOutcome> commands::unsubscribe_pane_output(const ServerContext& server,
                                                                 proto::PaneOutputSubscriptionId id,
                                                                 const RequestOrigin& origin) {
    const auto now = core::events::MonotonicClock::now();
    co_return server.output_subscriptions().with([&](OutputSubscriptionState& subscriptions) -> proto::Response {
        subscriptions.cleanup_stale(now);
        auto record = subscriptions.registry().get(id.value);
        // An unknown id is answered with false rather than an error, so unsubscribing twice, or
        // after the subscription went stale, does no harm.
        if (!record) return proto::Response::from(proto::UnsubscribePaneOutputResponse{id, false});
        if (record->connection_id != origin.connection_id) {
            return control::subscription_server_error("subscription is not owned by this connection");
        }
        // Drops the receiver too. If this was a draining pane's last subscription, its mark goes
        // as well and the drain task ends at its next poll.
        subscriptions.remove_subscription(id.value);
        return proto::Response::from(proto::UnsubscribePaneOutputResponse{id, true});
    });
}

}  // namespace zenk::server
