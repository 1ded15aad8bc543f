/*
 * Checks session leases, which tie a session name to a token and a deadline. The store tests pass
 * in their own instants, so expiry needs no waiting. The handler tests send the create, renew and
 * release commands through a server context and check both answers and error texts. The last test
 * runs one reaping pass and then the janitor loop, which has to stop once the server context is
 * gone.
 */
#include "sdk/session_leases.hpp"

#include <limits>

#include <gtest/gtest.h>

#include "run_async.hpp"
#include "zenk/async/blocking_lock.hpp"
#include "zenk/async/task_set.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"
#include "context/async_guarded.hpp"
#include "zenk/server/daemon_config.hpp"
#include "state/server_state.hpp"
#include "context/server_context.hpp"
#include "session_names.hpp"
#include "test_handler.hpp"
#include "run_command.hpp"

namespace zenk::server {
namespace {

using namespace std::chrono_literals;
using core::events::MonotonicInstant;
using testing::run_async;

using session_names::sname;

const MonotonicInstant lease_t0 = MonotonicInstant{} + 1000s;

TEST(SessionLeaseStore, TokensRenewalReleaseAndExpiry) {
    SessionLeaseStore leases;
    const auto first = leases.create(sname("work"), lease_t0, 1000);
    // A second create for the same session succeeds and takes the lease over: the new token is
    // valid and the old one can no longer renew or release.
    const auto second = leases.create(sname("work"), lease_t0, 1000);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(second, 2u);
    EXPECT_FALSE(leases.renew(sname("work"), first, lease_t0, 1000));  // replaced
    // The ttl counts from the renewal, not from the old deadline: 900ms + 1000ms puts the new
    // deadline at 1900ms.
    EXPECT_TRUE(leases.renew(sname("work"), second, lease_t0 + 900ms, 1000));
    EXPECT_FALSE(leases.release(sname("work"), first));  // wrong token: the lease keeps running
    leases.create(sname("alpha"), lease_t0, 500);

    EXPECT_EQ(leases.expired(lease_t0 + 499ms), std::vector<proto::SessionName>{});
    EXPECT_EQ(leases.expired(lease_t0 + 500ms), std::vector<proto::SessionName>{sname("alpha")});  // at the deadline
    // Empty for two reasons: work runs until 1900ms, and alpha was taken out of the store by the
    // call that reported it.
    EXPECT_EQ(leases.expired(lease_t0 + 1899ms), std::vector<proto::SessionName>{});
    EXPECT_TRUE(leases.release(sname("work"), second));
    EXPECT_EQ(leases.size(), 0u);
}

TEST(SessionLeaseStore, ExpiredSessionsComeSortedAndRemovedSessionsLoseTheirLease) {
    SessionLeaseStore leases;
    for (const char* name : {"zeta", "Beta", "alpha"}) leases.create(sname(name), lease_t0, 500);
    // Names without a lease are ignored.
    leases.remove_sessions({sname("zeta"), sname("missing")});
    // Capital letters sort before small ones, so Beta comes before alpha.
    EXPECT_EQ(leases.expired(lease_t0 + 1s), (std::vector<proto::SessionName>{sname("Beta"), sname("alpha")}));
}

TEST(SessionLeaseStore, AHugeTtlSaturatesInsteadOfExpiringAtOnce) {
    SessionLeaseStore leases;
    const auto now = core::events::MonotonicClock::now();
    // Added as it is, this ttl would overflow the clock's range and could land in the past, so the
    // deadline is clamped to the largest instant.
    leases.create(sname("work"), now, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(leases.find(sname("work"))->deadline, MonotonicInstant::max());
    EXPECT_TRUE(leases.expired(now + 1000h).empty());
    EXPECT_EQ(SessionLeaseStore::deadline_after(lease_t0, 1500), lease_t0 + 1500ms);
}

using testing::make_handler;

// Any other kind of answer gives a fixed text, so an unexpected success shows up as a plain
// mismatch instead of a read of the wrong payload.
std::string lease_error_text(const proto::Response& response) {
    if (response.kind() != proto::ResponseKind::Error) return "no error";
    return response.get<proto::ResponseKind::Error>().error.message();
}

TEST(SessionLeaseHandlers, TheTexts) {
    ServerContext handler = make_handler();
    struct Case {
        std::uint64_t ttl;
        const char* text;
    };
    // No session named work exists, so the order of the checks shows: 0 and 499 are refused for
    // the ttl alone, while 500, the smallest ttl allowed, gets as far as the session lookup.
    // Renewing with 500 reports a lost lease instead.
    for (const Case& c : {Case{0, "server error: session lease ttl must be greater than zero"},
                          Case{499, "server error: session lease ttl must be at least 500ms"},
                          Case{500, "session not found: work"}}) {
        auto created = run_async(run_command(commands::create_session_lease, handler, {sname("work"), c.ttl}));
        EXPECT_EQ(lease_error_text(created), c.text) << c.ttl;
        auto renewed = run_async(run_command(commands::renew_session_lease, handler, {sname("work"), 1, c.ttl}));
        EXPECT_EQ(lease_error_text(renewed), c.ttl == 500 ? std::string("owned session lease lost for work") : c.text);
    }
    EXPECT_FALSE(handler.lease_janitor_started().load());  // a failed create starts nothing
    auto released = run_async(run_command(commands::release_session_lease, handler, {sname("work"), 1}));
    // Releasing a lease that does not exist is a normal answer with released false, not an error.
    EXPECT_FALSE(released.get<proto::ResponseKind::ReleaseSessionLease>().released);
}

TEST(SessionLeaseHandlers, CreateRenewReleaseOfAnExistingSession) {
    ServerContext handler = make_handler();
    {
        // The inner scope gives the lock back before the commands run, as create has to look the
        // session up.
        auto state = handler.state().try_lock();
        ASSERT_TRUE((**state).sessions.create_session_with_base_index(sname("work"), {80, 24}, 0));
    }
    // This context lives to the end of the test, unlike the one inside run_async, which is gone
    // when the command returns.
    boost::asio::io_context io;
    std::optional<proto::Response> created;
    // The lambda takes its values as parameters, which the coroutine frame keeps. Captures would
    // sit in the temporary lambda object and be gone before the coroutine runs.
    async::spawn_logged(
        io.get_executor(),
        [](ServerContext h, std::optional<proto::Response>* out) -> boost::asio::awaitable<void> {
            proto::CreateSessionLeaseRequest request{*proto::SessionName::make("work"), 800};
            auto running = run_command(commands::create_session_lease, h, std::move(request));
            *out = co_await std::move(running);
        }(handler, &created),
        "create");
    // Far shorter than the 800ms ttl, so the lease is still live for the renewal below.
    io.run_for(20ms);
    ASSERT_TRUE(created);
    const auto& lease = created->get<proto::ResponseKind::CreateSessionLease>();
    EXPECT_EQ(lease.token, 1u);
    EXPECT_EQ(lease.ttl_millis, 800u);
    EXPECT_TRUE(handler.lease_janitor_started().load());

    auto renewed = run_async(run_command(commands::renew_session_lease, handler, {sname("work"), 1, 800}));
    EXPECT_TRUE(renewed.get<proto::ResponseKind::RenewSessionLease>().renewed);
    auto released = run_async(run_command(commands::release_session_lease, handler, {sname("work"), 1}));
    EXPECT_TRUE(released.get<proto::ResponseKind::ReleaseSessionLease>().released);
}

TEST(SessionLeaseJanitor, APassTakesOnlyExpiredLeasesAndTheJanitorEndsWithTheServer) {
    // Held in an optional so that the test can drop its server context midway and watch the
    // janitor react.
    std::optional<ServerContext> handler = make_handler();
    handler->session_leases().with([](SessionLeaseStore& leases) {
        // The deadlines are 500ms and 10.5s after lease_t0, so the pass at 1s must take the first
        // and leave the second.
        leases.create(*proto::SessionName::make("old"), lease_t0, 500);
        leases.create(*proto::SessionName::make("young"), lease_t0 + 10s, 500);
    });
    run_async(reap_expired_session_leases(*handler, lease_t0 + 1s));
    handler->session_leases().with([](SessionLeaseStore& leases) {
        EXPECT_EQ(leases.find(*proto::SessionName::make("old")), nullptr);
        EXPECT_NE(leases.find(*proto::SessionName::make("young")), nullptr);
    });

    boost::asio::io_context io;
    bool ended = false;
    async::spawn_logged(
        io.get_executor(),
        [](WeakServerContext weak, bool* done) -> boost::asio::awaitable<void> {
            // The janitor gets only a weak context: a strong one would keep the server alive and
            // the loop would never end.
            co_await session_lease_janitor(std::move(weak), 1ms);
            *done = true;
        }(handler->downgrade(), &ended),
        "janitor");
    // With an interval of 1ms this leaves room for many passes, so the janitor is seen to go on
    // after its first one.
    io.run_for(20ms);
    EXPECT_FALSE(ended);  // still serving
    handler.reset();
    io.run_for(50ms);
    EXPECT_TRUE(ended);
}

}  // namespace
}  // namespace zenk::server
