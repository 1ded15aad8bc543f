/*
 * Exercises the handlers that subscribe a connection to a pane's output, read it in batches by
 * cursor and drop the subscription again. The fixture puts its own output sender into the
 * handler's state, so tests publish chunks directly and then read them back through the same path
 * a client request takes. Limits, ownership and lag are checked through the responses, while the
 * lag notice and the stale-subscription bookkeeping are also tested on their own without a
 * handler. Subscriptions live in the handler, so the order of subscribing, publishing and reading
 * within a test decides what a read returns.
 */
#include "zenk/server/control/pane_output_subscriptions.hpp"

#include <gtest/gtest.h>

#include "../run_async.hpp"
#include "zenk/async/blocking_lock.hpp"
#include "zenk/proto/response_payload.hpp"
#include "zenk/server/async_guarded.hpp"
#include "zenk/server/daemon_config.hpp"
#include "zenk/server/handler_state.hpp"
#include "zenk/server/output_subscriptions.hpp"
#include "zenk/server/retained_exited_outputs.hpp"

namespace zenk::server::control {
namespace {

using testing::run_async;
using proto::ResponseKind;

// The result is dereferenced unchecked, so the text must be a name that make accepts.
proto::SessionName subs_test_name(const char* text) { return *proto::SessionName::make(text); }

// Any other kind of response yields "not an error", so comparing with an expected message also
// fails cleanly when a request unexpectedly succeeds.
std::string subs_test_error(const proto::Response& response) {
    const auto* error = response.get_if<ResponseKind::Error>();
    return error == nullptr ? std::string("not an error") : error->error.message();
}

// Each test gets a fresh handler with one session "s". target is deliberately mutable: subscribe()
// reads it at call time, so a test can point the helpers at another pane.
struct PaneOutputSubscriptionsTest : ::testing::Test {
    RequestHandler handler =
        RequestHandler::with_owner_uid_and_environment(1000, RequestHandler::Environment{}, SubscriptionLimits{});
    PaneOutputSender output = pane_output_channel();
    proto::PaneTarget target{subs_test_name("s"), 0, 0};
    proto::PaneId pane_id;

    void SetUp() override {
        // The fixture pointer is a parameter, not a capture, because parameters are copied into
        // the coroutine frame while captures stay in the lambda object.
        run_async([](PaneOutputSubscriptionsTest* self) -> boost::asio::awaitable<void> {
            auto state = co_await self->handler.state().lock();
            EXPECT_TRUE(state->sessions.create_session_with_base_index(subs_test_name("s"), {80, 24}, 0));
            // The session store hands out the pane id, so it is read back rather than assumed.
            self->pane_id = *state->sessions.session(subs_test_name("s"))->active_pane_id();
            // Replaces whatever output the pane had with the fixture's sender. Without this,
            // publish() would send into a channel that the handlers never look at.
            state->pane_outputs[subs_test_name("s")].insert_or_assign(self->pane_id, self->output);
        }(this));
    }

    proto::Response subscribe(std::uint64_t connection, proto::PaneOutputSubscriptionStart start = {}) {
        return run_async(handle_subscribe_pane_output(handler, proto::SubscribePaneOutputRequest{target, start},
                                                      connection));
    }
    // Reports a refusal without ending the test, since a fatal gtest assertion cannot be used in a
    // function that returns a value. The default id is then just a placeholder.
    proto::PaneOutputSubscriptionId subscribed(std::uint64_t connection,
                                               proto::PaneOutputSubscriptionStart start = {}) {
        auto response = subscribe(connection, start);
        const auto* ok = response.get_if<ResponseKind::SubscribePaneOutput>();
        EXPECT_NE(ok, nullptr) << subs_test_error(response);
        return ok == nullptr ? proto::PaneOutputSubscriptionId{} : ok->subscription_id;
    }
    proto::Response read(proto::PaneOutputSubscriptionId id, std::uint64_t connection,
                         std::optional<std::uint16_t> max = std::nullopt) {
        return run_async(handle_pane_output_cursor(handler, proto::PaneOutputCursorRequest{id, max}, connection));
    }
    void publish(int chunks) {
        // The second byte numbers the chunk modulo 256: chunk 5 is {'x', 5}, and chunk 256 is
        // {'x', 0} again.
        for (int i = 0; i < chunks; ++i) output.send_for_generation(std::nullopt, {'x', static_cast<std::uint8_t>(i)});
    }
};

TEST_F(PaneOutputSubscriptionsTest, ReadsEventsInBatchesOfAtMostSixtyFour) {
    const auto id = subscribed(1);
    publish(70);
    // Asking for 1000 events still gives 64, so the request can lower the batch size but not raise
    // it above the cap. Of the 70 events, 6 are left for the second read.
    auto first = read(id, 1, 1000);
    const auto* batch = first.get_if<ResponseKind::PaneOutputCursor>();
    ASSERT_NE(batch, nullptr) << subs_test_error(first);
    EXPECT_EQ(batch->events.size(), 64U);
    EXPECT_TRUE(batch->limited);
    EXPECT_EQ(batch->events.front().bytes, (proto::Bytes{'x', 0}));
    auto second = read(id, 1);
    const auto* rest = second.get_if<ResponseKind::PaneOutputCursor>();
    ASSERT_NE(rest, nullptr);
    EXPECT_EQ(rest->events.size(), 6U);
    EXPECT_FALSE(rest->limited);
    // The cursor points one past the last delivered event, so the next read neither repeats nor
    // skips one.
    EXPECT_EQ(rest->cursor.next_sequence, rest->events.back().sequence + 1);

    EXPECT_EQ(subs_test_error(read(id, 1, 0)), "server error: pane output cursor max_events must be greater than zero");
}

TEST_F(PaneOutputSubscriptionsTest, LimitsPerConnectionAndPerPane) {
    for (int i = 0; i < 16; ++i) subscribed(1);
    // The pane holds 16 of its 64 subscriptions here, so this refusal can come from the connection
    // limit alone.
    EXPECT_EQ(subs_test_error(subscribe(1)),
              "server error: pane output subscription limit exceeded for connection (limit 16)");
    // Four connections with 12 each add 48 to the first 16 and fill the pane at 64, while none of
    // them reaches its own limit of 16.
    for (std::uint64_t connection = 2; connection <= 5; ++connection) {
        for (int i = 0; i < 12; ++i) subscribed(connection);
    }
    // Connection 9 has no subscriptions yet, which leaves the pane limit as the reason.
    EXPECT_EQ(subs_test_error(subscribe(9)), "server error: pane output subscription limit exceeded for pane (limit 64)");
}

TEST_F(PaneOutputSubscriptionsTest, OwnershipAndUnsubscribing) {
    const auto id = subscribed(1);
    EXPECT_EQ(subs_test_error(read(id, 2)), "server error: subscription is not owned by this connection");
    EXPECT_EQ(subs_test_error(read(proto::PaneOutputSubscriptionId(999), 1)), "server error: subscription not found");
    // A refused unsubscribe must leave the subscription in place; the first round of the loop
    // below depends on it.
    EXPECT_EQ(subs_test_error(run_async(handle_unsubscribe_pane_output(handler, id, 2))),
              "server error: subscription is not owned by this connection");
    // Unsubscribing twice is not an error: the second answer merely says that nothing was removed.
    for (bool expected : {true, false}) {
        auto response = run_async(handle_unsubscribe_pane_output(handler, id, 1));
        const auto* answer = response.get_if<ResponseKind::UnsubscribePaneOutput>();
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer->removed, expected);
    }
}

TEST_F(PaneOutputSubscriptionsTest, AReaderPastTheRingGetsALagNoticeAndReadsOn) {
    const auto id = subscribed(1);
    // More unread events than the channel keeps, so the oldest are gone before the first read.
    publish(1100);
    auto lagged = read(id, 1);
    const auto* lag = lagged.get_if<ResponseKind::PaneOutputLag>();
    ASSERT_NE(lag, nullptr) << subs_test_error(lagged);
    EXPECT_GT(lag->lag.missed_events, 0U);
    // The lag answer takes the place of a batch and already moves the cursor, so the next read
    // starts with the oldest event still available.
    EXPECT_EQ(lag->lag.resume_sequence, lag->cursor.next_sequence);
    EXPECT_FALSE(lag->lag.recent.bytes.empty());
    auto next = read(id, 1);
    const auto* events = next.get_if<ResponseKind::PaneOutputCursor>();
    ASSERT_NE(events, nullptr);
    EXPECT_EQ(events->events.front().sequence, lag->lag.resume_sequence);
}

TEST(PaneOutputLagNotice, RecentOutputIsCutToItsLastSixtyFourKiB) {
    core::events::OutputGap gap;
    gap.recent.bytes.assign(kLagRecentOutputLimit + 10, 'a');
    // The input is ten bytes too long and differs only in its last byte, so a surviving 'z' shows
    // that the cut is made at the front.
    gap.recent.bytes.back() = 'z';
    gap.recent.oldest_sequence = 3;
    const auto notice = lag_dto(gap);
    EXPECT_EQ(notice.recent.bytes.size(), kLagRecentOutputLimit);
    EXPECT_EQ(notice.recent.bytes.back(), 'z');
    // After the cut the bytes no longer begin at sequence 3, so the notice gives no oldest
    // sequence.
    EXPECT_EQ(notice.recent.oldest_sequence, std::nullopt);
}

TEST_F(PaneOutputSubscriptionsTest, ReplayFindsTheRetainedOutputOfAnExitedPane) {
    publish(3);
    // Window 5 does not exist in the session, so this target can be found among the retained
    // outputs but not among the live panes.
    const proto::PaneTarget gone{subs_test_name("s"), 5, 0};
    handler.retained_exited_outputs().with([&](RetainedExitedPaneOutputs& retained) {
        retained.insert(gone, RetainedPaneKey{subs_test_name("s"), proto::PaneId(42)}, output,
                        core::events::MonotonicClock::now(), std::chrono::seconds(5));
    });
    // From here on subscribe() and subscribed() ask for the exited pane.
    target = gone;
    EXPECT_NE(subs_test_error(subscribe(1)), "not an error");  // without replay: the pane is gone
    const auto id = subscribed(1, proto::PaneOutputSubscriptionStart::Oldest);
    auto replayed = read(id, 1);
    const auto* events = replayed.get_if<ResponseKind::PaneOutputCursor>();
    ASSERT_NE(events, nullptr) << subs_test_error(replayed);
    ASSERT_EQ(events->events.size(), 3U);
    EXPECT_EQ(events->events[0].bytes, (proto::Bytes{'x', 0}));
}

TEST_F(PaneOutputSubscriptionsTest, ByPaneIdAndItsErrors) {
    auto response = run_async(handle_subscribe_pane_output_ref(
        handler, proto::SubscribePaneOutputRefRequest{{proto::PaneTargetRef::Id{subs_test_name("s"), pane_id}}, {}}, 1));
    const auto* ok = response.get_if<ResponseKind::SubscribePaneOutput>();
    ASSERT_NE(ok, nullptr) << subs_test_error(response);
    // The request named the pane by id; the answer carries the target with its window and pane
    // index as well.
    EXPECT_EQ(ok->target, target);
    EXPECT_EQ(ok->pane_id, pane_id);
    auto missing = run_async(handle_subscribe_pane_output_ref(
        handler,
        proto::SubscribePaneOutputRefRequest{{proto::PaneTargetRef::Id{subs_test_name("s"), proto::PaneId(77)}}, {}},
        1));
    EXPECT_EQ(subs_test_error(missing),
              proto::ZenkError::pane_not_found(subs_test_name("s"), proto::PaneId(77)).message());
}

TEST(OutputSubscriptionState, StaleSubscriptionsGoWithTheirReceiversAndDrainMarks) {
    OutputSubscriptionState state{SubscriptionLimits{}};
    const core::events::PaneOutputSubscriptionKey key{subs_test_name("s"), 1};
    // Time is passed in as a value, so five minutes of idling are tested without waiting.
    const auto start = core::events::MonotonicInstant{std::chrono::hours(1)};
    auto channel = pane_output_channel();
    auto record = state.add(1, key, channel.subscribe(), start);
    ASSERT_TRUE(record);
    state.mark_draining(key);
    // The subscription was last active when it was added, so three seconds later the pane has been
    // idle for three.
    EXPECT_EQ(state.pane_drain_idle_for(key, start + std::chrono::seconds(3)), std::chrono::seconds(3));
    state.cleanup_stale(start + std::chrono::seconds(299));
    EXPECT_NE(state.receiver(record->id), nullptr);
    // The limit is inclusive: 299 idle seconds keep the subscription and 300 remove it. Looking up
    // the receiver in between did not renew it.
    state.cleanup_stale(start + std::chrono::seconds(300));
    EXPECT_EQ(state.receiver(record->id), nullptr);
    // The pane's last subscription takes the drain mark with it, so no idle time is left to report
    // either.
    EXPECT_FALSE(state.is_draining(key));
    EXPECT_EQ(state.pane_drain_idle_for(key, start), std::nullopt);
}

TEST_F(PaneOutputSubscriptionsTest, AnExitedPaneLosesItsIdleSubscriptionsAfterTwoSeconds) {
    // The idle time counts from the subscription's last activity, its creation here, so the
    // measurement starts before it.
    const auto began = std::chrono::steady_clock::now();
    const auto id = subscribed(1);
    const core::events::PaneOutputSubscriptionKey key{subs_test_name("s"), pane_id.value};
    run_async(begin_exited_pane_drain(handler, key));
    run_async(watch_exited_pane_drain(handler.downgrade(), key), std::chrono::seconds(10));
    // Only a lower bound is checked, because a busy machine may take longer.
    EXPECT_GE(std::chrono::steady_clock::now() - began, kExitedPaneDrainIdle);
    EXPECT_EQ(subs_test_error(read(id, 1)), "server error: subscription not found");
}

}  // namespace
}  // namespace zenk::server::control
