/*
 * Checks how the server counts, picks, switches, notifies and drops its control and attached
 * clients, without any socket or running connection. The fixture registers hand-made client
 * records in a fresh ServerContext and keeps the receiving end of each record's channel. Each
 * function under test then runs to completion through run_async, and a test looks at its return
 * value, at the registry, or at the events waiting in a kept receiver. Dropping a receiver plays
 * the part of a client whose task has ended.
 */
#include "control/control_registry.hpp"

#include <gtest/gtest.h>

#include "../run_async.hpp"
#include "context/async_guarded.hpp"
#include "clients/client_registries.hpp"
#include "zenk/server/daemon_config.hpp"
#include "context/server_context.hpp"

namespace zenk::server::control {
namespace {

using testing::run_async;
namespace asio = boost::asio;

// The result is dereferenced unchecked, so the text must be a valid session name.
proto::SessionName registry_test_name(const char* text) { return *proto::SessionName::make(text); }

// GoogleTest builds a new fixture for each test, so the registries start empty and pids can be
// reused between tests.
struct ControlRegistryTest : ::testing::Test {
    ServerContext handler =
        ServerContext::with_owner_uid_and_environment(1000, ServerContext::Environment{}, SubscriptionLimits{});
    // Keyed by pid so that a test can read one client's events or erase its receiver. While an
    // entry is here, sending to that client works.
    std::map<std::uint32_t, async::Receiver<ControlServerEvent>> control_events;
    // Held only to keep the channels of attached clients open; the tests do not read from them.
    std::vector<async::Receiver<AttachControl>> attach_controls;

    // Without a session the client is registered but belongs to none, so it must not count for any
    // session.
    void add_control(std::uint32_t pid, std::optional<const char*> session) {
        auto [sender, receiver] = async::unbounded_channel<ControlServerEvent>();
        control_events.insert_or_assign(pid, std::move(receiver));
        std::optional<proto::SessionName> on;
        if (session) on = registry_test_name(*session);
        // The fields are filled by position, so this list has to follow the order in which
        // ActiveControl declares them.
        ActiveControl record{{},           proto::ControlMode::Plain, on, std::move(sender), std::make_shared<std::atomic<bool>>(false),
                             0,            AccessMode::ReadWrite,     0,  std::nullopt,      ControlClientFlags{}};
        run_async([](ServerContext handler, std::uint32_t pid, ActiveControl record) -> asio::awaitable<void> {
            auto registry = co_await handler.control_clients().lock();
            registry->register_client(pid, std::move(record));
        }(handler, pid, std::move(record)));
    }

    void add_attached(std::uint32_t pid, const char* session) {
        auto [sender, receiver] = async::unbounded_channel<AttachControl>();
        attach_controls.push_back(std::move(receiver));
        ActiveAttach record{registry_test_name(session), pid, 0, AccessMode::ReadWrite, {}, {}, {}, std::move(sender),
                            {}, 0, std::nullopt};
        run_async([](ServerContext handler, std::uint32_t pid, ActiveAttach record) -> asio::awaitable<void> {
            auto registry = co_await handler.attached_clients().lock();
            registry->register_client(pid, std::move(record));
        }(handler, pid, std::move(record)));
    }

    // The entry must exist, since the pointer from find is used without a check.
    std::optional<proto::SessionName> last_session(std::uint32_t pid) {
        return run_async(
            [](ServerContext handler, std::uint32_t pid) -> asio::awaitable<std::optional<proto::SessionName>> {
                auto registry = co_await handler.control_clients().lock();
                co_return registry->find(pid)->last_session_name;
            }(handler, pid));
    }
};

// Two attached clients and control client 3 make three on "s"; client 4 has no session. Moving
// client 3 to "s" changes nothing because it is already counted, while moving client 4 there gives
// four.
TEST_F(ControlRegistryTest, CountsAttachedAndControlClients) {
    add_attached(1, "s");
    add_attached(2, "s");
    add_control(3, "s");
    add_control(4, std::nullopt);
    EXPECT_EQ(run_async(attached_count(handler, registry_test_name("s"))), 3U);
    EXPECT_EQ(run_async(attached_count_after_switch(handler, {ManagedClient::Kind::Control, 3}, registry_test_name("s"))),
              3U);
    EXPECT_EQ(run_async(attached_count_after_switch(handler, {ManagedClient::Kind::Control, 4}, registry_test_name("s"))),
              4U);
}

// With one client in either registry, that one is chosen even though requester 99 is not a client.
// With two the choice is ambiguous, unless the requester is one of them, as 8 is.
TEST_F(ControlRegistryTest, TheManagedClientIsTheOnlyOneOrTheRequester) {
    EXPECT_EQ(run_async(resolve_managed_client(handler, "detach-client", 99)).error().message(),
              "server error: detach-client requires an attached client");
    add_control(7, "s");
    EXPECT_EQ(*run_async(resolve_managed_client(handler, "detach-client", 99)),
              (ManagedClient{ManagedClient::Kind::Control, 7}));
    add_attached(8, "s");
    EXPECT_EQ(run_async(resolve_managed_client(handler, "detach-client", 99)).error().message(),
              "server error: detach-client requires an unambiguous attached client");
    EXPECT_EQ(*run_async(resolve_managed_client(handler, "detach-client", 8)),
              (ManagedClient{ManagedClient::Kind::Attached, 8}));
}

TEST_F(ControlRegistryTest, SwitchingSessionsKeepsTheLastSession) {
    add_control(7, "a");
    ASSERT_TRUE(run_async(set_control_session(handler, 7, registry_test_name("b"))));
    EXPECT_EQ(last_session(7), registry_test_name("a"));
    // Setting the session the client is already on is not a switch; treated as one, it would
    // overwrite "a" with "b".
    ASSERT_TRUE(run_async(set_control_session(handler, 7, registry_test_name("b"))));
    EXPECT_EQ(last_session(7), registry_test_name("a"));
    // Leaving every session keeps the remembered one too.
    ASSERT_TRUE(run_async(set_control_session(handler, 7, std::nullopt)));
    EXPECT_EQ(last_session(7), registry_test_name("a"));
    // The first waiting event comes from the switch from "a" to "b" and names the new session.
    auto changed = control_events.at(7).try_recv();
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->kind, ControlServerEvent::Kind::SessionChanged);
    EXPECT_EQ(changed->session, registry_test_name("b"));
    EXPECT_EQ(run_async(set_control_session(handler, 99, std::nullopt)).error().message(),
              "server error: control session requires an attached client");
}

TEST_F(ControlRegistryTest, AClientWhoseTaskEndedIsRemovedByTheNextLine) {
    add_control(7, "s");
    // Destroying the receiver closes the channel, so the next send fails, and that failure is what
    // takes the client out of the registry.
    control_events.erase(7);
    run_async(send_control_notification_to(handler, 7, "%sessions-changed"));
    EXPECT_EQ(run_async(control_session_name(handler, 7)), std::nullopt);
    EXPECT_EQ(run_async(attached_count(handler, registry_test_name("s"))), 0U);
}

// Client 8 is on another session, so its channel has to stay empty.
TEST_F(ControlRegistryTest, RefreshReachesOnlyTheSessionsClients) {
    add_control(7, "s");
    add_control(8, "t");
    run_async(refresh_control_session(handler, registry_test_name("s")));
    auto refreshed = control_events.at(7).try_recv();
    ASSERT_TRUE(refreshed);
    EXPECT_EQ(refreshed->kind, ControlServerEvent::Kind::Refresh);
    EXPECT_FALSE(control_events.at(8).try_recv());
}

TEST_F(ControlRegistryTest, PendingConfigErrorsGoToTheFirstClientOnly) {
    run_async(handler.add_startup_config_error(proto::ZenkError::server("line one\nline two")));
    run_async(handler.add_startup_config_error(proto::ZenkError::message("bad")));
    add_control(7, std::nullopt);
    add_control(8, std::nullopt);
    // The first delivery takes the stored errors, so the second finds none. The server error has
    // two lines and the other error one, which gives client 7 three events in the order the errors
    // were added.
    run_async(deliver_startup_config_errors(handler, 7));
    run_async(deliver_startup_config_errors(handler, 8));
    std::vector<std::string> lines;
    while (auto event = control_events.at(7).try_recv()) lines.push_back(event->line);
    EXPECT_EQ(lines, (std::vector<std::string>{"%config-error line one", "%config-error line two",
                                               "%config-error " + proto::ZenkError::message("bad").message()}));
    EXPECT_FALSE(control_events.at(8).try_recv());
}

}  // namespace
}  // namespace zenk::server::control
