/*
 * Drives TransportClient against a scripted FakeDaemon and checks which caller gets which answer,
 * and what callers see when one request or the whole connection fails. Each script reads requests
 * and sends answers on the daemon end, while a coroutine under run_sdk makes requests on the
 * client end. The two sides must agree on the number and order of requests, since a script goes on
 * only when the request it reads for arrives. Failures are compared as full message texts, built
 * by transport_text and read back through error_text.
 */
#include "zenk/sdk/transport.hpp"

#include <gtest/gtest.h>

#include <boost/asio/this_coro.hpp>

#include "sdk_test_support.hpp"
#include "transport_samples.hpp"
#include "zenk/proto/response_payload.hpp"

namespace zenk::sdk {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using proto::RequestKind;
using proto::ResponseKind;

// The Transport text a request of `command` gets when the connection failed
// with `failure`.
std::string transport_text(std::string_view command, std::string_view failure) {
    // The operation and the hint line come from the library, so only the way the parts are joined
    // is fixed here. For has-session and "zenk daemon closed the transport" the result is the
    // has-session operation, a colon, that failure, then the hint.
    return "zenk transport error while " + request_operation(command) + ": " + std::string(failure) +
           kTransportHintLine;
}

// An answered request gives a text in parentheses, which cannot equal an expected failure text. A
// comparison then fails with a readable message, and error() is not read on a success.
std::string error_text(const Result<proto::Response>& outcome) {
    return outcome ? "(answered " + std::string(outcome->command_name()) + ")" : outcome.error().message();
}

// Two layers: an empty optional means the request never finished or was never made, while the
// Result inside tells an answer from an error. Tests check the outer layer before they look into
// the inner one.
struct Outcomes {
    std::optional<Result<proto::Response>> first, second, later;
};

// Requests from two tasks on one connection: the first task sends `first`;
// the second sends `second` and, once that is answered, `later` (when
// given). The tasks queue in that order.
Outcomes requests_from_two_tasks(pty::UniqueFd stream, std::optional<std::chrono::nanoseconds> timeout,
                                 proto::Request first, proto::Request second,
                                 std::optional<proto::Request> later = std::nullopt) {
    // Both tasks write into this local by reference, so run_sdk must not return before they have
    // ended.
    Outcomes outcomes;
    run_sdk([&]() -> asio::awaitable<void> {
        auto client = co_await TransportClient::spawn(std::move(stream), timeout);
        auto executor = co_await asio::this_coro::executor;
        // The client is captured by copy because the outer coroutine does not wait for the tasks:
        // its own `client` goes away when it returns, possibly while requests are still pending.
        spawn_task(executor, [&, client]() -> asio::awaitable<void> {
            outcomes.first = co_await client.request(std::move(first));
        });
        spawn_task(executor, [&, client]() -> asio::awaitable<void> {
            outcomes.second = co_await client.request(std::move(second));
            // Sent only after the second outcome is in, so in the failure tests it meets a
            // connection that has already failed.
            if (later) outcomes.later = co_await client.request(std::move(*later));
        });
    });
    return outcomes;
}

TEST(SdkTransport, AnswersGoToCallersInQueueOrder) {
    FakeDaemon daemon([](DaemonEnd& end) {
        auto first = end.read_request();
        // Reading both before answering keeps two requests pending at once. Their kinds differ, so
        // swapped answers would show.
        auto second = end.read_request();
        ASSERT_TRUE(first && second);
        EXPECT_EQ(first->kind(), RequestKind::HasSession);
        EXPECT_EQ(second->kind(), RequestKind::ListSessions);
        // Both answers at once: the actor pairs them by order alone.
        end.send(has_session_answer(true));
        end.send(list_sessions_answer());
        EXPECT_TRUE(end.read_eof());
    });
    auto [first, second, later] =
        requests_from_two_tasks(daemon.client_end(), std::nullopt, has_session_request("a"), list_sessions_request());
    ASSERT_TRUE(first && *first) << (first ? error_text(*first) : "no answer");
    ASSERT_TRUE(second && *second) << (second ? error_text(*second) : "no answer");
    EXPECT_EQ((*first)->kind(), ResponseKind::HasSession);
    EXPECT_EQ((*second)->kind(), ResponseKind::ListSessions);
}

TEST(SdkTransport, ErrorAnswerFailsOnlyItsRequest) {
    FakeDaemon daemon([](DaemonEnd& end) {
        ASSERT_TRUE(end.read_request());
        end.send(error_answer(proto::ZenkError::session_not_found("a")));
        ASSERT_TRUE(end.read_request());
        // "No such session" is still an ordinary answer, so the second request counts as a success
        // and shows that the connection outlived the error before it.
        end.send(has_session_answer(false));
        EXPECT_TRUE(end.read_eof());
    });
    run_sdk([&]() -> asio::awaitable<void> {
        auto client = co_await TransportClient::spawn(daemon.client_end(), std::nullopt);
        auto refused = co_await client.request(has_session_request("a"));
        // The ASSERT macros of GoogleTest use a plain return, which a coroutine may not contain,
        // hence the separate macro.
        ZENK_SDK_CO_ASSERT(!refused);
        EXPECT_EQ(refused.error().message(), Error::protocol(proto::ZenkError::session_not_found("a")).message());
        auto answered = co_await client.request(has_session_request("a"));
        EXPECT_TRUE(answered) << error_text(answered);
    });
}

// The answer's kind differs from the request's own, yet it must not be treated as the mismatch
// that fails a connection.
TEST(SdkTransport, PaneOutputCursorAcceptsALagAnswer) {
    FakeDaemon daemon([](DaemonEnd& end) {
        ASSERT_TRUE(end.read_request());
        end.send(pane_output_lag_answer());
        EXPECT_TRUE(end.read_eof());
    });
    run_sdk([&]() -> asio::awaitable<void> {
        auto client = co_await TransportClient::spawn(daemon.client_end(), std::nullopt);
        auto answer = co_await client.request(pane_output_cursor_request());
        ZENK_SDK_CO_ASSERT(answer);
        EXPECT_EQ(answer->kind(), ResponseKind::PaneOutputLag);
    });
}

// Faults of the server that fail the connection as a whole: the pending
// requests get the failure's text, and a later one gets it at once.
TEST(SdkTransport, ConnectionFaultsFailEveryPendingAndLaterRequest) {
    struct Case {
        std::string name;
        std::function<void(DaemonEnd&)> fault;
        std::string failure;
        ipc::IoErrorKind kind;
    };
    // In the mismatched case the answer would suit the second request, but pairing goes by order:
    // it meets has-session at the head of the queue, and both requests fail.
    const Case cases[] = {
        // Both requests answered, then one answer more, all in one write.
        {"unsolicited answer",
         [](DaemonEnd& end) { end.send_all({has_session_answer(true), list_sessions_answer(), has_session_answer(true)}); },
         "zenk daemon sent unsolicited `has-session` response", ipc::IoErrorKind::InvalidData},
        {"mismatched answer", [](DaemonEnd& end) { end.send_all({list_sessions_answer()}); },
         "zenk daemon sent `list-sessions` response for pending `has-session` request", ipc::IoErrorKind::InvalidData},
        {"bad frame", [](DaemonEnd& end) { end.send_bytes(proto::Bytes{0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00}); },
         proto::ZenkError::bad_frame_magic(0x00).message(), ipc::IoErrorKind::InvalidData},
        {"end of input", [](DaemonEnd& end) { end.close(); }, "zenk daemon closed the transport",
         ipc::IoErrorKind::UnexpectedEof},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDaemon daemon([&c](DaemonEnd& end) {
            // Both requests are taken in before the fault, so both are pending when it strikes.
            ASSERT_TRUE(end.read_request());
            ASSERT_TRUE(end.read_request());
            c.fault(end);
        });
        auto [first, second, later] = requests_from_two_tasks(
            daemon.client_end(), std::nullopt, has_session_request("a"), list_sessions_request(), has_session_request("b"));
        ASSERT_TRUE(first && second && later);
        // The first two answers pair with the two requests, so only the third is in excess. Both
        // callers succeed and the failure reaches just the later request.
        if (c.name == "unsolicited answer") {
            EXPECT_TRUE(*first && *second);
        } else {
            EXPECT_EQ(error_text(*first), transport_text("has-session", c.failure));
            EXPECT_EQ(error_text(*second), transport_text("list-sessions", c.failure));
        }
        EXPECT_EQ(error_text(*later), transport_text("has-session", c.failure));
        // The expectation above does not stop the test, so this keeps error() from being read on
        // an answered request.
        if (!*later) {
            EXPECT_EQ(later->error().get_if<Error::Transport>()->source.kind(), c.kind);
        }
    }
}

TEST(SdkTransport, OversizeRequestFailsAloneAndNothingOfItIsSent) {
    FakeDaemon daemon([](DaemonEnd& end) {
        auto request = end.read_request();
        ASSERT_TRUE(request);
        // The first request to arrive is the second one made. Any bytes of the refused frame would
        // have come before it and spoiled this read.
        EXPECT_EQ(request->kind(), proto::RequestKind::ListSessions);
        end.send(list_sessions_answer());
        EXPECT_TRUE(end.read_eof());
    });
    run_sdk([&]() -> asio::awaitable<void> {
        auto client = co_await TransportClient::spawn(daemon.client_end(), std::nullopt);
        auto refused = co_await client.request(oversize_request());
        ZENK_SDK_CO_ASSERT(!refused);
        const auto* transport = refused.error().get_if<Error::Transport>();
        ZENK_SDK_CO_ASSERT(transport != nullptr);
        EXPECT_EQ(transport->operation, request_operation("has-session"));
        EXPECT_TRUE(transport->source.message().starts_with("codec frame length ")) << transport->source.message();
        auto answered = co_await client.request(list_sessions_request());
        EXPECT_TRUE(answered) << error_text(answered);
    });
}

// A server that stops answering: the exchange ends at the time-out, and the
// connection fails as a whole so that a late answer can never be paired
// with another request.
TEST(SdkTransport, UnansweredExchangeTimesOutAndFailsTheConnection) {
    FakeDaemon daemon([](DaemonEnd& end) {
        ASSERT_TRUE(end.read_request());
        // The second request is already on the wire while the first is unanswered, so it is
        // pending too when time runs out.
        ASSERT_TRUE(end.read_request());
        // Never answered: the client gives up and closes.
        EXPECT_TRUE(end.read_eof());
    });
    auto [first, second, later] = requests_from_two_tasks(daemon.client_end(), 200ms, pane_snapshot_request(),
                                                          has_session_request("a"), has_session_request("a"));
    // The 200ms limit is printed as 0.2s. The text names the exchange that timed out, so the
    // has-session requests also report `pane-snapshot`.
    const std::string failure =
        "timed out after 0.2s while complete `pane-snapshot` request/response exchange with zenk daemon";
    ASSERT_TRUE(first && second && later);
    EXPECT_EQ(error_text(*first), transport_text("pane-snapshot", failure));
    EXPECT_EQ(error_text(*second), transport_text("has-session", failure));
    EXPECT_EQ(error_text(*later), transport_text("has-session", failure));
    if (!*first) {
        EXPECT_EQ(first->error().get_if<Error::Transport>()->source.kind(), ipc::IoErrorKind::TimedOut);
    }
}

// Nobody waits for a drop guard's request, and every client is gone: its
// answer is still read before the write half is shut.
TEST(SdkTransport, DroppedClientsStillReadPendingAnswers) {
    FakeDaemon daemon([](DaemonEnd& end) {
        auto request = end.read_request();
        ASSERT_TRUE(request);
        EXPECT_EQ(request->kind(), proto::RequestKind::HasSession);
        // A write half shut too early would show up here as end of input; 100ms of silence shows
        // that the client is still holding it open.
        EXPECT_TRUE(end.quiet_for(100ms)) << "the write half was shut before the answer came";
        end.send(has_session_answer(true));
        EXPECT_TRUE(end.read_eof());
    });
    run_sdk([&]() -> asio::awaitable<void> {
        auto client = co_await TransportClient::spawn(daemon.client_end(), std::nullopt);
        // Declared after `client`, so destroyed before it when the coroutine ends. That sends the
        // request while the connection still has a client, and nothing awaits the answer.
        TransportDropGuard guard(client, has_session_request("a"));
    });
}

TEST(SdkTransport, ShutdownWaitsForTheServerToClose) {
    FakeDaemon daemon([](DaemonEnd& end) {
        // The client's end of input comes first; only the close that follows lets shutdown()
        // finish.
        EXPECT_TRUE(end.read_eof());
        end.close();
    });
    run_sdk([&]() -> asio::awaitable<void> {
        auto client = co_await TransportClient::spawn(daemon.client_end(), std::nullopt);
        auto closed = co_await client.shutdown();
        EXPECT_TRUE(closed) << (closed ? "" : closed.error().message());
        // A request after shutdown is refused with a text of its own, not the one for a connection
        // the daemon closed.
        auto later = co_await client.request(has_session_request("a"));
        EXPECT_EQ(error_text(later), transport_text("has-session", "zenk transport actor is closed"));
    });
}

TEST(SdkTransport, WaitOwnerIdsAreDistinctPerConnection) {
    FakeDaemon one([](DaemonEnd& end) { EXPECT_TRUE(end.read_eof()); });
    FakeDaemon two([](DaemonEnd& end) { EXPECT_TRUE(end.read_eof()); });
    run_sdk([&]() -> asio::awaitable<void> {
        auto first = co_await TransportClient::spawn(one.client_end(), std::nullopt);
        auto second = co_await TransportClient::spawn(two.client_end(), std::nullopt);
        // Wait ids count from 1 on each connection: the first gives 1 and 2, and the second still
        // starts at 1. A wait id is therefore distinct only together with its owner id.
        EXPECT_NE(first.wait_owner_id(), 0u);
        EXPECT_NE(first.wait_owner_id(), second.wait_owner_id());
        EXPECT_EQ(first.next_wait_id(), 1u);
        EXPECT_EQ(first.next_wait_id(), 2u);
        EXPECT_EQ(second.next_wait_id(), 1u);
    });
}

}  // namespace
}  // namespace zenk::sdk
