/*
 * Exercises the requests a runner makes for a job: claiming it and posting its result, each run to
 * completion by run_task against a fake service that records what arrives. Replies are registered
 * under a method and path, and the tests read the recorded headers and bodies afterwards. The last
 * tests cover the fallback, which repeats a refused result once with a smaller receipt when the
 * refusal is about size or metadata, and returns other errors to the caller.
 */
#include "corvane/inbox/job_upload.hpp"

#include <gtest/gtest.h>

#include "corvane/inbox/config.hpp"
#include "fake_service.hpp"
#include "run_task.hpp"

namespace corvane::inbox {
namespace {

using namespace std::chrono_literals;
using corvane_test::FakeReply;
using corvane_test::FakeService;

// Only the two fields these requests send are set; the device id goes into the body and the poll
// token into a header.
InboxConfig upload_config() {
    InboxConfig config;
    config.device_id = "dev_1";
    config.poll_token = "poll-secret";
    return config;
}

api::ApiClient client_for(const FakeService& service) {
    auto client = api::ApiClient::create(service.api_base(), std::nullopt, std::nullopt, 5s);
    // Throws because ASSERT macros return without a value and so cannot be used in a function that
    // returns a client.
    if (!client) throw std::runtime_error(client.error().to_string());
    return std::move(*client);
}

TEST(ClaimJob, HeadersAndBody) {
    struct Case {
        // The body carries the authority unchanged, with "" for an absent one, while the header is
        // sent only when the value is more than blanks.
        std::optional<std::string> authority;
        std::optional<std::string> header;
        std::string body_value;
    } const cases[] = {
        {std::nullopt, std::nullopt, ""},
        {"   ", std::nullopt, "   "},
        {"review-only", "review-only", "review-only"},
    };
    for (const auto& c : cases) {
        FakeService service;
        service.reply("POST", "/api/v1/inbox/jobs/job_1/claim", FakeReply::json(200, {{"ok", true}}));
        auto client = client_for(service);
        auto claimed = corvane_test::run_task(claim_job(client, upload_config(), "job_1", "session-1", c.authority));
        ASSERT_TRUE(claimed) << claimed.error().to_string();
        auto request = service.requests().at(0);
        EXPECT_EQ(request.header("x-corvane-inbox-poll-token"), "poll-secret");
        EXPECT_EQ(request.header("x-corvane-inbox-runner-session"), "session-1");
        EXPECT_EQ(request.header("x-corvane-cli-version"), "0.2.42");
        EXPECT_EQ(request.header("x-corvane-runner-write-authority"), c.header);
        // The body is compared as text: nlohmann::json dumps its keys sorted, so device_id comes
        // before write_authority.
        EXPECT_EQ(request.body, nlohmann::json({{"device_id", "dev_1"}, {"write_authority", c.body_value}}).dump());
    }
}

// A job id is one path segment whatever it holds.
TEST(ClaimJob, IdIsPercentEncodedInThePath) {
    FakeService service;
    // Space, ?, #, % and / become %20, %3F, %23, %25 and %2F while the dots stay, so "job
    // 1?x#y%../" cannot open a query, a fragment or another path segment.
    service.reply("POST", "/api/v1/inbox/jobs/job%201%3Fx%23y%25..%2F/claim", FakeReply::json(200, {{"ok", true}}));
    service.reply("POST", "/api/v1/inbox/jobs/job.1/result", FakeReply::json(200, {{"ok", true}}));
    auto client = client_for(service);
    auto claimed =
        corvane_test::run_task(claim_job(client, upload_config(), "job 1?x#y%../", "session-1", std::nullopt));
    EXPECT_TRUE(claimed) << claimed.error().to_string();
    auto posted = corvane_test::run_task(post_result(client, upload_config(), "job.1", "session-1", "completed",
                                                     std::nullopt, std::nullopt, nlohmann::json::object()));
    EXPECT_TRUE(posted) << posted.error().to_string();
}

TEST(ClaimJob, RefusalIsTheServiceError) {
    FakeService service;
    service.reply("POST", "/api/v1/inbox/jobs/job_1/claim", FakeReply::json(409, {{"error", "already_claimed"}}));
    auto client = client_for(service);
    auto claimed = corvane_test::run_task(claim_job(client, upload_config(), "job_1", "session-1", std::nullopt));
    ASSERT_FALSE(claimed);
    ASSERT_NE(claimed.error().api_error(), nullptr);
    EXPECT_EQ(claimed.error().api_error()->status, 409);
}

TEST(InvalidResultMetadata, Classifies) {
    auto refusal = [](std::uint16_t status, std::string message, std::optional<nlohmann::json> body) {
        return api::ApiClientError{api::ApiError{status, std::move(message), std::move(body)}};
    };
    // The marker counts in the message or in the body's error field, but only with status 400; a
    // request that failed without an answer is not a metadata refusal.
    EXPECT_TRUE(is_invalid_result_metadata_error(refusal(400, "bad: invalid_result_metadata here", std::nullopt)));
    EXPECT_TRUE(is_invalid_result_metadata_error(
        refusal(400, "bad request", nlohmann::json{{"error", "invalid_result_metadata"}})));
    EXPECT_FALSE(is_invalid_result_metadata_error(refusal(400, "bad request", nlohmann::json{{"error", "other"}})));
    EXPECT_FALSE(is_invalid_result_metadata_error(refusal(422, "invalid_result_metadata", std::nullopt)));
    EXPECT_FALSE(is_invalid_result_metadata_error(api::ApiClientError{api::RequestFailed{"connection refused", {}}}));
}

TEST(PostResult, RetriesOnceWithCompactReceipt) {
    struct Case {
        FakeReply first;
        std::string reason;
    } const cases[] = {
        {FakeReply::json(413, {{"error", "too_large"}}), "result_too_large"},
        {FakeReply::json(400, {{"error", "invalid_result_metadata"}}), "metadata_rejected"},
    };
    for (const auto& c : cases) {
        FakeService service;
        // The replies are given out in order: the refusal answers the first post, the 200 the
        // retry.
        service.reply("POST", "/api/v1/inbox/jobs/job_1/result",
                      std::vector<FakeReply>{c.first, FakeReply::json(200, {{"ok", true}})});
        auto client = client_for(service);
        nlohmann::json metadata = {{"runner", "codex"}, {"encrypted_result", {{"ciphertext", "x"}}}};
        // Unlike post_result, this function takes the session id before the job id. Both are
        // passed as strings here, so a swap would still compile.
        auto posted = corvane_test::run_task(post_result_with_oversize_fallback(
            client, upload_config(), "session-1", "job_1", "completed", std::nullopt, std::nullopt, metadata));
        ASSERT_TRUE(posted) << posted.error().to_string();
        auto requests = service.requests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].json()["result_metadata"], metadata);
        auto retry = requests[1].json();
        EXPECT_EQ(retry["status"], "completed");
        // The absent error message is sent as an empty string, not as null.
        EXPECT_EQ(retry["error_message"], "");
        EXPECT_EQ(retry["result_metadata"]["encrypted_result_omitted"], true);
        EXPECT_FALSE(retry["result_metadata"].contains("encrypted_result"));
        // The reason is looked for in the whole body text, so the test does not fix the key that
        // holds it.
        EXPECT_EQ(retry.dump().find(c.reason) != std::string::npos, true) << retry.dump();
    }
}

TEST(PostResult, OtherRefusalsAndFailedRetriesAreReturned) {
    {
        FakeService service;
        service.reply("POST", "/api/v1/inbox/jobs/job_1/result", FakeReply::json(422, {{"error", "nope"}}));
        auto client = client_for(service);
        // A 422 is not a case for the fallback, so one request is all the service sees.
        auto posted = corvane_test::run_task(post_result_with_oversize_fallback(
            client, upload_config(), "session-1", "job_1", "failed", std::nullopt, "boom", nlohmann::json::object()));
        ASSERT_FALSE(posted);
        EXPECT_EQ(service.request_count(), 1u);
    }
    {
        FakeService service;
        // The retry is refused too. The caller gets the second error, 500, and not the first, 413,
        // and no third request follows.
        service.reply("POST", "/api/v1/inbox/jobs/job_1/result",
                      std::vector<FakeReply>{FakeReply::json(413, {}), FakeReply::json(500, {{"error", "down"}})});
        auto client = client_for(service);
        auto posted = corvane_test::run_task(post_result_with_oversize_fallback(
            client, upload_config(), "session-1", "job_1", "completed", std::nullopt, std::nullopt, nlohmann::json::object()));
        ASSERT_FALSE(posted);
        ASSERT_NE(posted.error().api_error(), nullptr);
        EXPECT_EQ(posted.error().api_error()->status, 500);
        EXPECT_EQ(service.request_count(), 2u);
    }
}

}  // namespace
}  // namespace corvane::inbox
