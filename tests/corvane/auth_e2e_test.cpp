// `corvane auth` end to end against the fake service: sign-in by password
// (given and typed at a terminal) and by device code, the account report in
// text and JSON, token renewal and logout, with exact output.
#include <gtest/gtest.h>

#include "corvane/base64.hpp"
#include "corvane/json_record.hpp"
#include "corvane_process.hpp"
#include "fake_service.hpp"
#include "temp_dir.hpp"

namespace corvane_e2e {
namespace {

using corvane_test::FakeReply;
using corvane_test::FakeService;
using corvane_test::file_mode;
using corvane_test::read_file;
using corvane_test::write_file;

// Runs the `auth` commands against a service with scripted replies and compares what they print,
// what they send and what auth.json holds afterwards. Each test starts with a store and a service
// of its own, and either signs in through the command or plants a record with sign_in_as and goes
// on from there. A reply has to be registered before the command that needs it runs. The tokens
// built by jwt matter only for their exp claim: a far-off time lets the client use the token as it
// stands, while 1, one second after the epoch, makes it renew first.
std::string jwt(std::int64_t exp) {
    return "eyJhbGciOiJIUzI1NiJ9." +
           corvane::base64::encode(nlohmann::json{{"exp", exp}}.dump(), corvane::base64::Alphabet::UrlSafe,
                                   corvane::base64::Padding::Without) +
           ".c2ln";
}

class AuthCommands : public ::testing::Test {
protected:
    std::filesystem::path auth() const { return home_.store() / "auth.json"; }
    // Ends in a bare line feed, so it fits output read through a pipe. The terminal test spells
    // the same line out with "\r\n" instead.
    std::string saved_line() const { return "Saved token: " + auth().string() + "\n"; }
    // Plants a record without running login, so the service's request count stays at zero until
    // the command under test adds to it. The record carries this service's address, which is why
    // later commands need no --api-base. ordered_json keeps the keys as written here; plain json
    // would sort them.
    void sign_in_as(const std::string& access, const std::string& refresh = "refresh-1") {
        write_file(auth(), nlohmann::ordered_json{{"schema_version", "1.1"},
                                                  {"api_base", service_.api_base()},
                                                  {"access_token", access},
                                                  {"refresh_token", refresh},
                                                  {"user", {{"id", "u-1"}, {"email", "ann@example.com"}}}}
                               .dump(2));
    }

    // GoogleTest builds a new fixture for each test, so neither records nor request counts carry
    // over from one test to the next.
    CorvaneHome home_;
    FakeService service_;
};

TEST_F(AuthCommands, PasswordLoginWritesAPrivateRecord) {
    // The token and the id arrive padded with spaces, and the record expected below holds them
    // trimmed. The command line is padded too: the slash after the address and the spaces around
    // the email and password are gone from the saved api_base and from the request body.
    service_.reply("POST", "/api/v1/auth/login",
                   FakeReply::json(200, {{"access_token", " acc-1 "},
                                         {"refresh_token", "ref-1"},
                                         {"user", {{"id", " u-1 "}, {"email", "ann@example.com"}}}}));
    auto run = home_.run({"auth", "login", "--api-base", service_.api_base() + "/", "--email", "  ann@example.com ",
                          "--password", " secret-pass "});
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, saved_line());
    EXPECT_EQ(run.status, 0);
    // The file is compared as text, not parsed, so key order, the indent of two and the final line
    // break are all part of what is checked.
    EXPECT_EQ(read_file(auth()),
              "{\n"
              "  \"schema_version\": \"1.1\",\n"
              "  \"api_base\": \"" + service_.api_base() + "\",\n"
              "  \"access_token\": \"acc-1\",\n"
              "  \"refresh_token\": \"ref-1\",\n"
              "  \"user\": {\n"
              "    \"id\": \"u-1\",\n"
              "    \"email\": \"ann@example.com\"\n"
              "  }\n"
              "}\n");
    // The record holds live tokens, so only its owner may read the file or enter its directory.
    EXPECT_EQ(file_mode(auth()), 0600u);
    EXPECT_EQ(file_mode(home_.store()), 0700u);

    auto request = service_.requests().at(0);
    EXPECT_EQ(request.body, R"({"email":"ann@example.com","password":"secret-pass"})");
    EXPECT_EQ(request.header("user-agent"), "corvane-cli/0.2");
    EXPECT_FALSE(request.header("authorization"));
}

TEST_F(AuthCommands, PasswordTypedAtTheTerminalIsHiddenAndKeptAsTyped) {
    // An answer with nothing but an access token is enough to sign in; the refresh token and the
    // user may be absent.
    service_.reply("POST", "/api/v1/auth/login", FakeReply::json(200, {{"access_token", "acc"}}));
    auto run = home_.run_on_terminal({"auth", "login", "--api-base", service_.api_base(), "--method", "password"},
                                     {{"Email: ", " ann@example.com \n"}, {"Password: ", "  spaced pass \n"}});
    EXPECT_EQ(run.err, "");
    // The address echoes; the password does not, only its line break.
    EXPECT_EQ(run.out, "Email:  ann@example.com \r\nPassword: \r\nSaved token: " + auth().string() + "\r\n");
    EXPECT_EQ(run.status, 0);
    // The email is trimmed, but a typed password keeps its two leading spaces and one trailing
    // space. A password given by --password is trimmed, as the test above shows with " secret-pass
    // ".
    EXPECT_EQ(service_.requests().at(0).body, R"({"email":"ann@example.com","password":"  spaced pass "})");
}

TEST_F(AuthCommands, DeviceLoginShowsTheCodeAndPolls) {
    // The interval of 0 keeps the test from waiting between polls.
    service_.reply("POST", "/api/v1/auth/device/start",
                   FakeReply::json(200, {{"device_code", "dev-1"},
                                         {"user_code", "WXYZ-1234"},
                                         {"verification_uri", "https://corvane.chat/device"},
                                         {"verification_uri_complete", "https://corvane.chat/device?code=WXYZ-1234"},
                                         {"expires_in", 60},
                                         {"interval", 0}}));
    // The replies are used in order. The first poll gets a 400 with authorization_pending, which
    // means ask again and does not end the login; the second brings the token. The two polls leave
    // a single dot in the output, with no line break before the "Saved token" line.
    service_.reply("POST", "/api/v1/auth/device/poll",
                   std::vector<FakeReply>{FakeReply::json(400, {{"error", "authorization_pending"}}),
                                          FakeReply::json(200, {{"access_token", "acc-2"}})});
    auto run = home_.run({"auth", "login", "--api-base", service_.api_base(), "--method", "device", "--email", "x@y"});
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out,
              "Authorize this device:\n"
              "  URL:  https://corvane.chat/device\n"
              "  URL2: https://corvane.chat/device?code=WXYZ-1234\n"
              "  Code: WXYZ-1234\n"
              "Waiting for authorization... (Ctrl+C to cancel)\n"
              "." + saved_line());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(service_.requests_to("/api/v1/auth/device/poll").size(), 2u);
    EXPECT_TRUE(service_.requests_to("/api/v1/auth/login").empty()) << "--method device wins over --email";
}

TEST_F(AuthCommands, FailedSignInsLeaveNoRecord) {
    service_.reply("POST", "/api/v1/auth/login", FakeReply::json(401, {{"error", "invalid_credentials"}}));
    service_.reply("POST", "/api/v1/auth/device/start", FakeReply::text(502, "<h1>Bad gateway</h1>", "text/html"));
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    // --email alone is enough to choose the password method, while no option at all leads to the
    // device start and so to its 502. "short" has 5 characters, under the minimum of 8, and is
    // turned down with that message and not with the service's 401. A JSON error body is reduced
    // to its error field; the HTML one is shown as it came.
    const std::vector<Case> cases = {
        {{"--email", "ann@example.com", "--password", "secret-pass"}, "Error: api_error 401: invalid_credentials\n"},
        {{"--method", "password"}, "Error: missing email\n"},
        {{"--email", "ann@example.com"}, "Error: missing password\n"},
        {{"--email", "ann@example.com", "--password", "short"}, "Error: password must be at least 8 characters\n"},
        {{}, "Error: api_error 502: <h1>Bad gateway</h1>\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"auth", "login", "--api-base", service_.api_base()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto run = home_.run(args);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.status, 1);
    }
    // The cases share one home, so this single check after the loop covers all of them.
    EXPECT_FALSE(std::filesystem::exists(auth()));

    auto bad_base = home_.run({"auth", "login", "--api-base", "ftp://example.com"});
    EXPECT_EQ(bad_base.err, "Error: invalid_api_base: api base must use http or https\n");

    // An answer that is not JSON shows the decoder's account, position included.
    FakeService garbled;
    // A second service is used because the fixture's own already answers this login with a 401.
    // Here the status is 200 but the body stops after the colon.
    garbled.reply("POST", "/api/v1/auth/login", FakeReply::text(200, "{\"access_token\":", "application/json"));
    auto undecodable = home_.run({"auth", "login", "--api-base", garbled.api_base(), "--email", "a@b.c", "--password",
                                  "12345678"});
    // The decoder's own wording and position count (they differ between its
    // releases), taken from the same decoder.
    const std::string decode_error = corvane::parse_json("{\"access_token\":").error().message();
    // The body is 16 characters long, so a decoder that reports column 16 and one that reports 17
    // both match this prefix.
    EXPECT_TRUE(decode_error.starts_with("parse error at line 1, column 1")) << decode_error;
    // The same message stands twice, as the error and as its cause. A lone cause has no number,
    // unlike the transport error below, whose causes count from 0.
    EXPECT_EQ(undecodable.err, "Error: decode_failed: " + decode_error + "\n\nCaused by:\n    " + decode_error + "\n");
    EXPECT_EQ(undecodable.status, 1);

    // A transport failure shows the HTTP layer's error and its cause.
    std::string gone;
    {
        // The service lives only to the end of this block. Its address outlives it in `gone`, and
        // nothing answers there any more.
        FakeService closed;
        gone = closed.api_base();
    }
    auto refused = home_.run({"auth", "login", "--api-base", gone, "--email", "a@b.c", "--password", "12345678"});
    EXPECT_TRUE(refused.err.starts_with("Error: request_failed: Couldn't connect to server\n\nCaused by:\n    0: "))
        << refused.err;
    EXPECT_EQ(refused.status, 1);
}

TEST_F(AuthCommands, NotSignedIn) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // Being signed out is a result and not a failure, so each command ends with status 0 and an
    // empty error stream. The JSON form keeps its account keys and sets them to null; token_valid
    // appears only for `status`.
    const std::vector<Case> cases = {
        {{"auth", "whoami"}, "Not logged in. Run: corvane auth login\n"},
        {{"auth", "status"}, "Not logged in. Run: corvane auth login\nToken check: FAIL\n"},
        {{"auth", "whoami", "--json"},
         "{\n  \"apiVersion\": \"corvane.chat/whoami-v0.2\",\n  \"logged_in\": false,\n  \"api_base\": null,\n"
         "  \"email\": null,\n  \"user_id\": null\n}\n"},
        {{"auth", "status", "--json"},
         "{\n  \"apiVersion\": \"corvane.chat/whoami-v0.2\",\n  \"logged_in\": false,\n  \"api_base\": null,\n"
         "  \"email\": null,\n  \"user_id\": null,\n  \"token_valid\": false\n}\n"},
        {{"auth", "logout"}, "Logged out (local token cleared).\n"},
    };
    for (const auto& c : cases) {
        auto run = home_.run(c.args);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.status, 0);
    }
    EXPECT_EQ(service_.request_count(), 0u);
}

TEST_F(AuthCommands, WhoamiAndStatusReportTheAccount) {
    const std::string token = jwt(4'000'000'000LL);
    sign_in_as(token);
    // The service names another account than the saved one, so the output tells where it came
    // from: `whoami` prints ann (u-1) from the record, `status` prints bo (u-2) from this reply.
    service_.reply("GET", "/api/v1/users/me", FakeReply::json(200, {{"user", {{"id", "u-2"}, {"email", "bo@example.com"}}}}));

    auto whoami = home_.run({"auth", "whoami"});
    EXPECT_EQ(whoami.out, "Logged in as ann@example.com (u-1)\n");
    EXPECT_EQ(whoami.status, 0);
    EXPECT_EQ(service_.request_count(), 0u) << "whoami asks nobody while the token is fresh";

    auto status = home_.run({"auth", "status"});
    EXPECT_EQ(status.out, "Logged in as bo@example.com (u-2)\nToken check: OK\n");
    EXPECT_EQ(status.err, "");
    auto me = service_.requests_to("/api/v1/users/me").at(0);
    EXPECT_EQ(me.header("authorization"), "Bearer " + token);

    auto json = home_.run({"auth", "status", "--json"});
    EXPECT_EQ(json.out, "{\n  \"apiVersion\": \"corvane.chat/whoami-v0.2\",\n  \"logged_in\": true,\n"
                        "  \"api_base\": \"" + service_.api_base() + "\",\n  \"email\": \"bo@example.com\",\n"
                        "  \"user_id\": \"u-2\",\n  \"token_valid\": true\n}\n");
}

TEST_F(AuthCommands, AFailedTokenCheckIsReportedNotRaised) {
    sign_in_as(jwt(4'000'000'000LL));
    service_.reply("GET", "/api/v1/users/me", FakeReply::json(401, {{"error", "invalid_token"}}));
    auto status = home_.run({"auth", "status"});
    // With no account from the service, the saved one is shown. The reason goes to standard error
    // in text mode and into check_error in JSON, and the status stays 0 in both.
    EXPECT_EQ(status.out, "Logged in as ann@example.com (u-1)\nToken check: FAIL\n");
    EXPECT_EQ(status.err, "Reason: api_error 401: invalid_token\n");
    EXPECT_EQ(status.status, 0);

    auto json = home_.run({"auth", "status", "--json"});
    EXPECT_NE(json.out.find("  \"token_valid\": false,\n  \"check_error\": \"api_error 401: invalid_token\"\n}\n"),
              std::string::npos)
        << json.out;
    EXPECT_EQ(json.status, 0);
}

TEST_F(AuthCommands, ExpiringTokensAreRenewedFirst) {
    // An exp of 1 is long past, so the renewal comes before the account request. The refresh token
    // is planted with spaces around it, and is both sent and saved again without them.
    sign_in_as(jwt(1), "  refresh-1 ");
    // The answer brings no new refresh token, so the old one has to survive in the saved record.
    service_.reply("POST", "/api/v1/auth/refresh-cli", FakeReply::json(200, {{"access_token", "renewed"}}));
    // An empty object still proves the token good; lacking a user, the report falls back to the
    // saved account.
    service_.reply("GET", "/api/v1/users/me", FakeReply::json(200, nlohmann::json::object()));

    auto status = home_.run({"auth", "status"});
    EXPECT_EQ(status.out, "Logged in as ann@example.com (u-1)\nToken check: OK\n");
    EXPECT_EQ(service_.requests_to("/api/v1/auth/refresh-cli").at(0).body, R"({"refresh_token":"refresh-1"})");
    EXPECT_EQ(service_.requests_to("/api/v1/users/me").at(0).header("authorization"), "Bearer renewed");
    auto saved = nlohmann::json::parse(read_file(auth()));
    EXPECT_EQ(saved["access_token"], "renewed");
    EXPECT_EQ(saved["refresh_token"], "refresh-1");
    EXPECT_EQ(file_mode(auth()), 0600u);
}

TEST_F(AuthCommands, LogoutForgetsTheTokensLocally) {
    sign_in_as(jwt(4'000'000'000LL));
    auto run = home_.run({"auth", "logout"});
    EXPECT_EQ(run.out, "Logged out (local token cleared).\n");
    EXPECT_EQ(run.status, 0);
    // The whole file goes, not just the tokens in it, so the `whoami` below answers as if nobody
    // had ever signed in.
    EXPECT_FALSE(std::filesystem::exists(auth()));
    EXPECT_EQ(service_.request_count(), 0u) << "the service is not told";
    EXPECT_EQ(home_.run({"auth", "whoami"}).out, "Not logged in. Run: corvane auth login\n");
}

}  // namespace
}  // namespace corvane_e2e
