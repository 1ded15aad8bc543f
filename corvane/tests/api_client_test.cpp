// The service client against the fake service: URL handling, headers,
// statuses, decoding, time-outs and the redirect policy.
#include "corvane/api/client.hpp"

#include <gtest/gtest.h>

#include "fake_service.hpp"
#include "run_task.hpp"

namespace corvane::api {
namespace {

using corvane_test::FakeReply;
using corvane_test::FakeService;
using corvane_test::run_task;
using namespace std::chrono_literals;

// The bearer comes before the API key here, but ApiClient::create takes the key first. Both are
// optional strings, so swapping them would still compile.
ApiClient client_for(const std::string& base, std::optional<std::string> bearer = std::nullopt,
                     std::chrono::milliseconds timeout = 5s, std::optional<std::string> api_key = std::nullopt) {
    auto client = ApiClient::create(base, std::move(api_key), std::move(bearer), timeout);
    EXPECT_TRUE(client.has_value()) << (client ? "" : client.error().to_string());
    return std::move(*client);
}

// Flattens both outcomes into one string, so that a table can hold successes and failures in one
// column and an unexpected success prints its JSON.
std::string error_text(const ApiResult<nlohmann::json>& result) {
    return result ? "success: " + result->dump() : result.error().to_string();
}

TEST(NormalizeApiBase, Cases) {
    struct Case {
        std::string input;
        std::string expected;  // the URL, or the error text
    };
    const std::vector<Case> cases = {
        {"https://api.example.com", "https://api.example.com/api/v1"},    // host only: the default path
        {"https://api.example.com/", "https://api.example.com/api/v1"},   // with a final slash too
        {"  https://api.example.com/api/v1/  ", "https://api.example.com/api/v1"},  // trimmed, slash gone
        {"https://api.example.com//", "https://api.example.com/api/v1"},  // nothing left but slashes
        {"https://x.example/custom///", "https://x.example/custom"},      // every trailing slash
        {"HTTPS://API.Example.COM/v2", "https://api.example.com/v2"},     // scheme and host lower-cased
        {"https://api.example.com:443/v2", "https://api.example.com/v2"},  // default port dropped
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080/api/v1"},
        {"", "invalid_api_base: api base is required"},
        {" \t ", "invalid_api_base: api base is required"},
        {"ftp://api.example.com", "invalid_api_base: api base must use http or https"},
        {"foo://api.example.com", "invalid_api_base: api base must use http or https"},
        {"api.example.com", "invalid_api_base: Bad scheme"},  // the parser's own text
    };
    for (const auto& c : cases) {
        auto result = normalize_api_base(c.input);
        EXPECT_EQ(result ? *result : result.error().to_string(), c.expected) << "input: " << c.input;
    }
}

// A path is appended to the base path, with or without its leading slash. Ordinary URL resolution
// would let "/auth/login" replace "/api/v1". The query is passed on as written: "%40" is neither
// decoded nor escaped again.
TEST(ResolvePath, JoinsOntoTheBasePath) {
    ApiClient client = client_for("https://api.example.com/api/v1");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/auth/login", "https://api.example.com/api/v1/auth/login"},
        {"auth/login", "https://api.example.com/api/v1/auth/login"},
        {"/inbox/devices/d1/jobs?runner_handle=%40a", "https://api.example.com/api/v1/inbox/devices/d1/jobs?runner_handle=%40a"},
        // Only one slash is dropped: the rest is an absolute path on the same host.
        {"//users/me", "https://api.example.com/users/me"},
    };
    for (const auto& [path, expected] : cases) {
        auto url = client.resolve_path(path);
        ASSERT_TRUE(url) << url.error().to_string();
        EXPECT_EQ(*url, expected) << "path: " << path;
    }
}

TEST(ApiClient, SendsItsHeadersInOrderAndTheBodyAsCompactJson) {
    FakeService service;
    service.reply("POST", "/api/v1/echo", FakeReply::json(200, {{"ok", true}}));
    ApiClient client = client_for(service.api_base(), "  bearer-token ", 5s, "key-1");
    auto reply = run_task(client.request_json_with_headers(HttpMethod::Post, "/echo", nlohmann::json{{"b", 1}, {"a", "x"}},
                                                           {{"x-corvane-cli-version", "0.2.42"}}));
    ASSERT_TRUE(reply) << error_text(reply);
    EXPECT_EQ(*reply, (nlohmann::json{{"ok", true}}));

    auto seen = service.requests_to("/api/v1/echo");
    ASSERT_EQ(seen.size(), 1u);
    const auto& request = seen[0];
    // The keys were given as b, a and arrive as a, b, because nlohmann::json keeps object members
    // sorted by name. The text also has no blanks between its tokens.
    EXPECT_EQ(request.body, R"({"a":"x","b":1})");
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(request.header("user-agent"), "corvane-cli/0.2");
    // Kept untrimmed (HTTP itself drops the trailing blank on the wire).
    EXPECT_EQ(request.header("authorization"), "Bearer   bearer-token");
    EXPECT_EQ(request.header("x-api-key"), "key-1");
    // The HTTP layer may add headers of its own, so only the names set by the client or the caller
    // are picked out before the order is compared. The caller's extra header belongs between the
    // user agent and the credentials.
    std::vector<std::string> ours;
    for (const auto& name : request.header_names()) {
        if (name == "user-agent" || name == "x-corvane-cli-version" || name == "x-api-key" || name == "authorization") {
            ours.push_back(name);
        }
    }
    EXPECT_EQ(ours, (std::vector<std::string>{"user-agent", "x-corvane-cli-version", "x-api-key", "authorization"}));
}

TEST(ApiClient, BlankCredentialsSendNoHeader) {
    FakeService service;
    service.reply("GET", "/api/v1/users/me", FakeReply::json(200, nlohmann::json::object()));
    // A bearer of blanks alone and an empty key both count as not given. Sending them would
    // produce an "authorization" or "x-api-key" header without a usable value.
    ApiClient client = client_for(service.api_base(), " \t", 5s, "");
    ASSERT_TRUE(run_task(client.request_json(HttpMethod::Get, "/users/me", std::nullopt)));
    auto request = service.requests().at(0);
    EXPECT_FALSE(request.header("authorization"));
    EXPECT_FALSE(request.header("x-api-key"));
    // No body was passed, so no content type may be announced either.
    EXPECT_FALSE(request.header("content-type"));
    EXPECT_EQ(request.body, "");
}

TEST(ApiClient, StatusesAndBodies) {
    struct Case {
        FakeReply reply;
        std::string expected;
        const char* why;
    };
    // A success status has its body decoded as JSON, and an empty body does not pass for null. For
    // other statuses the message is the "error" member when that is a string, otherwise the whole
    // body: {"error":{"code":1}} is shown complete, and a page that is not JSON as its text. Bytes
    // that are not valid UTF-8 are replaced, so the message can always be printed.
    const std::vector<Case> cases = {
        {FakeReply::json(200, {{"a", 1}}), R"(success: {"a":1})", "200 decodes"},
        {FakeReply::json(299, {{"a", 2}}), R"(success: {"a":2})", "299 is still a success"},
        {FakeReply::text(200, ""), "decode_failed: ", "an empty successful body"},
        {FakeReply::text(200, "{\"a\":"), "decode_failed: ", "malformed JSON"},
        {FakeReply::json(429, {{"error", "slow_down"}}), "api_error 429: slow_down", "the error member"},
        {FakeReply::text(500, "<html>oops</html>", "text/html"), "api_error 500: <html>oops</html>", "a page"},
        {FakeReply::json(400, {{"error", {{"code", 1}}}}), R"(api_error 400: {"error":{"code":1}})",
         "an error member that is not a string"},
        {FakeReply::text(503, ""), "api_error 503: ", "an empty error body"},
        {FakeReply::text(502, "bad \xff byte"), "api_error 502: bad \xEF\xBF\xBD byte", "lossy text"},
        {FakeReply::redirect(300, "/api/v1/elsewhere"), "api_error 300: ", "300 is not followed"},
        {FakeReply::text(304, ""), "api_error 304: ", "a redirect status without a target"},
    };
    for (const auto& c : cases) {
        // Each case gets its own service, so a reply set for one case cannot answer the next one
        // on the same path.
        FakeService service;
        service.reply("GET", "/api/v1/thing", c.reply);
        ApiClient client = client_for(service.api_base());
        std::string text = error_text(run_task(client.request_json(HttpMethod::Get, "/thing", std::nullopt)));
        // For decode failures only the prefix and the presence of a position are compared, as the
        // rest is the JSON parser's wording. "api_error 503: " also ends in a colon and a blank
        // but goes to the exact comparison, which pins its empty message.
        if (c.expected.ends_with(": ") && c.expected.starts_with("decode_failed")) {
            EXPECT_TRUE(text.starts_with(c.expected)) << c.why << ": " << text;
            EXPECT_NE(text.find("line 1, column"), std::string::npos) << c.why << ": the position: " << text;
        } else {
            EXPECT_EQ(text, c.expected) << c.why;
        }
    }
}

TEST(ApiClient, ApiErrorKeepsStatusMessageAndBody) {
    FakeService service;
    service.reply("POST", "/api/v1/auth/device/poll", FakeReply::json(400, {{"error", "authorization_pending"}}));
    ApiClient client = client_for(service.api_base());
    auto result = run_task(client.request_json(HttpMethod::Post, "/auth/device/poll", nlohmann::json::object()));
    ASSERT_FALSE(result);
    // api_error() is null unless the service answered with an error status, so it has to be
    // checked before the fields are read. Callers can then tell "authorization_pending", the
    // device flow's request to keep polling, from a final refusal by the message.
    const ApiError* error = result.error().api_error();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->status, 400);
    EXPECT_EQ(error->message, "authorization_pending");
    // The parsed body is kept whole beside the message, so members other than "error" stay within
    // a caller's reach.
    EXPECT_EQ(error->body, (nlohmann::json{{"error", "authorization_pending"}}));
    // No cause behind a service answer.
    EXPECT_TRUE(result.error().to_error().causes().empty());
}

// A reply type for request_as, which builds it through from_json. Both fields are optional, so a
// missing member is not an error.
struct Typed {
    std::optional<std::string> name;
    std::optional<std::uint64_t> count;
    static Result<Typed> from_json(const nlohmann::json& value) {
        JsonFields f(value);
        Typed t{f.opt_string("name"), f.opt_u64("count")};
        // The readers above return plain optionals and cannot report a wrong type themselves; the
        // problem comes out of finish. The values must not be used before it has succeeded.
        if (auto done = f.finish(); !done) return std::unexpected(std::move(done.error()));
        return t;
    }
};

TEST(ApiClient, TypedRepliesRefuseDuplicatesAndWrongTypes) {
    struct Case {
        std::string body;
        std::string expected;
    };
    // Unknown members are ignored and null counts as missing, but a value of the wrong type is
    // refused, not converted: -1 and 1.5 are no unsigned integers. The duplicate has to be caught
    // while the text is parsed, since a finished nlohmann::json object holds one value for each
    // name and from_json could no longer see the second.
    const std::vector<Case> cases = {
        {R"({"name":"a","count":3,"extra":[1]})", "a/3"},
        {R"({"name":null})", "-/-"},
        {R"({"name":"a","name":"b"})", "decode_failed: duplicate field `name`"},
        {R"({"count":-1})", "decode_failed: invalid type for `count`: number, expected an unsigned integer"},
        {R"({"count":1.5})", "decode_failed: invalid type for `count`: number, expected an unsigned integer"},
        {R"({"name":7})", "decode_failed: invalid type for `name`: number, expected a string"},
        {R"([1])", "decode_failed: invalid type: array, expected an object"},
    };
    for (const auto& c : cases) {
        FakeService service;
        service.reply("GET", "/api/v1/typed", FakeReply::text(200, c.body, "application/json"));
        ApiClient client = client_for(service.api_base());
        auto result = run_task(client.request_as<Typed>(HttpMethod::Get, "/typed", std::nullopt));
        // Shows the reply as name/count with "-" for an absent field, so {"name":null} becomes
        // "-/-".
        std::string text = result ? result->name.value_or("-") + "/" +
                                        (result->count ? std::to_string(*result->count) : std::string("-"))
                                  : result.error().to_string();
        EXPECT_EQ(text, c.expected) << c.body;
    }
}

TEST(ApiClient, TransportFailuresAreRequestFailed) {
    // A port nobody listens on: take one from a service that is gone.
    std::string base;
    {
        FakeService gone;
        // The address is copied out because the service, and with it the listening port, ends with
        // this block.
        base = gone.api_base();
    }
    ApiClient client = client_for(base);
    auto refused = run_task(client.request_json(HttpMethod::Get, "/users/me", std::nullopt));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().to_string().starts_with("request_failed: ")) << refused.error().to_string();
    // The HTTP layer's error shows as the cause, with what lies beneath it.
    Error error = refused.error().to_error();
    ASSERT_GE(error.causes().size(), 1u);
    // The full message is the code followed by the first cause, so the two must stay in step. The
    // assertion above guards the index.
    EXPECT_EQ("request_failed: " + error.causes()[0], error.message());

    FakeService service;
    service.reply("GET", "/api/v1/drop", FakeReply::dropped());
    service.reply("GET", "/api/v1/garbage", FakeReply::raw_bytes("this is not HTTP\r\n\r\n"));
    ApiClient live = client_for(service.api_base());
    // Neither path yields an HTTP status, so neither may appear as an api_error. Both go through
    // one client, which has to get over the first failure to make the second request.
    for (const char* path : {"/drop", "/garbage"}) {
        auto result = run_task(live.request_json(HttpMethod::Get, path, std::nullopt));
        ASSERT_FALSE(result) << path;
        EXPECT_TRUE(result.error().to_string().starts_with("request_failed: ")) << result.error().to_string();
    }
}

TEST(ApiClient, TimeOutCoversTheWholeRequest) {
    FakeService service;
    service.reply("GET", "/api/v1/slow", FakeReply::json(200, {{"late", true}}).after(3s));
    // The bound of 200 ms lies far below the 3 s delay of the reply, so a slow test machine does
    // not change which of the two comes first.
    ApiClient client = client_for(service.api_base(), std::nullopt, 200ms);
    // The reply would come: only the bound ends the request, not an error.
    auto result = run_task(client.request_json(HttpMethod::Get, "/slow", std::nullopt));
    ASSERT_FALSE(result);
    // The part after the code is libcurl's own text for an operation that timed out.
    EXPECT_EQ(result.error().to_string(), "request_failed: Timeout was reached");

    // The client stays usable after a failure.
    service.reply("GET", "/api/v1/fast", FakeReply::json(200, {{"ok", 1}}));
    EXPECT_TRUE(run_task(client.request_json(HttpMethod::Get, "/fast", std::nullopt)));
}

TEST(ApiClient, InvalidHeadersAreRefusedBeforeSending) {
    FakeService service;
    ApiClient client = client_for(service.api_base());
    // The CR LF would end this header on the wire and make "x-evil: 1" a header of its own. The
    // error names the header but not its value, which is a token here and should not reach a log.
    auto injected = run_task(client.request_json_with_headers(HttpMethod::Get, "/x", std::nullopt,
                                                              {{"x-corvane-inbox-poll-token", "a\r\nx-evil: 1"}}));
    ASSERT_FALSE(injected);
    EXPECT_EQ(injected.error().to_string(), "request_failed: invalid HTTP header value for `x-corvane-inbox-poll-token`");
    // A header name is an HTTP token and cannot contain a blank.
    auto bad_name =
        run_task(client.request_json_with_headers(HttpMethod::Get, "/x", std::nullopt, {{"bad name", "v"}}));
    ASSERT_FALSE(bad_name);
    EXPECT_EQ(bad_name.error().to_string(), "request_failed: invalid HTTP header name");
    // Both refusals come before any traffic: a request sent and then reported as failed would be
    // counted here.
    EXPECT_EQ(service.request_count(), 0u);
}

TEST(ApiClient, FollowsRedirectsOnTheSameOrigin) {
    FakeService service;
    // 302 turns a POST into a GET without its body; 307 keeps both.
    service.reply("POST", "/api/v1/moved", FakeReply::redirect(302, "/api/v1/landing"));
    // The landing path answers GET only, so a client that repeated the POST after the 302 would
    // not get this reply.
    service.reply("GET", "/api/v1/landing", FakeReply::json(200, {{"via", "302"}}));
    // The target is an absolute URL here and a bare path in the 302 above; both forms have to be
    // understood, and the absolute one accepted because its origin is the service's own.
    service.reply("POST", "/api/v1/kept", FakeReply::redirect(307, service.origin() + "/api/v1/target"));
    service.reply("POST", "/api/v1/target", FakeReply::json(200, {{"via", "307"}}));
    ApiClient client = client_for(service.api_base(), "token");

    auto moved = run_task(client.request_json(HttpMethod::Post, "/moved", nlohmann::json{{"k", 1}}));
    ASSERT_TRUE(moved) << error_text(moved);
    EXPECT_EQ((*moved)["via"], "302");
    auto landing = service.requests_to("/api/v1/landing").at(0);
    EXPECT_EQ(landing.body, "");
    // The bearer goes along to the new path, as the origin has not changed.
    EXPECT_EQ(landing.header("authorization"), "Bearer token");

    auto kept = run_task(client.request_json(HttpMethod::Post, "/kept", nlohmann::json{{"poll_token", "p"}}));
    ASSERT_TRUE(kept) << error_text(kept);
    EXPECT_EQ((*kept)["via"], "307");
    // The 307 repeats the request, so the body has to be kept until the last redirect is done and
    // sent again in full.
    EXPECT_EQ(service.requests_to("/api/v1/target").at(0).body, R"({"poll_token":"p"})");
}

TEST(ApiClient, RefusesRedirectsToAnotherOrigin) {
    FakeService service;
    FakeService elsewhere;
    // The other service would answer both methods with success, so a redirect that was followed
    // shows up as a successful result and not as some other failure.
    elsewhere.reply("POST", "/steal", FakeReply::json(200, {{"stolen", true}}));
    elsewhere.reply("GET", "/steal", FakeReply::json(200, {{"stolen", true}}));
    // Another port on the same host is another origin, and so is another scheme.
    service.reply("POST", "/api/v1/auth/device/poll", FakeReply::redirect(307, elsewhere.origin() + "/steal"));
    service.reply("GET", "/api/v1/users/me", FakeReply::redirect(301, elsewhere.origin() + "/steal"));
    // Host and port equal the service's own, so only the scheme can be the reason for this
    // refusal.
    service.reply("GET", "/api/v1/scheme", FakeReply::redirect(302, "https://127.0.0.1:" +
                                                                       std::to_string(service.port()) + "/x"));
    ApiClient client = client_for(service.api_base(), "secret-bearer");

    auto poll = run_task(client.request_json(HttpMethod::Post, "/auth/device/poll", nlohmann::json{{"device_code", "c"}}));
    ASSERT_FALSE(poll);
    // The message ends with the origin and leaves out the path of the target, "/steal".
    EXPECT_EQ(poll.error().to_string(), "request_failed: redirect to another origin refused: " + elsewhere.origin());
    auto me = run_task(client.request_json(HttpMethod::Get, "/users/me", std::nullopt));
    ASSERT_FALSE(me);
    EXPECT_EQ(me.error().to_string(), "request_failed: redirect to another origin refused: " + elsewhere.origin());
    auto scheme = run_task(client.request_json(HttpMethod::Get, "/scheme", std::nullopt));
    ASSERT_FALSE(scheme);
    EXPECT_TRUE(scheme.error().to_string().starts_with("request_failed: redirect to another origin refused: https://"));
    // The refusals alone would not prove this: a client could contact the other origin first and
    // report the error afterwards. The count shows that nothing arrived there.
    EXPECT_EQ(elsewhere.request_count(), 0u) << "no secret may reach the other origin";
}

TEST(ApiClient, StopsAfterTenRedirects) {
    FakeService service;
    service.reply("GET", "/api/v1/loop", FakeReply::redirect(302, "/api/v1/loop"));
    ApiClient client = client_for(service.api_base());
    auto result = run_task(client.request_json(HttpMethod::Get, "/loop", std::nullopt));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().to_string(), "request_failed: too many redirects");
    // The first request and ten followed redirects make 11; the redirect in the eleventh answer is
    // refused without another request.
    EXPECT_EQ(service.request_count(), 11u);
}

// The client and the counter are held by reference and must outlive the task. The path is taken by
// value, so it lives in the coroutine's own frame across the suspension.
Task<void> fetch(const ApiClient& client, std::string path, int& succeeded) {
    auto result = co_await client.request_json(HttpMethod::Get, std::move(path), std::nullopt);
    if (result) ++succeeded;
}

TEST(ApiClient, RunsRequestsConcurrently) {
    FakeService service;
    // The service answers only once all four are in flight: requests sent
    // one after another would wait for the first answer until their bound.
    service.reply("GET", "/api/v1/slow", FakeReply::json(200, {{"n", 1}}).gathered(4));
    // The bound is long so that a slow machine can still gather all four requests; sent one after
    // another, the first would wait it out and fail.
    ApiClient client = client_for(service.api_base(), std::nullopt, 30s);
    int succeeded = 0;
    std::vector<Task<void>> tasks;
    for (int i = 0; i < 4; ++i) tasks.push_back(fetch(client, "/slow", succeeded));
    corvane_test::run_tasks_together(std::move(tasks));
    EXPECT_EQ(succeeded, 4) << "requests ran one after another";
    EXPECT_EQ(service.request_count(), 4u);
}

// The outer optional stays empty until the awaited call has returned, which tells a task that
// ended without a result from a request that reported an error.
Task<void> fetch_into(const ApiClient& client, std::string path, std::optional<ApiResult<nlohmann::json>>& out) {
    out.emplace(co_await client.request_json(HttpMethod::Get, std::move(path), std::nullopt));
}

TEST(ApiClient, CancellingTheTaskAbortsTheRequest) {
    FakeService service;
    service.reply("GET", "/api/v1/slow", FakeReply::json(200, {{"n", 1}}).after(5s));
    // The request could end in three ways: cancelled at 200 ms, answered at 5 s or timed out at 30
    // s. The wide gaps make clear which one happened.
    ApiClient client = client_for(service.api_base(), std::nullopt, 30s);
    std::optional<ApiResult<nlohmann::json>> outcome;
    // A request that ran on after the cancel would end with the answer.
    corvane_test::run_task_cancelled_after(fetch_into(client, "/slow", outcome), 200ms);
    // The cancelled request must still hand its result to the awaiting coroutine as an ordinary
    // error value; had the cancel unwound the coroutine instead, nothing would be stored here.
    ASSERT_TRUE(outcome);
    ASSERT_FALSE(*outcome);
    // A cancel has its own text, so it can be told from the time-out although both carry the code
    // request_failed.
    EXPECT_EQ(outcome->error().to_string(), "request_failed: the request was cancelled");
}

}  // namespace
}  // namespace corvane::api
