/*
 * Exercises the registries of attached and control clients on a bare server context: registering
 * and unregistering by process id, picking a size, holding a read-only peer to its own user's
 * clients, and carrying access changes to live clients. Some tests go through the async
 * registration functions, run to completion with run_async; others put records straight into a
 * registry under its lock. The channel receiver that a test keeps shows what a client was told.
 * Registry locks are taken with try_lock and used at once, so a guard must be gone before the next
 * call that needs the same registry.
 */
#include "clients/client_registration.hpp"

#include <gtest/gtest.h>

#include "run_async.hpp"
#include "zenk/async/blocking_lock.hpp"
#include "context/async_guarded.hpp"
#include "clients/client_targets.hpp"
#include "zenk/server/daemon_config.hpp"
#include "handling/dispatch.hpp"
#include "state/server_state.hpp"
#include "access/server_access.hpp"
#include "zenk/proto/request_payload.hpp"
#include "session_names.hpp"
#include "test_handler.hpp"
#include "clients/client_access.hpp"
#include "commands/server_access.hpp"

namespace zenk::server {
namespace {

using testing::run_async;

using session_names::sname;

using testing::make_handler;

// Fills in the session name, both ends of a fresh control channel and an optional reported size;
// the other fields stay value-initialised. The upgrade holds the receiver as well as the sender,
// so a test can read from control_receiver what the server sends to this client.
AttachSessionUpgrade attach_upgrade(const char* session, std::optional<ClientSize> size = std::nullopt) {
    auto [sender, receiver] = async::unbounded_channel<AttachControl>();
    return AttachSessionUpgrade{sname(session), {}, std::move(sender), std::move(receiver), {}, size, {}};
}

// The name is copied out while the guard is still held, because the record pointer leads into the
// locked registry. A pid with no attached client gives nullopt.
std::optional<proto::SessionName> attached_session(const ServerContext& handler, std::uint32_t pid) {
    auto attached = handler.attached_clients().try_lock();
    const ActiveAttach* client = (**attached).find(pid);
    return client ? std::optional(client->session_name) : std::nullopt;
}

TEST(AttachRegistration, ASecondAttachOfTheProcessReplacesTheFirstAndOutlivesItsEnd) {
    ServerContext handler = make_handler();
    // Uid 1000, pid 77. Both attaches use this pid, which is the key of the registry, so the
    // second one meets the record of the first.
    const ipc::PeerIdentity peer{1000, 77};
    auto first = attach_upgrade("one", ClientSize{100, 30});
    auto second = attach_upgrade("two", ClientSize{100, 30});

    auto first_registered = run_async(register_attach_with_access(handler, first, sname("one"), peer,
                                                                  AccessMode::ReadWrite));
    EXPECT_FALSE(first_registered.replaced);
    auto second_registered = run_async(register_attach_with_access(handler, second, sname("two"), peer,
                                                                   AccessMode::ReadOnly));
    // The pid is the same for both, so the number is what tells the two registrations apart when
    // one of them ends.
    EXPECT_NE(first_registered.number, second_registered.number);
    // The first client was told to detach and marked closed, and its record
    // is handed back to be seen off.
    auto told = first.control_receiver.try_recv();
    ASSERT_TRUE(told);
    EXPECT_EQ(told->kind, AttachControl::Kind::Detach);
    EXPECT_TRUE(first.cells.closed->load());
    EXPECT_FALSE(second.cells.closed->load());
    ASSERT_TRUE(second_registered.replaced);
    EXPECT_EQ(second_registered.replaced->session_name, sname("one"));

    // The older connection ends: the newer record stays.
    EXPECT_FALSE(run_async(unregister_attach(handler, peer.pid, first_registered.number)));
    EXPECT_EQ(attached_session(handler, peer.pid), sname("two"));
    // Only the number given out with the present record removes it and hands it back. The first
    // number, tried above under the same pid, returned nothing.
    auto removed = run_async(unregister_attach(handler, peer.pid, second_registered.number));
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->session_name, sname("two"));
    EXPECT_EQ(attached_session(handler, peer.pid), std::nullopt);
}

TEST(AttachRegistration, SizeFromTheClientElseTheSessionElseEightyByTwentyFour) {
    ServerContext handler = make_handler();
    {
        // The block ends the guard's life before the registrations below, which need the state to
        // look up the session's size.
        auto state = handler.state().try_lock();
        ASSERT_TRUE((**state).sessions.create_session_with_base_index(sname("work"), {120, 40}, 0));
    }
    struct Case {
        const char* session;
        std::optional<ClientSize> reported;
        ClientSize expected;
    };
    // Session "work" is 120x40. A reported 90x20 wins over that, no report falls back to 120x40,
    // and "gone", which was never created, leaves 80x24.
    const Case cases[] = {{"work", ClientSize{90, 20}, {90, 20}},
                          {"work", std::nullopt, {120, 40}},
                          {"gone", std::nullopt, {80, 24}}};
    // Each case gets a pid of its own, so no registration replaces an earlier one.
    std::uint32_t pid = 10;
    for (const Case& c : cases) {
        auto upgrade = attach_upgrade(c.session, c.reported);
        run_async(register_attach_with_access(handler, upgrade, sname(c.session), {1000, pid}, AccessMode::ReadWrite));
        // The guard dies at the end of each pass, before the next registration takes the same
        // registry.
        auto attached = handler.attached_clients().try_lock();
        EXPECT_EQ((**attached).find(pid)->size, c.expected) << c.session;
        ++pid;
    }
}

TEST(ControlRegistration, ASecondControlClientOfTheProcessEndsTheFirst) {
    ServerContext handler = make_handler();
    const ipc::PeerIdentity peer{1000, 77};
    auto [first_events, first_receiver] = async::unbounded_channel<ControlServerEvent>();
    auto [second_events, second_receiver] = async::unbounded_channel<ControlServerEvent>();
    // Shared with the registered client, so the test can watch the second registration set it.
    auto first_closed = std::make_shared<std::atomic<bool>>(false);
    const ControlUpgrade upgrade;
    const auto first = run_async(register_control_with_access(handler, upgrade, first_events, first_closed, peer,
                                                              AccessMode::ReadWrite));
    const auto second = run_async(register_control_with_access(handler, upgrade, second_events,
                                                               std::make_shared<std::atomic<bool>>(false), peer,
                                                               AccessMode::ReadWrite));
    auto told = first_receiver.try_recv();
    ASSERT_TRUE(told);
    // Being replaced gives an Exit without a reason. Losing access gives an Exit with one, as the
    // last TwoUsers test shows.
    EXPECT_EQ(told->kind, ControlServerEvent::Kind::Exit);
    EXPECT_EQ(told->reason, std::nullopt);
    EXPECT_TRUE(first_closed->load());

    // The first number is stale by now, so this call must leave the second client's record in
    // place: the size stays 1 until the second number is given.
    run_async(unregister_control(handler, peer.pid, first));
    EXPECT_EQ((**handler.control_clients().try_lock()).size(), 1u);
    run_async(unregister_control(handler, peer.pid, second));
    EXPECT_EQ((**handler.control_clients().try_lock()).size(), 0u);
}

// A requester that is attached itself gets its own session; any other pid gets an answer only if
// there is a single candidate. With "a" alone, pid 9 gets "a"; once "b" joins, pid 9 gets nothing,
// while pid 6 still gets "b".
TEST(ClientRegistry, CurrentSessionCandidate) {
    ActiveAttachState attached;
    EXPECT_EQ(attached.current_session_candidate(5), std::nullopt);
    auto [tx, rx] = async::unbounded_channel<AttachControl>();
    // Both records take a copy of the same sender, which does no harm as nothing is sent in this
    // test.
    attached.register_client(5, ActiveAttach{sname("a"), 5, 0, AccessMode::ReadWrite, {}, {}, {}, tx, {}, 0, {}});
    EXPECT_EQ(attached.current_session_candidate(9), sname("a"));  // the only client
    attached.register_client(6, ActiveAttach{sname("b"), 6, 0, AccessMode::ReadWrite, {}, {}, {}, tx, {}, 0, {}});
    EXPECT_EQ(attached.current_session_candidate(6), sname("b"));
    EXPECT_EQ(attached.current_session_candidate(9), std::nullopt);  // ambiguous
}

// Clients of two users: pid 5 belongs to uid 1000, pid 6 to uid 2000.
struct TwoUsers : ::testing::Test {
    // Must stay ahead of the receivers: members are initialised in the order of declaration, and
    // the calls to make and make_control in the constructor already use the handler.
    ServerContext handler = make_handler();
    async::Receiver<AttachControl> own_rx, other_rx;
    async::Receiver<ControlServerEvent> control_rx;

    // Besides the two attached clients there is a control client, pid 8, which also belongs to uid
    // 2000 and is on session "b".
    TwoUsers() : own_rx(make(5, 1000, "a")), other_rx(make(6, 2000, "b")), control_rx(make_control(8, 2000)) {}

    // Registers the record directly, without register_attach_with_access, so the uid can be chosen
    // freely. The guard is released on return, in time for the next call to take the lock.
    async::Receiver<AttachControl> make(std::uint32_t pid, std::uint32_t uid, const char* session) {
        auto [tx, rx] = async::unbounded_channel<AttachControl>();
        auto attached = handler.attached_clients().try_lock();
        (**attached).register_client(pid, ActiveAttach{sname(session), pid, uid, AccessMode::ReadWrite, {}, {}, {},
                                                       std::move(tx), {}, 0, {}});
        // A structured binding is not moved implicitly on return, so without std::move this would
        // try to copy the receiver.
        return std::move(rx);
    }
    // The closed flag is not kept, so a test sees the end of this client only through the
    // receiver.
    async::Receiver<ControlServerEvent> make_control(std::uint32_t pid, std::uint32_t uid) {
        auto [tx, rx] = async::unbounded_channel<ControlServerEvent>();
        auto control = handler.control_clients().try_lock();
        (**control).register_client(pid, ActiveControl{{}, proto::ControlMode::Plain, sname("b"), std::move(tx),
                                                       std::make_shared<std::atomic<bool>>(false), uid,
                                                       AccessMode::ReadWrite, 0});
        return std::move(rx);
    }
};

TEST_F(TwoUsers, AReadOnlyPeerDetachesOrSuspendsOnlyItsOwnUsersClients) {
    // The peer is pid 5 of uid 1000: session "a" is its own, while pids 6 and 8 and session "b"
    // belong to uid 2000.
    const ipc::PeerIdentity peer{1000, 5};
    // Covers the three ways to choose targets: one client, all the others, or a session. Each case
    // below uses one of them and leaves the other two unset.
    auto detach = [](std::optional<std::string> client, bool all_others, std::optional<const char*> session) {
        proto::DetachClientExtRequest request;
        request.target_client = std::move(client);
        request.all_other_clients = all_others;
        if (session) request.target_session = sname(*session);
        return proto::Request::make<proto::RequestKind::DetachClientExt>(std::move(request));
    };
    struct Case {
        const char* what;
        proto::Request request;
        bool allowed;
    };
    // A request is refused if its targets take in a client of another user, be it attached or
    // control. DetachClient and a SuspendClient without a name are aimed at the requester, so both
    // pass.
    const Case cases[] = {
        {"itself", proto::Request::make<proto::RequestKind::DetachClient>({}), true},
        {"own client by id", detach("5", false, std::nullopt), true},
        {"other user's client", detach("6", false, std::nullopt), false},
        {"other user's control client", detach("8", false, std::nullopt), false},
        {"all other clients", detach(std::nullopt, true, std::nullopt), false},
        {"other user's session", detach(std::nullopt, false, "b"), false},
        {"own session", detach(std::nullopt, false, "a"), true},
        {"suspend other", proto::Request::make<proto::RequestKind::SuspendClient>(std::string("6")), false},
        {"suspend itself", proto::Request::make<proto::RequestKind::SuspendClient>(std::nullopt), true},
        {"no such client", detach("99", false, std::nullopt), true},  // the handler answers that
    };
    for (const Case& c : cases) {
        auto checked = run_async(check_read_only_client_targets(handler, c.request, peer));
        EXPECT_EQ(checked.has_value(), c.allowed) << c.what;
        // A refusal has the same text whatever the target was, so the message does not say whose
        // client was named.
        if (!checked) {
            EXPECT_EQ(checked.error().message(), "server error: client is read-only") << c.what;
        }
    }
}

TEST_F(TwoUsers, AccessChangesReachAttachedAndControlClients) {
    // The change goes by uid and has to reach both registries: attached pid 6 and control pid 8.
    // Pid 5 belongs to uid 1000 and keeps its mode.
    run_async(update_live_access_mode(handler, 2000, AccessMode::ReadOnly));
    {
        auto attached = handler.attached_clients().try_lock();
        const ActiveAttach* other = (**attached).find(6);
        EXPECT_EQ(other->access_mode, AccessMode::ReadOnly);
        // For an attached client the mode also shows in its flags: ReadOnly sets read-only and
        // ignore-size together, and going back to ReadWrite clears both, leaving 0.
        EXPECT_EQ(other->flags.bits(), ClientFlags::kReadOnly | ClientFlags::kIgnoreSize);
        EXPECT_EQ((**attached).find(5)->access_mode, AccessMode::ReadWrite);
        auto control = handler.control_clients().try_lock();
        EXPECT_EQ((**control).find(8)->access_mode, AccessMode::ReadOnly);
    }
    run_async(update_live_access_mode(handler, 2000, AccessMode::ReadWrite));
    EXPECT_EQ((**handler.attached_clients().try_lock()).find(6)->flags.bits(), 0);

    run_async(disconnect_clients_by_uid(handler, 2000));
    auto detached = other_rx.try_recv();
    ASSERT_TRUE(detached);
    // An attached client learns of the disconnect through a detach that carries the name of the
    // command; the control client below gets an Exit with a reason instead.
    EXPECT_EQ(detached->command, "server-access");
    EXPECT_FALSE(own_rx.try_recv());
    auto ended = control_rx.try_recv();
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->kind, ControlServerEvent::Kind::Exit);
    EXPECT_EQ(ended->reason, "access not allowed");
}

}  // namespace
}  // namespace zenk::server
