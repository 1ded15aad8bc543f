/*
 * Checks the parts of a realtime connection that need no server: the URL, the request headers, the
 * text for a refused handshake and the test for a wake event. The functions are called directly
 * with literal input, and failures come back as error results whose messages are compared. The
 * channel tests see the same query, headers and status texts again over a real socket.
 */
#include "corvane/inbox/realtime_request.hpp"

#include <gtest/gtest.h>

#include "corvane/inbox/config.hpp"
#include "corvane/inbox/runner_identity.hpp"

namespace corvane::inbox {
namespace {

// A base that already ends in /api/v1/ does not get that part twice, while a bare host and port
// gets it added. https becomes wss and http becomes ws. In the query a space is written as a plus
// sign.
TEST(RealtimeUrl, SwitchesSchemeAndAppendsIdentity) {
    RunnerRealtimeInfo runner{"my bot", "codex", "fresh", "review-only"};
    auto url = realtime_url("https://chat.example.com/api/v1/", "dev_1", &runner, kIdleConnection);
    ASSERT_TRUE(url) << url.error().message();
    EXPECT_EQ(*url,
              "wss://chat.example.com/api/v1/inbox/devices/dev_1/realtime?role=daemon&connection_kind=idle"
              "&runner_handle=my+bot&runner_kind=codex&runner_mode=fresh&write_authority=review-only");

    // The device id is one path segment, so its slash becomes %2F, as a bare one would split the
    // segment, and its space becomes %20, not the plus of the query.
    url = realtime_url("http://127.0.0.1:8080", "dev/x y", nullptr, kStreamConnection);
    ASSERT_TRUE(url) << url.error().message();
    EXPECT_EQ(*url, "ws://127.0.0.1:8080/api/v1/inbox/devices/dev%2Fx%20y/realtime?role=daemon&connection_kind=stream");
}

TEST(RealtimeUrl, RefusesOtherSchemes) {
    auto url = realtime_url("ftp://example.com/api", "dev_1", nullptr, kIdleConnection);
    ASSERT_FALSE(url);
    // The API base rule refuses it first or the realtime rule does; either way nothing is built.
    EXPECT_FALSE(url.error().message().empty());
}

TEST(RealtimeRequest, HeadersInOrderAndControlCharactersRefused) {
    InboxConfig config;
    config.device_id = "dev_1";
    // A tab is the one control character here that a header value may hold, and it must arrive
    // unchanged.
    config.poll_token = "tok\tvalue";
    auto request = realtime_request("https://chat.example.com", config, "session-1", nullptr, kIdleConnection);
    ASSERT_TRUE(request) << request.error().message();
    ASSERT_EQ(request->headers.size(), 3u);
    EXPECT_EQ(request->headers[0], (std::pair<std::string, std::string>{"x-corvane-inbox-poll-token", "tok\tvalue"}));
    EXPECT_EQ(request->headers[1].first, "x-corvane-inbox-runner-session");
    EXPECT_EQ(request->headers[2], (std::pair<std::string, std::string>{"x-corvane-cli-version", "0.2.42"}));

    // A newline would end the header line, and the rest would be read as a header of its own, so
    // no request is built.
    config.poll_token = "tok\nInjected: 1";
    request = realtime_request("https://chat.example.com", config, "session-1", nullptr, kIdleConnection);
    ASSERT_FALSE(request);
    EXPECT_EQ(request.error().message(), "invalid local poll token header for realtime: failed to parse header value");

    // The token is valid again, so the carriage return in the session is what fails, and the error
    // names that header.
    config.poll_token = "tok";
    request = realtime_request("https://chat.example.com", config, "s\r1", nullptr, kIdleConnection);
    ASSERT_FALSE(request);
    EXPECT_EQ(request.error().message(),
              "invalid local runner session header for realtime: failed to parse header value");
}

// Without a status there is no detail at all. 426 and 409 have their own wording; 500 shows the
// general form with its number.
TEST(RealtimeConnectStatusDetail, ExplainsRefusals) {
    EXPECT_EQ(realtime_connect_status_detail(std::nullopt), std::nullopt);
    EXPECT_EQ(realtime_connect_status_detail(426), "the backend requires WebSocket realtime; polling fallback is disabled");
    EXPECT_EQ(realtime_connect_status_detail(500), "server returned HTTP 500 during realtime WebSocket setup");
    EXPECT_TRUE(realtime_connect_status_detail(409)->starts_with("another Corvane Chat runner is already active"));
}

// Only a JSON object whose type is the string job.queued wakes the runner. Bare text, another
// type, an array holding the word and a numeric type all give false, without an exception.
TEST(RealtimeWakeEvent, OnlyJsonJobQueued) {
    EXPECT_TRUE(is_realtime_wake_event(R"({"type":"job.queued","job_id":"j"})"));
    EXPECT_FALSE(is_realtime_wake_event("job.queued"));
    EXPECT_FALSE(is_realtime_wake_event(R"({"type":"job.stream"})"));
    EXPECT_FALSE(is_realtime_wake_event(R"(["job.queued"])"));
    EXPECT_FALSE(is_realtime_wake_event(R"({"type":1})"));
}

}  // namespace
}  // namespace corvane::inbox
