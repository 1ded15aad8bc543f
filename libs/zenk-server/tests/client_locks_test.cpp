// lock-client, lock-session and lock-server against registered clients
// whose channels the tests read: who is locked, the suspended mark, and the
// rule that the lock command runs only for the requester's own user.
#include <unistd.h>

#include <gtest/gtest.h>

#include "client_commands_support.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"
#include "run_command.hpp"

namespace zenk::server {
namespace {

using proto::Response;
using proto::ResponseKind;
using testing::run_async;
using testing::session_named;

// Process ids no real process has, so no terminal path is found for them.
constexpr std::uint32_t kLockA = 4190101, kLockB = 4190102, kLockC = 4190103;

// Only lock-client's answer carries a target, which is added after "ok"; a session or server lock
// that succeeds gives plain "ok".
std::string lock_answer_of(const Response& response) {
    if (const auto* error = response.get_if<ResponseKind::Error>()) return error->error.message();
    if (const auto* locked = response.get_if<ResponseKind::LockClient>()) return "ok " + locked->target_client;
    return "ok";
}

// Every lock request comes from the test process, which is not a registered client but has the
// user id own_uid. Clients attached with own_uid are therefore the requester's own, and own_uid +
// 1 stands for somebody else.
struct ClientLocks : testing::ClientCommandsFixture {
    std::uint32_t own_uid = static_cast<std::uint32_t>(::getuid());
    std::uint32_t self = static_cast<std::uint32_t>(::getpid());

    void SetUp() override {
        add_live_session("a");
        add_live_session("b");
    }

    std::string lock_client(std::string target) {
        return lock_answer_of(run_async(run_command(commands::lock_client, handler, std::move(target), RequestOrigin{self})));
    }
    std::string lock_session(const char* session) {
        return lock_answer_of(
            run_async(run_command(commands::lock_session, handler, session_named(session), RequestOrigin{self})));
    }
    std::string lock_server() {
        return lock_answer_of(run_async(run_command(commands::lock_server, handler, proto::NoPayload{}, RequestOrigin{self})));
    }
    // Must run before the lock it is meant for. A failed ASSERT_TRUE leaves only this helper, not
    // the test that called it.
    void set_lock_command(const char* value) {
        auto state = handler.state().try_lock();
        ASSERT_TRUE((**state).options.set(proto::ScopeSelector{proto::ScopeSelector::Global{}},
                                          proto::OptionName::LockCommand, value, proto::SetOptionMode::Replace));
    }
    bool suspended(std::uint32_t pid) {
        return with_client(pid, [](ActiveAttach& client) { return client.suspended; });
    }
    // The command of the lock instruction the client got since the last
    // look ("nothing" without one); redraws are passed over.
    static std::string lock_sent(async::Receiver<AttachControl>& rx) {
        // Reads the queue to its end, so each call reports on the time since the previous one.
        // With several locks waiting, only the last command is returned.
        std::string sent = "nothing";
        while (auto control = rx.try_recv()) {
            if (control->kind == AttachControl::Kind::Lock) sent = control->shell.command;
        }
        return sent;
    }
};

TEST_F(ClientLocks, LockClientTargets) {
    auto a = attach(kLockA, "a", own_uid);
    // The target may end in a colon. The client is found without it, but the answer repeats the
    // target as it was given.
    EXPECT_EQ(lock_client(std::to_string(kLockA) + ":"), "ok " + std::to_string(kLockA) + ":") << "the colon is kept";
    EXPECT_EQ(lock_sent(a), "lock -np");
    EXPECT_TRUE(suspended(kLockA));
    EXPECT_EQ(lock_client(std::to_string(kLockA)), "ok " + std::to_string(kLockA)) << "already suspended: nothing";
    EXPECT_EQ(lock_sent(a), "nothing");

    // The two misses differ: a number is taken for a process id and reported as not attached,
    // while a terminal path is reported as not found, with its colon removed.
    EXPECT_EQ(lock_client("99999"), "server error: lock-client client 99999 is not attached");
    EXPECT_EQ(lock_client("/dev/pts/no-such-terminal:"), "server error: can't find client: /dev/pts/no-such-terminal");
}

TEST_F(ClientLocks, LockClientOfTheRequesterNeedsOneAttachedClient) {
    // The requester has no client of its own, so "=" must settle on an attached one. With none it
    // fails; with exactly one, that client is locked.
    EXPECT_EQ(lock_client("="), "server error: lock-client requires an attached client");
    auto a = attach(kLockA, "a", own_uid);
    EXPECT_EQ(lock_client("="), "ok =") << "the only client";
    EXPECT_EQ(lock_sent(a), "lock -np");
}

TEST_F(ClientLocks, AnotherUsersClientIsNeverLocked) {
    auto other = attach(kLockA, "a", own_uid + 1);
    auto own = attach(kLockB, "a", own_uid);
    auto elsewhere = attach(kLockC, "b", own_uid + 1);
    // Named directly, the other user's client gives an error. The session and server locks below
    // skip it without a word and still answer "ok". In each case it gets no instruction and no
    // suspended mark, which would otherwise be set with no lock running.
    EXPECT_EQ(lock_client(std::to_string(kLockA)), "server error: lock-client cannot run a command for another user's client");
    EXPECT_EQ(lock_sent(other), "nothing");
    EXPECT_FALSE(suspended(kLockA));

    EXPECT_EQ(lock_session("a"), "ok");
    EXPECT_EQ(lock_sent(own), "lock -np");
    EXPECT_EQ(lock_sent(other), "nothing");
    EXPECT_FALSE(suspended(kLockA));

    EXPECT_EQ(lock_server(), "ok");
    EXPECT_EQ(lock_sent(other), "nothing");
    EXPECT_EQ(lock_sent(elsewhere), "nothing");
    EXPECT_FALSE(suspended(kLockC));
}

TEST_F(ClientLocks, LockSessionAndServerLockEveryOwnClientOnce) {
    auto a1 = attach(kLockA, "a", own_uid);
    auto a2 = attach(kLockB, "a", own_uid);
    auto b = attach(kLockC, "b", own_uid);
    // An unknown session is an error here, unlike in detach-client, where it simply selects
    // nobody.
    EXPECT_EQ(lock_session("nope"), "session not found: nope");
    EXPECT_EQ(lock_session("a"), "ok");
    EXPECT_EQ(lock_sent(a1), "lock -np");
    EXPECT_EQ(lock_sent(a2), "lock -np");
    EXPECT_EQ(lock_sent(b), "nothing");

    // Both clients on "a" are still suspended from the session lock, so the server lock reaches
    // only the one on "b". Without that rule they would be sent a second lock command.
    EXPECT_EQ(lock_server(), "ok");
    EXPECT_EQ(lock_sent(a1), "nothing") << "suspended clients are left alone";
    EXPECT_EQ(lock_sent(b), "lock -np");
    EXPECT_TRUE(suspended(kLockC));
}

TEST_F(ClientLocks, AnEmptyLockCommandLocksNobody) {
    // With nothing to run, the requests still succeed, but no client may be marked suspended: it
    // would be waiting for a lock that never started.
    set_lock_command("");
    auto a = attach(kLockA, "a", own_uid);
    EXPECT_EQ(lock_client(std::to_string(kLockA)), "ok " + std::to_string(kLockA));
    EXPECT_EQ(lock_session("a"), "ok");
    EXPECT_EQ(lock_server(), "ok");
    EXPECT_EQ(lock_sent(a), "nothing");
    EXPECT_FALSE(suspended(kLockA));
}

TEST_F(ClientLocks, AClientWhoseTaskIsGoneLeavesTheRegistry) {
    { auto gone = attach(kLockA, "a", own_uid); }
    // The receiver is already destroyed, so the instruction cannot be delivered. The answer is
    // "ok" all the same, and the failed send is what removes the entry.
    EXPECT_EQ(lock_client(std::to_string(kLockA)), "ok " + std::to_string(kLockA));
    EXPECT_FALSE(has_client(kLockA));
}

}  // namespace
}  // namespace zenk::server
