// `auth login` against the fake service: both flows, the device flow's
// polling with a fake clock, and the checks on what the user gives.
#include "corvane/auth/login.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include "corvane/auth/store.hpp"
#include "fake_service.hpp"
#include "run_task.hpp"
#include "temp_dir.hpp"

namespace corvane::auth::login {
namespace {

using corvane_test::FakeReply;
using corvane_test::FakeService;
using corvane_test::run_task;
using corvane_test::TempDir;

// A clock that only moves when the flow sleeps.
struct FakeTiming {
    // Starts at the clock's zero point, so after sleeps of 2 and 2 it reads exactly four seconds.
    std::chrono::steady_clock::time_point now{};
    std::vector<long> sleeps;

    // Both lambdas hold `this`, so the FakeTiming must stay in place and outlive the timing made
    // from it. The second is a coroutine that reads its capture from the lambda object, so the
    // timing has to live until run_task returns; callers keep it in a named local for that reason.
    DevicePollTiming timing() {
        return DevicePollTiming{[this] { return now; },
                                [this](std::chrono::seconds wait) -> Task<void> {
                                    sleeps.push_back(static_cast<long>(wait.count()));
                                    // Moving the clock by the time slept is what lets a device
                                    // code expire in a test. Without it the deadline would never
                                    // come nearer and a service that keeps answering "pending"
                                    // would be polled without end.
                                    now += wait;
                                    co_return;
                                }};
    }
};

class Login : public ::testing::Test {
protected:
    // Points the store at the temporary directory, so that a login lands in auth() and not in the
    // real store of whoever runs the tests. CORVANE_STORE_DIR is cleared first, to keep a value
    // inherited from the shell out of it.
    void SetUp() override {
        ::unsetenv("CORVANE_STORE_DIR");
        ::setenv("CORVANE_HOME", (dir_ / "store").c_str(), 1);
    }
    std::filesystem::path auth() const { return dir_ / "store" / "auth.json"; }
    std::optional<store::AuthDoc> saved() const { return store::load_auth_from_path(auth()).value(); }

    // Runs the device flow to its end against service_, whose replies must be scripted beforehand.
    // The slash added to the base lets a test see that the saved address comes without it. The
    // clock belongs to the caller, who reads its sleeps afterwards.
    Result<void> device(FakeTiming& clock) {
        auto client = api::ApiClient::create(service_.api_base(), std::nullopt, std::nullopt, std::chrono::seconds(5));
        auto timing = clock.timing();
        return run_task(login_device(*client, service_.api_base() + "/", timing));
    }
    void start_with(nlohmann::json reply) {
        service_.reply("POST", "/api/v1/auth/device/start", FakeReply::json(200, reply));
    }
    // A complete start reply that tests alter one member at a time. The blanks around "dc" are
    // deliberate, since the polls must send the trimmed code, and 600 seconds is far more than any
    // scripted login sleeps.
    static nlohmann::json start_reply() {
        return {{"device_code", " dc "}, {"user_code", "ABCD-1234"}, {"verification_uri", "https://x/device"},
                {"expires_in", 600}, {"interval", 2}};
    }

    // GoogleTest builds a new fixture for each test, so neither saved files nor scripted replies
    // carry over to the next one.
    TempDir dir_;
    FakeService service_;
};

TEST_F(Login, DeviceIntervalIsKeptBetweenOneAndThirtySeconds) {
    // Pairs the interval sent by the service with the seconds actually slept: a missing one falls
    // back to 5, 0 is raised to 1, 100 is lowered to 30, and 7 passes unchanged.
    const std::vector<std::pair<std::optional<int>, long>> cases = {
        {std::nullopt, 5}, {0, 1}, {100, 30}, {7, 7}};
    for (const auto& [given, expected] : cases) {
        FakeService service;
        nlohmann::json start = start_reply();
        // An empty optional stands for a reply without the member, so it is erased instead of
        // being set to null.
        if (given) start["interval"] = *given;
        else start.erase("interval");
        service.reply("POST", "/api/v1/auth/device/start", FakeReply::json(200, start));
        service.reply("POST", "/api/v1/auth/device/poll", FakeReply::json(200, {{"access_token", "t"}}));
        auto client = api::ApiClient::create(service.api_base(), std::nullopt, std::nullopt, std::chrono::seconds(5));
        FakeTiming clock;
        auto timing = clock.timing();
        ASSERT_TRUE(run_task(login_device(*client, service.api_base(), timing)));
        // The first poll comes one interval after the codes are shown.
        EXPECT_EQ(clock.sleeps, std::vector<long>{expected}) << "interval " << (given ? *given : -1);
    }
}

// The replies are used up in order, one for each poll. The first five all mean "keep waiting" in
// different forms, including an empty object and an unknown status, and only the sixth carries a
// token.
TEST_F(Login, DevicePollsUntilAuthorised) {
    start_with(start_reply());
    service_.reply("POST", "/api/v1/auth/device/poll",
                   std::vector<FakeReply>{
                       FakeReply::json(400, {{"error", "authorization_pending"}}),
                       FakeReply::json(429, {{"error", "slow_down"}}),
                       FakeReply::json(200, {{"status", "pending"}}),
                       FakeReply::json(200, nlohmann::json::object()),
                       FakeReply::json(200, {{"status", " Pending"}}),  // not exactly "pending": silent
                       FakeReply::json(200, {{"access_token", " tok "},
                                             {"refresh_token", " r "},
                                             {"user", {{"id", " u "}, {"email", " e@x "}}}}),
                   });
    FakeTiming clock;
    auto result = device(clock);
    ASSERT_TRUE(result) << result.error().report();
    // Each poll is preceded by a sleep, so six polls give six entries. The slow_down arrives on
    // the second poll, after two sleeps of 2, and raises the interval to 3 for the remaining four;
    // it is not a one-time delay.
    EXPECT_EQ(clock.sleeps, (std::vector<long>{2, 2, 3, 3, 3, 3})) << "slow_down adds a second";

    auto doc = saved().value();
    EXPECT_EQ(doc.schema_version, "1.1");
    EXPECT_EQ(doc.api_base, service_.api_base()) << "the trailing slash goes";
    // The service sent " tok ", " r ", " u " and " e@x "; what is stored has been trimmed.
    EXPECT_EQ(doc.access_token, "tok");
    EXPECT_EQ(doc.refresh_token, "r");
    EXPECT_EQ(doc.user->id, "u");
    EXPECT_EQ(doc.user->email, "e@x");

    for (const auto& poll : service_.requests_to("/api/v1/auth/device/poll")) {
        EXPECT_EQ(poll.body, R"({"device_code":"dc"})");
    }
    EXPECT_EQ(service_.requests_to("/api/v1/auth/device/start").at(0).body, "{}");
}

// Covers replies that end the flow at once. Status and error code must both fit for polling to go
// on: authorization_pending is retried with 400 but fatal with 401, and slow_down is retried with
// 429 but fatal with 400. In a 200 reply a token wins over an error beside it, and a token of the
// wrong type is a decoding failure.
TEST_F(Login, DevicePollOutcomes) {
    struct Case {
        FakeReply reply;
        std::string outcome;  // "signed in" or the error
    };
    const std::vector<Case> cases = {
        {FakeReply::json(400, {{"error", "access_denied"}}), "api_error 400: access_denied"},
        {FakeReply::json(401, {{"error", "authorization_pending"}}), "api_error 401: authorization_pending"},
        {FakeReply::json(400, {{"error", "slow_down"}}), "api_error 400: slow_down"},
        {FakeReply::json(200, {{"error", "  denied by user "}}), "device auth failed: denied by user"},
        {FakeReply::json(200, {{"access_token", "t"}, {"error", "ignored"}}), "signed in"},
        {FakeReply::text(200, "{\"access_token\": 5}"),
         "decode_failed: invalid type for `access_token`: number, expected a string"},
    };
    for (const auto& c : cases) {
        FakeService service;
        service.reply("POST", "/api/v1/auth/device/start", FakeReply::json(200, start_reply()));
        service.reply("POST", "/api/v1/auth/device/poll", c.reply);
        auto client = api::ApiClient::create(service.api_base(), std::nullopt, std::nullopt, std::chrono::seconds(5));
        FakeTiming clock;
        auto timing = clock.timing();
        auto result = run_task(login_device(*client, service.api_base(), timing));
        EXPECT_EQ(result ? "signed in" : result.error().message(), c.outcome);
        // A single sleep means a single poll, so the outcome came from the first reply and not
        // from a retry.
        EXPECT_EQ(clock.sleeps.size(), 1u) << c.outcome;
    }
}

// With a lifetime of 5 and an interval of 2 the clock reads 2, 4 and then 6, and only the last is
// past the deadline. The third sleep is a full 2 seconds although just one was left.
TEST_F(Login, DeviceCodeExpires) {
    nlohmann::json start = start_reply();
    start["expires_in"] = 5;
    start_with(start);
    service_.reply("POST", "/api/v1/auth/device/poll", FakeReply::json(400, {{"error", "authorization_pending"}}));
    FakeTiming clock;
    auto result = device(clock);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "device code expired");
    EXPECT_EQ(clock.sleeps, (std::vector<long>{2, 2, 2}));
    EXPECT_FALSE(std::filesystem::exists(auth()));
}

// The largest unsigned 64-bit number of seconds does not fit a signed 64-bit count, let alone a
// finer-grained clock. A deadline that wrapped round would lie in the past and end the login as
// expired. The pending reply comes first so that the flow has to go round again under that
// deadline before it gets the token.
TEST_F(Login, DeviceLifetimeBeyondTheClockDoesNotOverflow) {
    nlohmann::json start = start_reply();
    start["expires_in"] = std::numeric_limits<std::uint64_t>::max();
    start_with(start);
    service_.reply("POST", "/api/v1/auth/device/poll",
                   std::vector<FakeReply>{FakeReply::json(400, {{"error", "authorization_pending"}}),
                                          FakeReply::json(200, {{"access_token", "t"}})});
    FakeTiming clock;
    EXPECT_TRUE(device(clock));
}

TEST_F(Login, DeviceStartReplyMustBeComplete) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"device_code", "missing device_code in response"},
        {"user_code", "missing user_code in response"},
        {"verification_uri", "missing verification_uri in response"},
        {"expires_in", "device start missing expires_in"},
    };
    for (const auto& [member, message] : cases) {
        FakeService service;
        nlohmann::json start = start_reply();
        // Members that are present but useless count as missing: a text of blanks, or a lifetime
        // of 0. The other members stay valid, so the message can only come from the one under
        // test.
        start[member] = member == "expires_in" ? nlohmann::json(0) : nlohmann::json("  ");
        service.reply("POST", "/api/v1/auth/device/start", FakeReply::json(200, start));
        auto client = api::ApiClient::create(service.api_base(), std::nullopt, std::nullopt, std::chrono::seconds(5));
        FakeTiming clock;
        auto timing = clock.timing();
        auto result = run_task(login_device(*client, service.api_base(), timing));
        ASSERT_FALSE(result) << member;
        EXPECT_EQ(result.error().message(), message);
        // The reply is checked as a whole before polling begins, so an incomplete one never leads
        // to a poll.
        EXPECT_TRUE(service.requests_to("/api/v1/auth/device/poll").empty());
    }
}

TEST(LoginChecks, EmailAndPassword) {
    // The 318 letters plus "@b" make 320 bytes, the longest address accepted. The four outer
    // blanks do not count because trimming comes before the length check; "@bc" makes it 321 and
    // fails.
    std::string local(318, 'a');
    EXPECT_EQ(validate_email("  " + local + "@b  ").value(), local + "@b");  // 320 bytes
    EXPECT_EQ(validate_email(local + "@bc").error().message(), "email is too long");
    EXPECT_EQ(validate_email("   ").error().message(), "missing email");
    EXPECT_EQ(validate_email("user.example.com").error().message(), "email must contain @");

    // Both ends of the password range are tested on either side: 7 fails and 8 passes, 4096 passes
    // and 4097 fails.
    EXPECT_EQ(validate_password("1234567").error().message(), "password must be at least 8 characters");
    EXPECT_TRUE(validate_password("12345678"));
    EXPECT_TRUE(validate_password(std::string(4096, 'p')));
    EXPECT_EQ(validate_password(std::string(4097, 'p')).error().message(), "password is too long");
    // Counted in bytes: four two-byte letters are eight.
    EXPECT_TRUE(validate_password("\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"));

    EXPECT_EQ(required_trimmed(std::string(" x "), "access_token").value(), "x");
    EXPECT_EQ(required_trimmed(std::string(" "), "access_token").error().message(), "missing access_token in response");
    // A text of blanks becomes an empty optional, not an empty string, so callers can treat blank
    // and absent alike.
    EXPECT_EQ(trim_opt(std::string("  ")), std::nullopt);
}

class PasswordLogin : public Login {
protected:
    // The base SetUp has to be called by hand, because overriding it would otherwise leave the
    // store variables unset. The skip applies only if stdin and stdout are both terminals, so
    // redirecting either one is enough to run these tests, which expect errors such as "missing
    // password" for input that is left out.
    void SetUp() override {
        Login::SetUp();
        if (::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1) GTEST_SKIP() << "needs a non-interactive run";
    }
    // Goes through run(), which picks the flow from the arguments. The clock stays local because
    // these tests do not look at the sleeps.
    Result<void> login(cli::LoginArgs args) {
        FakeTiming clock;
        auto timing = clock.timing();
        return run_task(run(std::move(args), timing));
    }
};

TEST_F(PasswordLogin, SendsTheTrimmedCredentialsAndSavesTheTokens) {
    service_.reply("POST", "/api/v1/auth/login",
                   FakeReply::json(200, {{"access_token", "acc"}, {"user", {{"id", "u1"}, {"email", nullptr}}}}));
    // No method is given, and the address alone selects the password flow. Trimming takes the
    // outer blanks and both slashes off the base, but the blank inside "pass word" must survive.
    auto result = login({" " + service_.api_base() + "// ", std::nullopt, std::string("  a@b.c "), std::string(" pass word ")});
    ASSERT_TRUE(result) << result.error().report();
    EXPECT_EQ(service_.requests_to("/api/v1/auth/login").at(0).body, R"({"email":"a@b.c","password":"pass word"})");
    auto doc = saved().value();
    EXPECT_EQ(doc.api_base, service_.api_base());
    EXPECT_EQ(doc.access_token, "acc");
    EXPECT_EQ(doc.refresh_token, std::nullopt);
    EXPECT_EQ(doc.user->id, "u1");
    // A null member and a missing one, like the refresh token above, both end up as an empty
    // optional.
    EXPECT_EQ(doc.user->email, std::nullopt);
}

TEST_F(PasswordLogin, FlowChoiceAndFailures) {
    // Only the password address is scripted. A case that takes the device flow therefore fails
    // with 404 at its first request, and that error is how the table tells which flow was chosen.
    service_.reply("POST", "/api/v1/auth/login", FakeReply::json(401, {{"error", "invalid_credentials"}}));
    struct Case {
        cli::LoginArgs args;
        std::string message;
    };
    const std::string base = service_.api_base();
    const std::vector<Case> cases = {
        {{base, cli::LoginMethod::Password, std::nullopt, std::string("12345678")}, "missing email"},
        {{base, std::nullopt, std::string("a@b.c"), std::nullopt}, "missing password"},
        {{base, std::nullopt, std::string("a@b.c"), std::string("short")}, "password must be at least 8 characters"},
        {{base, std::nullopt, std::string("nobody"), std::string("12345678")}, "email must contain @"},
        {{base, std::nullopt, std::string("a@b.c"), std::string("12345678")}, "api_error 401: invalid_credentials"},
        // The device flow: chosen outright, or when the address is blank.
        {{base, cli::LoginMethod::Device, std::string("a@b.c"), std::nullopt}, "api_error 404: not_found"},
        {{base, std::nullopt, std::string("   "), std::nullopt}, "api_error 404: not_found"},
        {{std::string("ftp://x"), std::nullopt, std::nullopt, std::nullopt},
         "invalid_api_base: api base must use http or https"},
    };
    for (const auto& c : cases) {
        auto result = login(c.args);
        ASSERT_FALSE(result) << c.message;
        EXPECT_EQ(result.error().message(), c.message);
    }
    // Five cases take the password flow, but four of them fail on a missing or malformed value;
    // only the one with a valid address and password reaches the service. The two starts below
    // belong to the two device cases, as the ftp base is refused before anything is sent.
    EXPECT_EQ(service_.requests_to("/api/v1/auth/login").size(), 1u) << "checks come before any request";
    EXPECT_EQ(service_.requests_to("/api/v1/auth/device/start").size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(auth()));
}

// A 200 status is not enough: a blank token counts as missing, and the reply is checked before the
// store is touched.
TEST_F(PasswordLogin, AReplyWithoutATokenSavesNothing) {
    service_.reply("POST", "/api/v1/auth/login", FakeReply::json(200, {{"access_token", " "}}));
    auto result = login({service_.api_base(), std::nullopt, std::string("a@b.c"), std::string("12345678")});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "missing access_token in response");
    EXPECT_FALSE(std::filesystem::exists(auth()));
}

}  // namespace
}  // namespace corvane::auth::login
