/*
 * Runs the realtime channel against a fake WebSocket service in the same process, both as an idle
 * wait for a wake and as a stream polled for controls. In most idle tests a second thread plays
 * the backend while the main thread blocks in the wait. That thread acts only once the connection
 * exists, so what it sends or sets always meets an open socket. After it is joined, the main
 * thread checks the outcome and what the service recorded of the request and frames.
 */
#include "corvane/inbox/realtime_channel.hpp"

#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "browser_peer.hpp"
#include "corvane/api/client.hpp"
#include "corvane/inbox/config.hpp"
#include "corvane/inbox/runner_identity.hpp"
#include "fake_service.hpp"
#include "realtime_path.hpp"
#include "run_task.hpp"

namespace corvane::inbox {
namespace {

using namespace std::chrono_literals;
using corvane_test::FakeReply;
using corvane_test::FakeService;
using corvane_test::FakeWebSocket;

// The raw 32-byte key. The config carries it in base64, while the pin test opens the envelope with
// these bytes, so both sides must come from this one constant.
const std::string kChannelKey(32, 'R');
using corvane_test::kRealtimePath;

// The device id must stay the one in kRealtimePath, since the fake service accepts sockets on that
// path alone. The poll token is expected again in a request header.
InboxConfig channel_config() {
    InboxConfig config;
    config.device_id = "dev_1";
    config.poll_token = "poll-secret";
    config.workspace_id = "ws_repo";
    config.key_b64 = corvane_test::b64(kChannelKey);
    return config;
}

ShutdownFlag fresh_flag() { return std::make_shared<std::atomic<bool>>(false); }

// Parsing with exceptions off turns bad JSON into a discarded value, which is not an object, so
// plain text in the list is skipped instead of throwing.
bool has_type(const std::vector<std::string>& messages, std::string_view type) {
    for (const auto& text : messages) {
        auto value = nlohmann::json::parse(text, nullptr, false);
        if (value.is_object() && value.value("type", "") == type) return true;
    }
    return false;
}

// The wait holds a pointer to the local runner, so it has to finish before this function returns;
// run_task hands back the finished result. The four runner values reappear in the query that the
// heartbeat test compares.
Result<RealtimeWake> idle_wait(const FakeService& service, const InboxConfig& config, const DaemonShortcuts* shortcuts,
                               ShutdownFlag flag) {
    RunnerRealtimeInfo runner{"bot", "codex", "fresh", "direct"};
    return corvane_test::run_task(
        wait_for_realtime_wake(service.api_base(), config, &runner, "session-9", shortcuts, nullptr, flag));
}

TEST(RealtimeIdleWait, HeartbeatThenWakesOnQueuedJob) {
    FakeService service;
    service.accept_websockets(std::string(kRealtimePath));
    std::thread browser([&] {
        auto socket = service.wait_websocket(0, 10s);
        ASSERT_TRUE(socket);
        // The heartbeat must arrive before anything is sent: the wake below ends the wait, and the
        // checks after it read the first received message.
        ASSERT_TRUE(socket->wait_received([](const auto& m) { return has_type(m, "ping"); }, 10s));
        socket->send_text("job.queued");                 // not JSON: ignored
        socket->send_text(R"({"type":"job.stream"})");  // another kind: ignored
        socket->send_ping("are-you-there");
        // The pong has to be seen before the wake is sent, because the wait ends with the wake.
        // The deadline keeps a missing pong from hanging the thread; the comparison of pongs then
        // fails instead.
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (socket->pongs().empty() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(10ms);
        }
        // The wake goes out as a binary frame, so JSON must be recognised there just as in a text
        // frame.
        socket->send_binary(R"({"type":"job.queued","job_id":"job_1"})");
    });
    auto wake = idle_wait(service, channel_config(), nullptr, fresh_flag());
    // Join comes before the assertions because a failing ASSERT returns at once, and destroying a
    // thread that is still joinable terminates the program.
    browser.join();
    ASSERT_TRUE(wake) << wake.error().message();
    EXPECT_EQ(wake->kind, RealtimeWake::Kind::Queued);

    auto socket = service.wait_websocket(0, 1s);
    ASSERT_TRUE(socket);
    const auto& request = socket->request();
    EXPECT_EQ(request.query,
              "role=daemon&connection_kind=idle&runner_handle=bot&runner_kind=codex&runner_mode=fresh"
              "&write_authority=direct");
    EXPECT_EQ(request.header("x-corvane-inbox-poll-token"), "poll-secret");
    EXPECT_EQ(request.header("x-corvane-inbox-runner-session"), "session-9");
    EXPECT_EQ(request.header("x-corvane-cli-version"), "0.2.42");
    EXPECT_EQ(socket->pongs(), std::vector<std::string>{"are-you-there"});
    auto heartbeat = nlohmann::json::parse(socket->received().front());
    EXPECT_EQ(heartbeat["type"], "ping");
    EXPECT_TRUE(heartbeat["updated_at"].is_string());
}

// Each message is a fixed prefix followed by the text that realtime_connect_status_detail gives
// for the status: 426 has its own sentence, 500 the general one with the number filled in. The
// body's "no" does not show up in the message.
TEST(RealtimeIdleWait, RefusedHandshakeExplainsStatus) {
    struct Case {
        int status;
        const char* message;
    } const cases[] = {
        {426, "realtime WebSocket unavailable: the backend requires WebSocket realtime; polling fallback is disabled"},
        {500, "realtime WebSocket unavailable: server returned HTTP 500 during realtime WebSocket setup"},
    };
    for (const auto& c : cases) {
        FakeService service;
        service.reply("GET", std::string(kRealtimePath), FakeReply::json(c.status, {{"error", "no"}}));
        auto wake = idle_wait(service, channel_config(), nullptr, fresh_flag());
        ASSERT_FALSE(wake);
        EXPECT_EQ(wake.error().message(), c.message);
    }
}

TEST(RealtimeIdleWait, ServerCloseEndsTheWait) {
    FakeService service;
    service.accept_websockets(std::string(kRealtimePath));
    std::thread browser([&] {
        auto socket = service.wait_websocket(0, 10s);
        ASSERT_TRUE(socket);
        socket->close();
    });
    auto wake = idle_wait(service, channel_config(), nullptr, fresh_flag());
    browser.join();
    ASSERT_FALSE(wake);
    EXPECT_EQ(wake.error().message(), "realtime WebSocket closed");
}

TEST(RealtimeIdleWait, ShutdownFlagSendsCloseFrame) {
    FakeService service;
    service.accept_websockets(std::string(kRealtimePath));
    auto flag = fresh_flag();
    std::thread browser([&] {
        auto socket = service.wait_websocket(0, 10s);
        ASSERT_TRUE(socket);
        // Set only after the handshake, so there is an open connection on which a close frame can
        // be sent. Shutdown then counts as a successful wake, not as an error.
        flag->store(true);
    });
    auto wake = idle_wait(service, channel_config(), nullptr, flag);
    browser.join();
    ASSERT_TRUE(wake) << wake.error().message();
    EXPECT_EQ(wake->kind, RealtimeWake::Kind::Shutdown);
    auto socket = service.wait_websocket(0, 1s);
    // The wait may return before the service has read the close frame, so the end of the
    // connection is awaited before the frame is checked.
    EXPECT_TRUE(socket->wait_ended(5s));
    EXPECT_TRUE(socket->client_sent_close());
}

TEST(RealtimeIdleWait, PinKeyPublishesOnceThenQuitKeyEnds) {
    FakeService service;
    service.accept_websockets(std::string(kRealtimePath));
    // The pin key is already pressed when the wait starts, so the test does not depend on timing.
    // The same shutdown flag is in the shortcuts and passed to the wait.
    DaemonShortcuts shortcuts{std::make_shared<std::atomic<std::uint8_t>>(kShortcutPin), fresh_flag()};
    std::thread browser([&] {
        auto socket = service.wait_websocket(0, 10s);
        ASSERT_TRUE(socket);
        ASSERT_TRUE(socket->wait_received([](const auto& m) { return has_type(m, "approval.pin"); }, 10s));
        // Quit overwrites the pin in the shared state, so it is stored only after the pin message
        // has arrived.
        shortcuts.state->store(kShortcutQuit);
    });
    auto wake = idle_wait(service, channel_config(), &shortcuts, shortcuts.shutdown);
    browser.join();
    ASSERT_TRUE(wake) << wake.error().message();
    EXPECT_EQ(wake->kind, RealtimeWake::Kind::Shutdown);
    auto socket = service.wait_websocket(0, 1s);
    int pins = 0;
    for (const auto& text : socket->received()) {
        auto value = nlohmann::json::parse(text);
        // Heartbeats may be mixed in with the pin messages, so other types are passed over before
        // counting.
        if (value["type"] != "approval.pin") continue;
        ++pins;
        auto payload = nlohmann::json::parse(corvane_test::open_browser_envelope(kChannelKey, value["encrypted_control"]));
        // The decrypted payload carries the pin's SHA-256 field and must not carry the pin itself.
        EXPECT_TRUE(payload.contains("approval_pin_sha256"));
        EXPECT_FALSE(payload.contains("approval_pin"));
    }
    EXPECT_EQ(pins, 1);
}

TEST(RealtimeStream, PollsControlsWithoutWaiting) {
    FakeService service;
    service.accept_websockets(std::string(kRealtimePath));
    auto client = api::ApiClient::create(service.api_base(), std::nullopt, std::nullopt, 5s);
    ASSERT_TRUE(client);
    auto config = channel_config();
    // The coroutine uses its captures through the closure object. That temporary lives until the
    // end of the full expression, after run_task has returned, so the references stay valid
    // throughout.
    auto outcome = corvane_test::run_task([&]() -> Task<Result<std::vector<std::string>>> {
        auto socket = co_await connect_realtime_stream("session-9", nullptr, *client, config);
        if (!socket) co_return std::unexpected(std::move(socket.error()));
        std::vector<std::string> seen;
        auto none = co_await poll_runner_realtime_control(**socket, config, "job_1");
        seen.push_back(!none ? "error: " + none.error().message() : *none ? "control" : "nothing");
        auto server = service.wait_websocket(0, 1s);
        server->close();
        // The close needs some time to reach the client, so polls may still succeed at first.
        // Those add nothing to the list, which keeps the expected result exact, and the bound lets
        // the test fail instead of looping forever.
        for (int i = 0; i < 5000; ++i) {
            auto polled = co_await poll_runner_realtime_control(**socket, config, "job_1");
            if (!polled) {
                seen.push_back("error: " + polled.error().message());
                break;
            }
        }
        co_return seen;
    }());
    ASSERT_TRUE(outcome) << outcome.error().message();
    EXPECT_EQ(*outcome, (std::vector<std::string>{"nothing", "error: realtime WebSocket closed"}));
    // With a null runner the query has no runner fields or write authority.
    EXPECT_EQ(service.wait_websocket(0, 1s)->request().query, "role=daemon&connection_kind=stream");
}

TEST(RealtimeStream, StalledHandshakeTimesOut) {
    FakeService service;
    // The reply is held back for 30 seconds, so the expected error has to come from a time limit
    // that runs out sooner.
    service.reply("GET", std::string(kRealtimePath), FakeReply::json(101, {}).after(30s));
    auto client = api::ApiClient::create(service.api_base(), std::nullopt, std::nullopt, 5s);
    ASSERT_TRUE(client);
    auto config = channel_config();
    auto socket = corvane_test::run_task(connect_realtime_stream("session-9", nullptr, *client, config));
    ASSERT_FALSE(socket);
    EXPECT_EQ(socket.error().message(), "realtime WebSocket connection timed out");
}

}  // namespace
}  // namespace corvane::inbox
