/*
 * Checks the whoami report in two stages: one built from the stored login alone, then the same
 * payload updated by asking a fake service about the token. Comparing the dumped JSON text also
 * fixes the key order and the nulls of a logged-out report.
 */
#include "corvane/auth/whoami.hpp"

#include <gtest/gtest.h>

#include "fake_service.hpp"
#include "run_task.hpp"

namespace corvane::auth::whoami {
namespace {

using corvane_test::FakeReply;
using corvane_test::FakeService;

// The blanks around the id and email are deliberate: the reports must show them trimmed.
store::AuthDoc doc_for(const std::string& base) {
    return store::AuthDoc{"1.1", base, "token-1", std::nullopt,
                          store::StoredUser{std::string(" id-1 "), std::string(" a@b.c ")}};
}

TEST(Whoami, LocalReport) {
    WhoamiPayload none = build_local_payload(std::nullopt);
    EXPECT_EQ(none.to_json().dump(),
              R"({"apiVersion":"corvane.chat/whoami-v0.2","logged_in":false,"api_base":null,"email":null,"user_id":null})");
    WhoamiPayload some = build_local_payload(doc_for("https://x/api/v1"));
    EXPECT_EQ(some.to_json().dump(),
              R"({"apiVersion":"corvane.chat/whoami-v0.2","logged_in":true,"api_base":"https://x/api/v1",)"
              R"("email":"a@b.c","user_id":"id-1"})");
}

// Fields missing from the answer keep their stored values, even when the answer is an array. An id
// from the service is trimmed but its email is not, and a 401 lands in the payload as token_valid
// false with check_error.
TEST(Whoami, TokenCheckTakesTheAccountFromTheAnswer) {
    struct Case {
        FakeReply reply;
        std::string report;
    };
    const std::vector<Case> cases = {
        {FakeReply::json(200, {{"user", {{"id", " id-2 "}, {"email", " new@b.c"}}}}),
         R"("email":" new@b.c","user_id":"id-2","token_valid":true})"},
        {FakeReply::json(200, {{"user", {{"email", "only@b.c"}}}}),
         R"("email":"only@b.c","user_id":"id-1","token_valid":true})"},
        {FakeReply::json(200, {{"id", "elsewhere"}}), R"("email":"a@b.c","user_id":"id-1","token_valid":true})"},
        {FakeReply::json(200, nlohmann::json::array()), R"("email":"a@b.c","user_id":"id-1","token_valid":true})"},
        {FakeReply::json(401, {{"error", "invalid_token"}}),
         R"("email":"a@b.c","user_id":"id-1","token_valid":false,"check_error":"api_error 401: invalid_token"})"},
    };
    for (const auto& c : cases) {
        FakeService service;
        service.reply("GET", "/api/v1/users/me", c.reply);
        // The document needs this service's own base address, so it is built inside the loop.
        auto doc = doc_for(service.api_base());
        WhoamiPayload payload = build_local_payload(doc);
        corvane_test::run_task(check_token(doc, payload));
        std::string text = payload.to_json().dump();
        // Only the tail is compared, because api_base comes earlier in the text and depends on the
        // service.
        EXPECT_TRUE(text.ends_with(c.report)) << text;
        EXPECT_EQ(service.requests().at(0).header("authorization"), "Bearer token-1");
    }
}

}  // namespace
}  // namespace corvane::auth::whoami
