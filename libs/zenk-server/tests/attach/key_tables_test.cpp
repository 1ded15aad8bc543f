/*
 * Checks how an attached client's key table is set, counted by reference and timed out. Two
 * clients, 10 and 20, share the session "work", and a clock that the tests advance by hand is
 * given to the handler. Each timer test is a coroutine that enters a table, schedules a timer with
 * the stamp or deadline of that entry, advances the clock and awaits settle before it looks at the
 * client. Whether a table still exists shows whether references were taken and released in pairs.
 */
#include "keys/client_key_tables.hpp"

#include <gtest/gtest.h>

#include "../client_commands_support.hpp"
#include "client_modes/client_departure.hpp"
#include "clients/client_registration.hpp"

namespace zenk::server {
namespace {

using namespace std::chrono_literals;
using testing::run_async;
using testing::settle;

// Holding both receivers as members keeps the receiving end of each client's channel open for the
// whole test.
struct KeyTables : testing::ClientCommandsFixture {
    std::shared_ptr<testing::ManualKeyTableClock> clock = std::make_shared<testing::ManualKeyTableClock>();
    async::Receiver<AttachControl> first = attach(10, "work");
    async::Receiver<AttachControl> second = attach(20, "work");

    KeyTables() { handler.set_key_table_clock(clock); }

    std::optional<std::string> table_of(std::uint32_t pid) {
        return with_client(pid, [](ActiveAttach& client) { return client.key_table; });
    }
    // A stamp goes only with a table, so leaving a table passes neither. The stamp is chosen
    // before the table is moved from.
    void set(std::uint32_t pid, std::optional<std::string> table) {
        std::optional<KeyTableClock::time_point> stamp;
        if (table) stamp = clock->now();
        ASSERT_TRUE(run_async(set_attached_key_table(handler, pid, std::move(table), stamp)));
    }
};

// After the move to beta, alpha has one holder left, client 20. Had the repeated set counted
// twice, alpha would outlive that client's leaving below.
TEST_F(KeyTables, ReferencesFollowTheClientsThatAreInATable) {
    set(10, "alpha");
    set(10, "alpha");  // the same table again: no second reference
    set(20, "alpha");
    set(10, "beta");
    EXPECT_TRUE(table_exists("alpha")) << "the second client still holds it";
    EXPECT_TRUE(table_exists("beta"));
    set(20, std::nullopt);
    EXPECT_FALSE(table_exists("alpha")) << "an empty table goes with its last client";
    set(10, std::nullopt);
    EXPECT_FALSE(table_exists("beta"));
    EXPECT_EQ(table_of(10), std::nullopt);

    // Pid 99 was never attached. Alpha is already gone at this point, so the last check shows that
    // the failed call did not create it.
    auto gone = run_async(set_attached_key_table(handler, 99, std::string("alpha"), clock->now()));
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().message(), "server error: attached client disappeared");
    EXPECT_FALSE(table_exists("alpha"));
}

// In time from the start, the entries are at 0 and 600 ms, so the timers are due at 1000 and 1600
// ms. The checks fall at 1000, 1599 and 1600 ms.
boost::asio::awaitable<bool> prefix_renewal(KeyTables& test) {
    auto executor = co_await boost::asio::this_coro::executor;
    const auto first_stamp = test.clock->now();
    co_await set_attached_key_table(test.handler, 10, std::string("prefix"), first_stamp);
    schedule_attached_prefix_timeout(test.handler, executor, 10, first_stamp, 1000);
    test.clock->advance(600ms);
    // Timers that came due run while settle is awaited, so each advance needs one before its
    // check.
    co_await settle();
    const auto second_stamp = test.clock->now();
    co_await set_attached_key_table(test.handler, 10, std::string("prefix"), second_stamp);
    schedule_attached_prefix_timeout(test.handler, executor, 10, second_stamp, 1000);
    test.clock->advance(400ms);
    co_await settle();
    EXPECT_EQ(test.table_of(10), "prefix") << "the first timer found a newer stay";
    test.clock->advance(599ms);
    co_await settle();
    EXPECT_EQ(test.table_of(10), "prefix");
    test.clock->advance(1ms);
    co_await settle();
    EXPECT_EQ(test.table_of(10), std::nullopt) << "1000 ms after the second entry";
    co_return true;
}

TEST_F(KeyTables, EnteringThePrefixTableAgainRenewsItsTimeOut) { run_async(prefix_renewal(*this)); }

boost::asio::awaitable<bool> prefix_leaves_others(KeyTables& test) {
    auto executor = co_await boost::asio::this_coro::executor;
    const auto stamp = test.clock->now();
    // The timer gets the very stamp of this entry, so only the table's name can keep the client in
    // it.
    co_await set_attached_key_table(test.handler, 10, std::string("copy-mode"), stamp);
    schedule_attached_prefix_timeout(test.handler, executor, 10, stamp, 100);
    co_await set_attached_key_table(test.handler, 20, std::string("prefix"), stamp);
    // Stamp and table both match for client 20; the repeating flag alone holds its timer back.
    test.with_client(20, [](ActiveAttach& client) { return client.repeating = true; });
    schedule_attached_prefix_timeout(test.handler, executor, 20, stamp, 100);
    test.clock->advance(1s);
    co_await settle();
    EXPECT_EQ(test.table_of(10), "copy-mode") << "only the prefix table times out";
    EXPECT_EQ(test.table_of(20), "prefix") << "a repeating client waits for its repeat window";
    co_return true;
}

TEST_F(KeyTables, ThePrefixTimeOutTakesOnlyANonRepeatingClientOutOfPrefix) { run_async(prefix_leaves_others(*this)); }

boost::asio::awaitable<bool> repeat_window(KeyTables& test) {
    auto executor = co_await boost::asio::this_coro::executor;
    co_await set_attached_key_table(test.handler, 10, std::string("alpha"), test.clock->now());
    // Only the timer whose deadline equals the client's repeat_deadline may act. At 600 ms the one
    // for 500 ms has passed without effect; at 800 ms the other one matches.
    const auto stale = test.clock->now() + 500ms;
    const auto deadline = test.clock->now() + 800ms;
    test.with_client(10, [&](ActiveAttach& client) {
        client.repeating = true;
        client.repeat_deadline = deadline;
        client.last_repeat_key = 42;
        return true;
    });
    schedule_attached_repeat_timeout(test.handler, executor, 10, stale);
    schedule_attached_repeat_timeout(test.handler, executor, 10, deadline);
    test.clock->advance(600ms);
    co_await settle();
    EXPECT_EQ(test.table_of(10), "alpha") << "a timer of an earlier window does nothing";
    test.clock->advance(200ms);
    co_await settle();
    test.with_client(10, [](ActiveAttach& client) {
        EXPECT_EQ(client.key_table, std::nullopt);
        EXPECT_EQ(client.key_table_entered_at, std::nullopt);
        EXPECT_EQ(client.repeat_deadline, std::nullopt);
        EXPECT_FALSE(client.repeating);
        EXPECT_EQ(client.last_repeat_key, std::nullopt);
        return true;
    });
    EXPECT_FALSE(test.table_exists("alpha")) << "its reference was released";
    co_return true;
}

TEST_F(KeyTables, TheRepeatTimeOutReturnsTheClientFromAnyTable) { run_async(repeat_window(*this)); }

// Two clients give alpha two references. The detach releases one, and a second release by the
// timer at 100 ms would remove the table under client 20.
boost::asio::awaitable<bool> detach_with_timer(KeyTables& test) {
    auto executor = co_await boost::asio::this_coro::executor;
    const auto stamp = test.clock->now();
    co_await set_attached_key_table(test.handler, 10, std::string("alpha"), stamp);
    co_await set_attached_key_table(test.handler, 20, std::string("alpha"), stamp);
    test.with_client(10, [&](ActiveAttach& client) { return client.repeat_deadline = stamp + 100ms; });
    schedule_attached_repeat_timeout(test.handler, executor, 10, stamp + 100ms);
    // The registration is read while the client is still attached, because unregister_attach takes
    // it along with the pid.
    const auto registration = test.with_client(10, [](ActiveAttach& client) { return client.registration; });
    co_await client_modes::client_departed(test.handler, co_await unregister_attach(test.handler, 10, registration));
    test.clock->advance(1s);
    co_await settle();
    EXPECT_TRUE(test.table_exists("alpha")) << "the timer of the gone client released nothing more";
    co_await set_attached_key_table(test.handler, 20, std::nullopt, std::nullopt);
    EXPECT_FALSE(test.table_exists("alpha")) << "the detached client's reference was released once";
    co_return true;
}

TEST_F(KeyTables, AClientThatDetachesWithATimerPendingReleasesItsTableOnce) { run_async(detach_with_timer(*this)); }

}  // namespace
}  // namespace zenk::server
