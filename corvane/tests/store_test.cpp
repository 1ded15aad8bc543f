/*
 * Covers where the sign-in record is stored, how it is written, read and cleared, and when and how
 * its access token is renewed. StoreDir cases change environment variables and look at the
 * directory chosen. AuthFile points that choice into a temporary directory and works on a real
 * auth.json there. Renewal builds on AuthFile and adds a fake HTTP service: a case saves a record,
 * sets up a reply, loads the record and then checks the result, the file and the requests
 * received.
 */
#include "corvane/auth/store.hpp"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "corvane/base64.hpp"
#include "fake_service.hpp"
#include "run_task.hpp"
#include "temp_dir.hpp"
#include "scoped_env.hpp"

namespace corvane::store {
namespace {

using corvane_test::FakeReply;
using corvane_test::FakeService;
using corvane_test::read_file;
using corvane_test::run_task;
using corvane_test::TempDir;
using corvane_test::write_file;

// Each case runs in a process of its own (ctest runs every test alone), so
// changing the environment here touches no other test.
class StoreDir : public ::testing::Test {
protected:
    corvane_test::ScopedEnv env_;

    // Puts all three variables into a known state, so that the settings of whoever runs the tests
    // cannot change the result.
    void SetUp() override {
        env_.unset("CORVANE_HOME");
        env_.unset("CORVANE_STORE_DIR");
        env_.set("HOME", "/home/tester");
    }
};

TEST_F(StoreDir, DefaultsToDotCorvaneInHome) { EXPECT_EQ(global_store_dir().value(), "/home/tester/.corvane"); }

// CORVANE_HOME wins over CORVANE_STORE_DIR, and the blanks and line break around its value are
// removed.
TEST_F(StoreDir, CorvaneHomeFirstTrimmed) {
    env_.set("CORVANE_HOME", "  /data/corvane \n");
    env_.set("CORVANE_STORE_DIR", "/other");
    EXPECT_EQ(global_store_dir().value(), "/data/corvane");
}

// A relative path is returned as it is and not resolved against the working directory.
TEST_F(StoreDir, StoreDirWhenHomeIsUnset) {
    env_.set("CORVANE_STORE_DIR", "relative/store");
    EXPECT_EQ(global_store_dir().value(), "relative/store");
}

// A blank CORVANE_HOME ends the search and gives the default; CORVANE_STORE_DIR is not consulted.
// This differs from the next case, where an unreadable value is passed over.
TEST_F(StoreDir, BlankFirstVariableMeansTheDefault) {
    env_.set("CORVANE_HOME", "   ");
    env_.set("CORVANE_STORE_DIR", "/other");
    EXPECT_EQ(global_store_dir().value(), "/home/tester/.corvane");
}

TEST_F(StoreDir, NonUnicodeValueIsSkipped) {
    // The byte 0xff cannot occur in UTF-8, so this value counts as unset and the second variable
    // gets its turn.
    env_.set("CORVANE_HOME", "/bad\xff");
    env_.set("CORVANE_STORE_DIR", "/other");
    EXPECT_EQ(global_store_dir().value(), "/other");
}

TEST_F(StoreDir, EmptyHomeFallsBackToTheUserDatabase) {
    env_.set("HOME", "");
    // The expected path comes from the user database entry of the running user, so the case holds
    // under whatever account runs it.
    passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(global_store_dir().value(), std::filesystem::path(entry->pw_dir) / ".corvane");
}

// Builds a token of three parts separated by dots. The first and last are the same each time,
// since it is the payload in the middle that these cases vary.
std::string jwt(const nlohmann::json& claims) {
    return "eyJhbGciOiJIUzI1NiJ9." +
           base64::encode(claims.dump(), base64::Alphabet::UrlSafe, base64::Padding::Without) + ".c2ln";
}

// A token is due when exp <= now + margin, with a negative margin taken as 0. At a margin of 60,
// now + 60 is due and now + 61 is not. A token whose expiry cannot be read counts as not due.
TEST(TokenNeedsRefresh, ReadsOnlyTheExpiry) {
    const std::int64_t now = 1'700'000'000;
    struct Case {
        std::string token;
        std::int64_t margin;
        bool due;
        const char* why;
    };
    // With a margin of INT64_MAX the sum now + margin would overflow; it stops at the largest
    // value instead, so the token is due. The padded row has just two parts, which shows that a
    // third one is not required.
    const std::vector<Case> cases = {
        {jwt({{"exp", now + 60}}), 60, true, "equality counts"},
        {jwt({{"exp", now + 61}}), 60, false, "one second beyond the margin"},
        {jwt({{"exp", now - 10}}), 0, true, "expired"},
        {jwt({{"exp", now + 10}}), -100, false, "a negative margin counts as zero"},
        {jwt({{"exp", std::to_string(now)}}), 0, true, "a decimal string"},
        {jwt({{"exp", "+" + std::to_string(now)}}), 0, true, "a decimal string with a sign"},
        {jwt({{"exp", " 1"}}), 0, false, "a string with blanks"},
        {jwt({{"exp", 1.5}}), 0, false, "a fraction"},
        {jwt({{"exp", nullptr}}), 0, false, "null"},
        {jwt({{"sub", "x"}}), 0, false, "no exp"},
        {jwt({{"exp", 1}}), INT64_MAX, true, "the sum saturates"},
        {"a." + base64::encode(R"({"exp":12})", base64::Alphabet::UrlSafe, base64::Padding::With), 0, true,
         "padded base64url"},
        {"no-dots-here", 0, false, "no payload section"},
        {"a.!!!.c", 0, false, "not base64url"},
        {"a." + base64::encode("[1]", base64::Alphabet::UrlSafe, base64::Padding::Without) + ".c", 0, false,
         "not an object"},
    };
    for (const auto& c : cases) EXPECT_EQ(token_needs_refresh_at(c.token, c.margin, now), c.due) << c.why;
}

// Sends the store into a temporary directory, so that saving and clearing cannot touch the real
// sign-in of the user running the tests.
class AuthFile : public ::testing::Test {
protected:
    corvane_test::ScopedEnv env_;

    void SetUp() override {
        env_.unset("CORVANE_STORE_DIR");
        env_.set("CORVANE_HOME", store().c_str());
    }
    // SetUp does not create this directory. save_auth has to do so itself, while cases that place
    // a link or directory in it create it first.
    std::filesystem::path store() const { return dir_ / "store"; }
    std::filesystem::path auth() const { return store() / "auth.json"; }

    TempDir dir_;
};

// The user has an id but no email, so the written file has to show a null for the missing one.
AuthDoc sample_doc() {
    return AuthDoc{"1.1", "https://api.example.com/api/v1", "access", std::string("refresh"),
                   StoredUser{std::string("u-1"), std::nullopt}};
}

TEST_F(AuthFile, WritesThePrivateFileWhole) {
    auto written = save_auth(sample_doc());
    ASSERT_TRUE(written) << written.error().report();
    EXPECT_EQ(*written, auth());
    // The whole text is compared, which fixes the key order, the indent of two spaces, the
    // explicit null and the final line break.
    EXPECT_EQ(read_file(auth()),
              "{\n"
              "  \"schema_version\": \"1.1\",\n"
              "  \"api_base\": \"https://api.example.com/api/v1\",\n"
              "  \"access_token\": \"access\",\n"
              "  \"refresh_token\": \"refresh\",\n"
              "  \"user\": {\n"
              "    \"id\": \"u-1\",\n"
              "    \"email\": null\n"
              "  }\n"
              "}\n");
    EXPECT_EQ(corvane_test::file_mode(auth()), 0600u);
    EXPECT_EQ(corvane_test::file_mode(store()), 0700u) << "the store directory is private too";
    for (const auto& entry : std::filesystem::directory_iterator(store())) {
        EXPECT_EQ(entry.path().filename(), "auth.json") << "a temporary file was left behind";
    }

    // This record is shorter than the one already on disk, so nothing of the old text may remain
    // after it. Absent values are written as null and not left out.
    AuthDoc bare{"1.1", "b", "t", std::nullopt, std::nullopt};
    ASSERT_TRUE(save_auth(bare));
    EXPECT_EQ(read_file(auth()),
              "{\n  \"schema_version\": \"1.1\",\n  \"api_base\": \"b\",\n  \"access_token\": \"t\",\n"
              "  \"refresh_token\": null,\n  \"user\": null\n}\n");
}

TEST_F(AuthFile, WriteRefusals) {
    AuthDoc doc = sample_doc();
    // Blanks alone count as missing, just like the empty token below.
    doc.api_base = "  ";
    EXPECT_EQ(save_auth(doc).error().message(), "api_base is required");
    doc = sample_doc();
    doc.access_token = "";
    EXPECT_EQ(save_auth(doc).error().message(), "access_token is required");

    // The link leads to a file with known content. Reading that file at the end shows that the
    // refusal came before anything was written through the link.
    write_file(dir_ / "elsewhere.json", "kept");
    std::filesystem::create_directories(store());
    std::filesystem::create_symlink(dir_ / "elsewhere.json", auth());
    auto refused = save_auth(sample_doc());
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "refusing to write to symlinked auth file: " + auth().string());
    EXPECT_EQ(read_file(dir_ / "elsewhere.json"), "kept");
}

// An unusable record is not an error: the load succeeds and holds no document, which reads as
// signed out. That is why the loop checks the outer result and the optional inside it separately.
TEST_F(AuthFile, ReadsOnlyCompleteRecords) {
    struct Case {
        std::string text;
        bool signed_in;
        const char* why;
    };
    // The closing brace is left off on purpose, so that each row can append further keys before
    // ending the object.
    const std::string good = R"({"schema_version":"1.1","api_base":"b","access_token":"t")";
    const std::vector<Case> cases = {
        {good + "}", true, "the three required keys"},
        {good + R"(,"refresh_token":null,"user":null})", true, "nulls are absent values"},
        {good + R"(,"later":{"x":1}})", true, "unknown keys are ignored"},
        {R"({"schema_version":2,"api_base":"b","access_token":"t"})", false, "a version that is a number"},
        {R"({"schema_version":"1","api_base":"b","access_token":"  "})", false, "a blank access token"},
        {R"({"schema_version":"1","api_base":" ","access_token":"t"})", false, "a blank API base"},
        {R"({"schema_version":"1","api_base":"b"})", false, "no access token"},
        {good + R"(,"access_token":"u"})", false, "a repeated key"},
        {good + R"(,"user":{"id":5}})", false, "a user id that is a number"},
        {"not json", false, "not JSON"},
        {"[]", false, "not an object"},
    };
    for (const auto& c : cases) {
        write_file(auth(), c.text);
        auto loaded = load_auth_from_path(auth());
        ASSERT_TRUE(loaded) << c.why;
        EXPECT_EQ(loaded->has_value(), c.signed_in) << c.why;
    }

    write_file(auth(), good + R"(,"user":{"email":" a@b.c "}})");
    auto loaded = load_auth_from_path(auth()).value().value();
    EXPECT_EQ(loaded.user->email, " a@b.c ") << "values are kept as read";

    // Unlike the rows above, this makes the load itself fail, so the caller gets an error and not
    // a signed-out state.
    write_file(auth(), "{\"x\":\"\xff\"}");
    EXPECT_FALSE(load_auth_from_path(auth())) << "invalid UTF-8 is an error";
}

TEST_F(AuthFile, LinksAndDirectoriesAreNotSignIns) {
    // The target is a complete record that would count as a sign-in if read directly, so it is the
    // link that makes the difference.
    write_file(dir_ / "real.json", R"({"schema_version":"1.1","api_base":"b","access_token":"t"})");
    std::filesystem::create_directories(store());
    std::filesystem::create_symlink(dir_ / "real.json", auth());
    // value() unwraps the outer result, so the check is on the optional: the load worked but found
    // no sign-in.
    EXPECT_FALSE(load_auth_from_path(auth()).value());
    EXPECT_TRUE(clear_auth());
    EXPECT_TRUE(std::filesystem::is_symlink(auth())) << "logout leaves a link alone";

    // The link has to go first, because the directory takes the same name.
    std::filesystem::remove(auth());
    std::filesystem::create_directory(auth());
    EXPECT_FALSE(load_auth_from_path(auth()).value());
    EXPECT_TRUE(clear_auth());
    EXPECT_TRUE(std::filesystem::is_directory(auth()));
}

TEST_F(AuthFile, ClearRemovesTheFileAndToleratesItsAbsence) {
    // At this point not even the store directory exists, and clearing still reports success.
    EXPECT_TRUE(clear_auth());
    ASSERT_TRUE(save_auth(sample_doc()));
    EXPECT_TRUE(clear_auth());
    EXPECT_FALSE(std::filesystem::exists(auth()));
}

class Renewal : public AuthFile {
protected:
    // The version "1.0" differs from the one in sample_doc(), so a case can tell whether it is
    // preserved. The blanks around the default refresh token show whether it is trimmed before it
    // is sent.
    void write_record(const std::string& api_base, const std::string& access,
                      std::optional<std::string> refresh = std::string("  old-refresh ")) {
        AuthDoc doc{"1.0", api_base, access, std::move(refresh), StoredUser{std::string("u"), std::string("e@x")}};
        ASSERT_TRUE(save_auth(doc));
    }
    // Loads with a margin of 60 seconds. A signed-out store and a failed load both give nullopt,
    // but the failed load also marks the test as failed.
    std::optional<AuthDoc> load_refreshed(std::optional<std::string> override_base = std::nullopt) {
        auto loaded = run_task(load_auth_refreshed(std::move(override_base), 60));
        EXPECT_TRUE(loaded) << (loaded ? "" : loaded.error().report());
        return loaded ? *loaded : std::nullopt;
    }
    // One second after the epoch has long passed, while the expiry in fresh() lies in the year
    // 2096. The distance matters because no clock value is passed to the load.
    static std::string expiring() { return jwt({{"exp", 1}}); }
    static std::string fresh() { return jwt({{"exp", 4'000'000'000LL}}); }

    FakeService service_;
};

TEST_F(Renewal, RenewsAnExpiringTokenAndRewritesTheFile) {
    write_record(service_.api_base() + "///", expiring());
    service_.reply("POST", "/api/v1/auth/refresh-cli",
                   FakeReply::json(200, {{"access_token", " new-access "}, {"refresh_token", "new-refresh"},
                                         {"token_type", "bearer"}}));
    auto doc = load_refreshed();
    ASSERT_TRUE(doc);
    // The reply held " new-access ", so tokens from the service are trimmed as well.
    EXPECT_EQ(doc->access_token, "new-access");
    EXPECT_EQ(doc->refresh_token, "new-refresh");
    EXPECT_EQ(doc->api_base, service_.api_base()) << "every trailing slash goes";
    EXPECT_EQ(doc->schema_version, "1.0") << "the version read is written back";
    EXPECT_EQ(doc->user->email, "e@x");
    // Reads the file again, since the returned document alone would not show that the new token
    // was stored.
    EXPECT_EQ(load_auth_from_path(auth()).value()->access_token, "new-access");

    // at(0) throws if no request arrived, which fails the test instead of reading past the end.
    auto request = service_.requests_to("/api/v1/auth/refresh-cli").at(0);
    EXPECT_EQ(request.body, R"({"refresh_token":"old-refresh"})");
    EXPECT_FALSE(request.header("authorization")) << "the renewal carries its secret in the body only";
}

TEST_F(Renewal, KeepsTheSentRefreshTokenWhenNoneComesBack) {
    write_record(service_.api_base(), expiring());
    service_.reply("POST", "/api/v1/auth/refresh-cli", FakeReply::json(200, {{"access_token", "new"}}));
    // The token kept is the trimmed form that was sent, not the text with blanks that was stored.
    EXPECT_EQ(load_refreshed()->refresh_token, "old-refresh");
}

TEST_F(Renewal, GoesToTheOverrideWhenGiven) {
    // Names under .invalid are reserved and do not resolve, so a renewed token shows that the
    // request went to the override. The override is trimmed, loses its trailing slash and replaces
    // the stored base in the result.
    write_record("https://unused.invalid/api/v1", expiring());
    service_.reply("POST", "/api/v1/auth/refresh-cli", FakeReply::json(200, {{"access_token", "new"}}));
    auto doc = load_refreshed("  " + service_.api_base() + "/ ");
    EXPECT_EQ(doc->access_token, "new");
    EXPECT_EQ(doc->api_base, service_.api_base());
}

// A failed renewal is not a failed load: the caller gets the old record with its expiring token,
// and the file stays the same byte for byte.
TEST_F(Renewal, FailuresLeaveTheRecordAsItWas) {
    const std::vector<std::pair<FakeReply, const char*>> replies = {
        {FakeReply::json(401, {{"error", "invalid_refresh_token"}}), "an error status"},
        {FakeReply::json(200, {{"access_token", "   "}}), "a blank access token"},
        {FakeReply::json(200, {{"refresh_token", "r"}}), "no access token"},
        {FakeReply::text(200, "{oops"), "malformed JSON"},
        {FakeReply::text(200, R"({"access_token":"a","access_token":"b"})"), "a repeated key"},
    };
    for (const auto& [reply, why] : replies) {
        // Each reply gets a service of its own, so the count of 1 below belongs to this round
        // alone and shows that nothing was sent a second time.
        FakeService service;
        write_record(service.api_base(), expiring());
        std::string before = read_file(auth());
        service.reply("POST", "/api/v1/auth/refresh-cli", reply);
        auto doc = load_refreshed();
        ASSERT_TRUE(doc) << why;
        EXPECT_EQ(doc->access_token, expiring()) << why;
        EXPECT_EQ(read_file(auth()), before) << why;
        EXPECT_EQ(service.request_count(), 1u) << why;
    }
}

// None of these three records may cause a request: the first token is not due, and the other two
// have no refresh token or a blank one. The single count after them covers all three.
TEST_F(Renewal, OnlyWhenDueAndRenewable) {
    write_record(service_.api_base(), fresh());
    EXPECT_EQ(load_refreshed()->access_token, fresh());
    write_record(service_.api_base(), expiring(), std::nullopt);
    EXPECT_EQ(load_refreshed()->access_token, expiring());
    write_record(service_.api_base(), expiring(), std::string("   "));
    EXPECT_EQ(load_refreshed()->access_token, expiring());
    EXPECT_EQ(service_.request_count(), 0u);

    // Without a file there is nothing to renew, and the load still succeeds with no document.
    std::filesystem::remove(auth());
    EXPECT_FALSE(load_refreshed());
}

}  // namespace
}  // namespace corvane::store
