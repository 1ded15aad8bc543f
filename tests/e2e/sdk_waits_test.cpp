// Client-library output waits through the raw-frame client: a wait holds its
// request until the bytes show up in the pane's output or it is cancelled
// (from another connection of the same user, or by closing its own).
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "e2e/pane_requests.hpp"

namespace zenk::e2e {
namespace {

using namespace panes;
using proto::PaneOutputSubscriptionStart;
using proto::SdkWaitOutcome;

constexpr std::uint64_t kOwner = 1;
// An echoing pane: what is typed into it comes back as its output.
constexpr const char* kEcho = "stty raw -echo; printf READY; exec cat";

struct SdkWaits : ZenkTest {
    void SetUp() override {
        ZenkTest::SetUp();
        start_server();
        ASSERT_EQ(run({"new-session", "-d", "-s", "w", kEcho}).exit_code, 0);
        // The pane's first output is published once a wait from the oldest
        // retained chunk sees it.
        RawClient probe = connect(default_socket());
        ASSERT_EQ(outcome(probe.request(wait_for(1000, "READY", PaneOutputSubscriptionStart::Oldest))),
                  "Matched");
    }

    static Request wait_for(std::uint64_t wait, std::string bytes,
                            PaneOutputSubscriptionStart start = PaneOutputSubscriptionStart::Now,
                            PaneTarget target = pane_at("w", 0, 0)) {
        return Request::from(proto::SdkWaitForOutputRequest{kOwner, proto::SdkWaitId{wait}, std::move(target),
                                                            proto::Bytes(bytes.begin(), bytes.end()), start});
    }
    static Request cancel(std::uint64_t wait) {
        return Request::from(proto::CancelSdkWaitRequest{kOwner, proto::SdkWaitId{wait}});
    }

    // "Matched", "Cancelled", or the answer's text.
    static std::string outcome(const std::expected<Response, std::string>& answer) {
        if (answer) {
            if (const auto* waited = answer->get_if<ResponseKind::SdkWaitForOutput>()) {
                return waited->outcome == SdkWaitOutcome::Matched ? "Matched" : "Cancelled";
            }
        }
        return answer_text(answer);
    }
    static std::string removed(const std::expected<Response, std::string>& answer) {
        if (!answer) return "no answer: " + answer.error();
        if (const auto* cancelled = answer->get_if<ResponseKind::CancelSdkWait>()) {
            return cancelled->removed ? "removed" : "not removed";
        }
        return answer_text(answer);
    }

    // Waits until a wait with this key runs on the server: a second wait with
    // the key is refused then. While it does not run yet, the probe's own
    // wait (for output that is already there) matches at once and is gone.
    ::testing::AssertionResult running(std::uint64_t wait) {
        RawClient probe = connect(default_socket());
        std::string last;
        const bool seen = wait_until([&] {
            last = outcome(probe.request(wait_for(wait, "READY", PaneOutputSubscriptionStart::Oldest)));
            return last == "error: server error: SDK wait " + std::to_string(wait) + " could not be registered for owner 1";
        });
        if (seen) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "wait " << wait << " is not running; a second one answered " << last;
    }

    // What `ask` answers on a connection of a child process that runs as
    // another user ("nobody") once it is connected: the socket's directory
    // is the test user's own.
    std::string as_another_user(const std::function<std::string(RawClient&)>& ask) {
        int report[2];
        if (::pipe(report) != 0) return "no pipe";
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(report[0]);
            std::string answer = "could not become another user";
            auto connected = RawClient::connect(default_socket());
            if (!connected) answer = "could not connect";
            else if (::setresgid(65534, 65534, 65534) == 0 && ::setresuid(65534, 65534, 65534) == 0) answer = ask(*connected);
            (void)!::write(report[1], answer.data(), answer.size());
            ::_exit(0);
        }
        ::close(report[1]);
        std::string answer;
        char buffer[256];
        for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
        ::close(report[0]);
        ::waitpid(child, nullptr, 0);
        return answer;
    }

    void type(const std::string& text) { ASSERT_EQ(run({"send-keys", "-l", "-t", "w:0.0", text}).exit_code, 0); }
};

TEST_F(SdkWaits, ANeedleSplitAcrossTwoChunksMatches) {
    RawClient waiting = connect(default_socket());
    type("abHEL");
    RawClient probe = connect(default_socket());
    ASSERT_EQ(outcome(probe.request(wait_for(2, "abHEL", PaneOutputSubscriptionStart::Oldest))), "Matched");
    // "abHEL" is published; the wait starts on it and "LO" comes later.
    ASSERT_TRUE(waiting.send(wait_for(1, "HELLO", PaneOutputSubscriptionStart::Oldest)));
    ASSERT_TRUE(running(1));
    type("LOxy");
    EXPECT_EQ(outcome(waiting.read_response()), "Matched");
}

TEST_F(SdkWaits, FromTheOldestChunkRetainedOutputMatchesAtOnceFromNowOnlyWhenPrintedAgain) {
    RawClient client = connect(default_socket());
    EXPECT_EQ(outcome(client.request(wait_for(1, "READY", PaneOutputSubscriptionStart::Oldest))), "Matched");

    ASSERT_TRUE(client.send(wait_for(2, "READY", PaneOutputSubscriptionStart::Now)));
    ASSERT_TRUE(running(2)) << "the output already printed does not count";
    type("READY");
    EXPECT_EQ(outcome(client.read_response()), "Matched");
}

TEST_F(SdkWaits, AWaitOnAPaneWhoseProgramExitedRunsUntilCancelled) {
    const std::string go = dir() + "/go";
    ASSERT_EQ(run({"new-session", "-d", "-s", "x", "while [ ! -f " + go + " ]; do sleep 0.05; done; printf gone"})
                  .exit_code,
              0);
    RawClient waiting = connect(default_socket());
    ASSERT_TRUE(waiting.send(wait_for(1, "never", PaneOutputSubscriptionStart::Now, pane_at("x", 0, 0))));
    ASSERT_TRUE(running(1));
    std::ofstream(go) << "";
    ASSERT_TRUE(wait_until([&] { return run({"has-session", "-t", "x"}).exit_code != 0; }));
    ASSERT_TRUE(running(1)) << "the end of the pane's output does not end the wait";

    RawClient other = connect(default_socket());
    EXPECT_EQ(removed(other.request(cancel(1))), "removed");
    EXPECT_EQ(outcome(waiting.read_response()), "Cancelled");
}

TEST_F(SdkWaits, CancelsBeforeAndAfterTheirWait) {
    RawClient client = connect(default_socket());
    // A cancel that overtook its wait: the wait ends at once.
    EXPECT_EQ(removed(client.request(cancel(1))), "not removed");
    EXPECT_EQ(outcome(client.request(wait_for(1, "never"))), "Cancelled");

    // A cancel after the match changes nothing: the key may be used again.
    EXPECT_EQ(outcome(client.request(wait_for(2, "READY", PaneOutputSubscriptionStart::Oldest))), "Matched");
    EXPECT_EQ(removed(client.request(cancel(2))), "not removed");
    EXPECT_EQ(outcome(client.request(wait_for(2, "READY", PaneOutputSubscriptionStart::Oldest))), "Matched");
}

TEST_F(SdkWaits, ARunningWaitIsCancelledFromAnotherConnectionOfTheSameUser) {
    RawClient waiting = connect(default_socket());
    ASSERT_TRUE(waiting.send(wait_for(7, "never")));
    ASSERT_TRUE(running(7));  // also: a second wait with the key is refused
    RawClient other = connect(default_socket());
    EXPECT_EQ(removed(other.request(cancel(7))), "removed");
    EXPECT_EQ(outcome(waiting.read_response()), "Cancelled");
    EXPECT_EQ(removed(other.request(cancel(7))), "not removed");
}

TEST_F(SdkWaits, AnotherUsersCancelReachesNoWait) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
    RawClient waiting = connect(default_socket());
    ASSERT_TRUE(waiting.send(wait_for(1, "never")));
    ASSERT_TRUE(running(1));
    EXPECT_EQ(as_another_user([](RawClient& c) { return removed(c.request(cancel(1))); }), "not removed");
    EXPECT_EQ(as_another_user([](RawClient& c) { return removed(c.request(cancel(2))); }), "not removed");
    ASSERT_TRUE(running(1));

    RawClient own = connect(default_socket());
    EXPECT_EQ(removed(own.request(cancel(1))), "removed");
    EXPECT_EQ(outcome(waiting.read_response()), "Cancelled");
    // The other user's early cancel does not end this user's wait either.
    EXPECT_EQ(outcome(own.request(wait_for(2, "READY", PaneOutputSubscriptionStart::Oldest))), "Matched");
}

TEST_F(SdkWaits, RefusedWaitsRegisterNothing) {
    RawClient client = connect(default_socket());
    EXPECT_EQ(outcome(client.request(wait_for(1, ""))), "error: server error: SDK wait bytes must not be empty");
    EXPECT_EQ(outcome(client.request(wait_for(1, "READY", PaneOutputSubscriptionStart::Oldest, pane_at("w", 0, 9)))),
              "error: invalid target 'w:0.9': pane index does not exist in session");
    EXPECT_EQ(outcome(client.request(wait_for(1, "READY", PaneOutputSubscriptionStart::Oldest))), "Matched");
}

TEST_F(SdkWaits, ClosingTheWaitingConnectionCancelsItsWait) {
    {
        RawClient waiting = connect(default_socket());
        ASSERT_TRUE(waiting.send(wait_for(1, "never")));
        ASSERT_TRUE(running(1));
    }
    RawClient client = connect(default_socket());
    ASSERT_TRUE(wait_until([&] {
        return outcome(client.request(wait_for(1, "READY", PaneOutputSubscriptionStart::Oldest))) == "Matched";
    }));
}

}  // namespace
}  // namespace zenk::e2e
