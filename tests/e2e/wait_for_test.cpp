// wait-for through the real binary: clients blocked in wait and lock on one
// server while command-line processes signal, lock and unlock its channels.
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "e2e/common.hpp"

namespace zenk::e2e {
namespace {

class WaitFor : public ZenkTest {
public:
    RawClient connect_to(const std::string& socket) { return connect(socket); }
};

proto::Request wait_request(std::string channel, proto::WaitForMode mode = proto::WaitForMode::Wait) {
    proto::WaitForRequest request;
    request.channel = std::move(channel);
    request.mode = mode;
    return proto::Request::from(std::move(request));
}

// A client blocked in wait-for: connected, its request sent, and a round trip
// of another client after it, so the server has read it.
RawClient blocked_client(WaitFor& test, const std::string& socket, proto::WaitForMode mode, std::string channel) {
    RawClient client = test.connect_to(socket);
    EXPECT_TRUE(client.request(handshake_request()));
    EXPECT_TRUE(client.send(wait_request(std::move(channel), mode)));
    EXPECT_TRUE(answers_handshake(socket));
    return client;
}

// Still waiting: no answer within a short look.
bool still_waiting(RawClient& client) { return !client.read_response(300ms); }

bool released(RawClient& client) {
    auto answer = client.read_response();
    return answer && answer->kind() == proto::ResponseKind::WaitFor;
}

TEST_F(WaitFor, WaitsUntilSignalledAndAPendingSignalReleasesOneLaterWaiter) {
    start_server();
    RawClient waiter = blocked_client(*this, default_socket(), proto::WaitForMode::Wait, "ch");
    EXPECT_TRUE(still_waiting(waiter));
    EXPECT_EQ(run({"wait-for", "-S", "ch"}).exit_code, 0);
    EXPECT_TRUE(released(waiter));

    // Two signals with nobody waiting do not add up.
    EXPECT_EQ(run({"wait-for", "-S", "ch"}).exit_code, 0);
    EXPECT_EQ(run({"wait-for", "-S", "ch"}).exit_code, 0);
    const RunResult first = run({"wait-for", "ch"}, {.timeout = 10s});
    EXPECT_EQ(first.exit_code, 0) << first.err;
    EXPECT_EQ(first.out + first.err, "");
    RawClient later = blocked_client(*this, default_socket(), proto::WaitForMode::Wait, "ch");
    EXPECT_TRUE(still_waiting(later));
    EXPECT_EQ(run({"wait-for", "-S", "ch"}).exit_code, 0);
    EXPECT_TRUE(released(later));

    // "--" makes "-S" the channel's name.
    EXPECT_EQ(run({"wait-for", "-S", "--", "-S"}).exit_code, 0);
    EXPECT_EQ(run({"wait-for", "--", "-S"}, {.timeout = 10s}).exit_code, 0);
}

TEST_F(WaitFor, OneSignalReleasesEveryWaiter) {
    start_server();
    std::vector<RawClient> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.push_back(blocked_client(*this, default_socket(), proto::WaitForMode::Wait, "ch"));
    }
    EXPECT_EQ(run({"wait-for", "-S", "ch"}).exit_code, 0);
    for (auto& waiter : waiters) EXPECT_TRUE(released(waiter));
}

TEST_F(WaitFor, ALockIsHeldUntilUnlockedAndAFreeChannelCannotBeUnlocked) {
    start_server();
    EXPECT_EQ(run({"wait-for", "-L", "ch"}, {.timeout = 10s}).exit_code, 0);
    RawClient second = blocked_client(*this, default_socket(), proto::WaitForMode::Lock, "ch");
    EXPECT_TRUE(still_waiting(second));
    EXPECT_EQ(run({"wait-for", "-U", "ch"}).exit_code, 0);
    EXPECT_TRUE(released(second));
    EXPECT_EQ(run({"wait-for", "-U", "ch"}).exit_code, 0);

    const RunResult refused = run({"wait-for", "-U", "ch"});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.err, "channel ch not locked\n");
    const RunResult empty = run({"wait-for", ""});
    EXPECT_EQ(empty.exit_code, 1);
    EXPECT_EQ(empty.err, "server error: wait-for channel must not be empty\n");
}

TEST_F(WaitFor, AClientThatGoesAwayLeavesNoWaiterBehind) {
    start_server();
    proto::WaitForRequest lock;
    lock.channel = "ch";
    lock.mode = proto::WaitForMode::Lock;
    EXPECT_EQ(run({"wait-for", "-L", "ch"}, {.timeout = 10s}).exit_code, 0);
    {
        RawClient gone = connect(default_socket());
        ASSERT_TRUE(gone.request(handshake_request()));
        ASSERT_TRUE(gone.send(proto::Request::from(lock)));
        ASSERT_TRUE(answers_handshake(default_socket()));  // a round trip after the request
    }
    // The unlock may come before or after the server sees the client gone:
    // either the locker is dropped from the queue or its grant moves on.
    EXPECT_EQ(run({"wait-for", "-U", "ch"}).exit_code, 0);
    // Free again: a new lock is taken at once and the unlock after it is the last.
    EXPECT_EQ(run({"wait-for", "-L", "ch"}, {.timeout = 10s}).exit_code, 0);
    EXPECT_EQ(run({"wait-for", "-U", "ch"}).exit_code, 0);
    EXPECT_EQ(run({"wait-for", "-U", "ch"}).err, "channel ch not locked\n");
}

// A command a client that goes away is blocked in, and what it must then
// not take from whoever asks next.
struct GoneWait {
    const char* line;                      // the command it waits in
    std::vector<std::string> before;       // run first
    std::vector<std::string> release;      // what the gone client must not take
    std::vector<std::string> next_waiter;  // gets it at once
};
const GoneWait kGoneWaits[] = {
    {"wait-for ch", {}, {"wait-for", "-S", "ch"}, {"wait-for", "ch"}},
    {"wait-for -L lk", {"wait-for", "-L", "lk"}, {"wait-for", "-U", "lk"}, {"wait-for", "-L", "lk"}},
};

// A control client that goes away while its command line waits (for a
// signal, for a lock) leaves nothing behind: it is no longer listed, and
// the next signal or lock grant goes to whoever asks next.
TEST_F(WaitFor, AControlClientThatGoesAwayTakesNoLaterSignalOrLock) {
    start_server();
    ASSERT_EQ(run({"new-session", "-d", "-s", "s"}).exit_code, 0);
    const std::string me = std::to_string(::getpid());
    for (const auto& c : kGoneWaits) {
        if (!c.before.empty()) ASSERT_EQ(run(c.before, {.timeout = 10s}).exit_code, 0) << c.line;
        {
            RawClient control = connect(default_socket());
            auto started =
                control.request(proto::Request::from(proto::ControlModeRequest{proto::ControlMode::Plain, {}}));
            ASSERT_TRUE(started && started->kind() == proto::ResponseKind::ControlMode) << c.line;
            ASSERT_TRUE(control.write_bytes(std::string(c.line) + "\n"));
            std::string seen;
            ASSERT_TRUE(wait_until([&] {
                seen += control.read_bytes(65536, 200ms);
                return seen.find("%begin ") != std::string::npos;
            })) << seen;
            ASSERT_TRUE(answers_handshake(default_socket()));  // a round trip after the line started
        }
        EXPECT_TRUE(wait_until([&] {
            return run({"list-clients", "-F", "#{client_pid}"}).out.find(me) == std::string::npos;
        })) << c.line << ": the control client is still listed";
        ASSERT_EQ(run(c.release).exit_code, 0) << c.line;
        const RunResult next = run(c.next_waiter, {.timeout = 10s});
        EXPECT_EQ(next.exit_code, 0) << c.line << ": the next waiter was left waiting " << next.err;
    }
}

// The same for a command list a client sent (a file it named, or the text
// the command line sends as its standard input, "-"): once the client has
// gone, the wait or lock it was blocked in is withdrawn, the next signal or
// lock grant goes to whoever asks next, and the rest of the list never runs.
TEST_F(WaitFor, ACommandListWhoseClientGoesAwayTakesNoLaterSignalOrLock) {
    start_server();
    int round = 0;
    for (const bool from_stdin : {false, true}) {
        for (const auto& w : kGoneWaits) {
            const std::string label = std::string(w.line) + (from_stdin ? " in -" : " in a file");
            const std::string marker = "@waiting" + std::to_string(++round);
            const std::string after = "@after" + std::to_string(round);
            const std::string text = "set -g " + marker + " yes\n" + w.line + "\nset -g " + after + " yes\n";
            proto::SourceFileRequest request;
            if (from_stdin) {
                request.paths = {"-"};
                request.stdin = text;
            } else {
                const std::string path = dir() + "/list" + std::to_string(round) + ".conf";
                ASSERT_TRUE(std::ofstream(path, std::ios::binary) << text) << label;
                request.paths = {path};
            }
            if (!w.before.empty()) ASSERT_EQ(run(w.before, {.timeout = 10s}).exit_code, 0) << label;
            RawClient client = connect(default_socket());
            ASSERT_TRUE(client.request(handshake_request())) << label;
            ASSERT_TRUE(client.send(proto::Request::from(std::move(request)))) << label;
            ASSERT_TRUE(wait_until([&] { return run({"show-options", "-gv", marker}).out == "yes\n"; })) << label;
            ASSERT_TRUE(answers_handshake(default_socket()));  // a round trip after the list reached its wait
            // Its end closed, as a killed client's is; the server closes
            // the connection once it has given the list up.
            client.shutdown_write();
            EXPECT_TRUE(client.wait_closed()) << label << ": the list still holds its connection";
            ASSERT_EQ(run(w.release).exit_code, 0) << label;
            const RunResult next = run(w.next_waiter, {.timeout = 10s});
            EXPECT_EQ(next.exit_code, 0) << label << ": the next waiter was left waiting " << next.err;
            // The list stopped where it was: what came after the wait never ran.
            EXPECT_EQ(run({"show-options", "-gv", after}).out, "") << label;
        }
        ASSERT_EQ(run({"wait-for", "-U", "lk"}).exit_code, 0);
    }
}

TEST_F(WaitFor, KillServerEndsEveryBlockedWait) {
    ServerProcess& server = start_server();
    RawClient waiter = blocked_client(*this, default_socket(), proto::WaitForMode::Wait, "ch");
    EXPECT_EQ(run({"wait-for", "-L", "held"}, {.timeout = 10s}).exit_code, 0);
    RawClient locker = blocked_client(*this, default_socket(), proto::WaitForMode::Lock, "held");
    EXPECT_EQ(run({"kill-server"}).exit_code, 0);
    EXPECT_FALSE(released(waiter));
    EXPECT_FALSE(released(locker));
    EXPECT_TRUE(exited_with(server.wait_exit(), 0));
}

}  // namespace
}  // namespace zenk::e2e
