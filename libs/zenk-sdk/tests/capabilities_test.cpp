/*
 * Tests capability negotiation of the SDK client against a scripted daemon. Each test gives
 * FakeDaemon a script for the far end of the connection, spawns a TransportClient on the client
 * end and runs capabilities::require inside run_sdk. The cases cover a successful handshake and
 * its cache, a missing capability, handshakes that yield no usable capabilities and connections
 * that break while the handshake waits. Expected texts are mostly whole messages, so a change of
 * wording in the library shows up here.
 */
#include <gtest/gtest.h>

#include "sdk_test_support.hpp"
#include "transport_samples.hpp"
#include "zenk/sdk/transport.hpp"

namespace zenk::sdk {
namespace {

using namespace testing;

// The order counts: the tests compare the negotiated list with it and expect the same order in the
// hint text.
const std::vector<std::string> kAdvertised = {"protocol.capabilities", "sdk.pane.by_id", "sdk.process.command"};

std::string error_message(const Result<void>& outcome) { return outcome ? "(success)" : outcome.error().message(); }

// Answers one handshake with `answer`, then expects the client to end.
DaemonScript answers_handshake_with(proto::Response answer) {
    // Captured by value because the script runs after this function has returned.
    return [answer](DaemonEnd& end) {
        auto request = end.read_request();
        ASSERT_TRUE(request);
        EXPECT_TRUE(is_sdk_handshake(*request));
        end.send(answer);
        // Holds if the client sends nothing more and closes. When the test body ends, the last
        // client goes, its queue closes and the actor ends the connection.
        EXPECT_TRUE(end.read_eof());
    };
}

TEST(SdkCapabilities, NothingIsSentBeforeTheFirstCheckAndOneHandshakeServesTheConnection) {
    // Two connections in one process: the second daemon must see a handshake too, so the cache has
    // to belong to a connection and not to the process.
    for (int connection = 0; connection < 2; ++connection) {
        FakeDaemon daemon([](DaemonEnd& end) {
            // The first bytes on the wire are the handshake.
            auto request = end.read_request();
            ASSERT_TRUE(request);
            EXPECT_TRUE(is_sdk_handshake(*request));
            end.send(handshake_answer(1, kAdvertised));
            // End of input right after one answer shows that the later checks were served from the
            // cache.
            EXPECT_TRUE(end.read_eof());
            EXPECT_EQ(end.requests_read(), 1);
        });
        run_sdk([&]() -> asio::awaitable<void> {
            auto client = co_await TransportClient::spawn(daemon.client_end(), std::nullopt);
            EXPECT_EQ(client.cached_capabilities(), nullptr);
            // Named lists: GCC 12 miscompiles a braced list inside co_await.
            std::vector<std::string> by_id{"sdk.pane.by_id"};
            // Not in the advertised order, so the check must not depend on it.
            std::vector<std::string> two{"sdk.process.command", "protocol.capabilities"};
            auto first = co_await capabilities::require(client, by_id);
            EXPECT_TRUE(first) << error_message(first);
            auto second = co_await capabilities::require(client, two);
            EXPECT_TRUE(second) << error_message(second);
            auto list = co_await capabilities::negotiated_capabilities(client);
            // The usual ASSERT macros contain a plain return, which a coroutine does not allow;
            // hence the macro of the test support.
            ZENK_SDK_CO_ASSERT(list);
            EXPECT_EQ(**list, kAdvertised);
        });
    }
}

TEST(SdkCapabilities, MissingCapabilityNamesTheWholeList) {
    FakeDaemon daemon(answers_handshake_with(handshake_answer(1, kAdvertised)));
    run_sdk([&]() -> asio::awaitable<void> {
        auto client = co_await TransportClient::spawn(daemon.client_end(), std::nullopt);
        // The first name is advertised and the second is not, so the error has to name sdk.waits
        // and then list the three advertised ones.
        std::vector<std::string> names{"sdk.pane.by_id", "sdk.waits"};
        auto outcome = co_await capabilities::require(client, names);
        EXPECT_EQ(error_message(outcome),
                  "unsupported feature `sdk.waits`\nhint: connect to a zenk daemon that advertises capability "
                  "`sdk.waits`; supported capabilities: protocol.capabilities, sdk.pane.by_id, sdk.process.command");
    });
}

// Handshakes that fail, each checked twice on one connection: nothing is
// cached, so the second check negotiates again.
TEST(SdkCapabilities, FailedHandshakesReportAnUpgradeAndCacheNothing) {
    struct Case {
        std::string name;
        proto::Response answer;
        std::string text;
    };
    // The texts differ by what the daemon revealed: an empty list leaves out the supported
    // capabilities, the refusal with x lists x, and wire version 2 lies outside the range 1..=1.
    const Case cases[] = {
        {"empty list", handshake_answer(1, {}),
         "unsupported feature `protocol.capabilities`\nhint: connect to a zenk daemon that advertises capability "
         "`protocol.capabilities`"},
        {"unknown command", error_answer(proto::ZenkError::unknown_command("handshake")),
         "unsupported feature `protocol.capabilities`\nhint: upgrade the zenk daemon to one that advertises "
         "`protocol.capabilities` before using SDK capability negotiation; daemon did not recognize the handshake "
         "request"},
        {"undecodable request", error_answer(proto::ZenkError::decode("unknown request tag 93")),
         "unsupported feature `protocol.capabilities`\nhint: upgrade the zenk daemon to one that advertises "
         "`protocol.capabilities` before using SDK capability negotiation; unknown request tag 93"},
        {"wire version 2", handshake_answer(2, kAdvertised),
         "unsupported feature `protocol.wire_version`\nhint: upgrade the zenk daemon or use an SDK that supports wire "
         "version 2 (supported range 1..=1)"},
        {"refused capability", error_answer(proto::ZenkError::unsupported_capability("protocol.capabilities", {"x"})),
         "unsupported feature `protocol.capabilities`\nhint: connect to a zenk daemon that advertises capability "
         "`protocol.capabilities`; supported capabilities: x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDaemon daemon([&c](DaemonEnd& end) {
            for (int round = 0; round < 2; ++round) {
                auto request = end.read_request();
                ASSERT_TRUE(request);
                EXPECT_TRUE(is_sdk_handshake(*request));
                end.send(c.answer);
            }
            EXPECT_TRUE(end.read_eof());
        });
        run_sdk([&]() -> asio::awaitable<void> {
            auto client = co_await TransportClient::spawn(daemon.client_end(), std::nullopt);
            // The daemon waits for a second handshake, so a result cached from the first round
            // would leave its read_request without one.
            for (int round = 0; round < 2; ++round) {
                // An empty list of names still negotiates.
                auto outcome = co_await capabilities::require(client, std::vector<std::string>());
                EXPECT_EQ(error_message(outcome), c.text);
                EXPECT_EQ(client.cached_capabilities(), nullptr);
            }
        });
    }
}

// The connection failing while the handshake waits: a frame the client
// cannot decode is the server's protocol error, end of input a Transport
// error.
TEST(SdkCapabilities, ConnectionFailureDuringTheHandshake) {
    struct Case {
        std::string name;
        // Runs after the daemon has read a request, so the failure meets a handshake that is still
        // waiting for its answer.
        std::function<void(DaemonEnd&)> fault;
        // Left empty where just the beginning of the message is compared.
        std::string text;
    };
    // The three take different ways through TransportFailure: a protocol error passed on, a decode
    // error turned into the upgrade hint, and end of input without a protocol error, which stays a
    // Transport error.
    const Case cases[] = {
        {"bad frame", [](DaemonEnd& end) { end.send_bytes(proto::Bytes{0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00}); },
         Error::protocol(proto::ZenkError::bad_frame_magic(0x00)).message()},
        {"undecodable answer",
         [](DaemonEnd& end) { end.send_bytes(proto::Bytes{0x5A, 0x01, 0x04, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}); },
         ""},
        {"end of input", [](DaemonEnd& end) { end.close(); },
         "zenk transport error while complete `handshake` request/response exchange with zenk daemon: zenk daemon "
         "closed the transport\nhint: verify the zenk daemon is running and the endpoint is reachable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDaemon daemon([&c](DaemonEnd& end) {
            ASSERT_TRUE(end.read_request());
            c.fault(end);
        });
        run_sdk([&]() -> asio::awaitable<void> {
            // With no time-out set, the error has to come from the broken connection and not from
            // a deadline.
            auto client = co_await TransportClient::spawn(daemon.client_end(), std::nullopt);
            auto outcome = co_await capabilities::require(client, std::vector<std::string>());
            ZENK_SDK_CO_ASSERT(!outcome);
            if (c.text.empty()) {
                EXPECT_TRUE(outcome.error().message().starts_with(
                    "unsupported feature `protocol.capabilities`\nhint: upgrade the zenk daemon to one that advertises "
                    "`protocol.capabilities` before using SDK capability negotiation; "))
                    << outcome.error().message();
            } else {
                EXPECT_EQ(outcome.error().message(), c.text);
            }
        });
    }
}

}  // namespace
}  // namespace zenk::sdk
