// `corvane chat pair` end to end against the fake service: registration,
// the pairing file, the printed URL and its fragment, delivery of the
// sealed payload to the browser's key, and reuse after a spent ticket.
#include <chrono>

#include <gtest/gtest.h>
#include <re2/re2.h>

#include "browser_peer.hpp"
#include "corvane/inbox/approval_pin.hpp"
#include "corvane/inbox/pairing.hpp"
#include "corvane/inbox/time_labels.hpp"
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

// These paths serve both to script the fake service's replies and to pick out the requests it
// received.
constexpr const char* kRegister = "/api/v1/inbox/devices/register";
constexpr const char* kComplete = "/api/v1/inbox/pairing-tickets/complete";

// The parts of the success text that differ from run to run. The fixed text around them is checked
// by printed(), which returns empty strings and a null payload when the output does not match.
struct PrintedPairing {
    std::string url;
    std::string pin;
    std::string expires_at;
    nlohmann::json payload;  // the URL fragment decoded
};

class ChatPair : public ::testing::Test {
protected:
    // The directory must exist before pair() runs, because the command is started inside it.
    void SetUp() override { std::filesystem::create_directories(workspace_); }

    std::filesystem::path chat_json() const { return home_.store() / "chat.json"; }

    // Runs the command from the workspace directory. The API base gets two trailing slashes and
    // the chat origin one, so the tests that compare the saved api_base or the printed URL also
    // check that these are trimmed. Extra arguments go last.
    RunResult pair(std::vector<std::string> extra) const {
        std::vector<std::string> args{"chat", "pair", "--api-base", service_.api_base() + "//", "--chat-origin",
                                      "https://chat.example/"};
        args.insert(args.end(), extra.begin(), extra.end());
        return home_.run(args, {}, Stdout::Pipe, workspace_);
    }

    // Checks the success text line by line and returns its variable parts.
    PrintedPairing printed(const RunResult& run, bool with_ticket) const {
        // The pattern covers the whole of stdout, so an added or missing line fails the match. The
        // config path is quoted because a dot in it would otherwise match any character. With a
        // ticket one more paragraph is expected.
        std::string pattern =
            "Paired local Corvane Chat\\.\nConfig: " + RE2::QuoteMeta(chat_json().string()) +
            "\n\nOpen this URL on the phone/browser that will queue jobs:\n(https://chat\\.example/#pair=([A-Za-z0-9_-]+))\n" +
            (with_ticket ? "\nOr press Refresh connection on the page that created the pairing ticket\\.\n" : "") +
            "\nBrowser approval PIN: ([0-9]{6})\n"
            "Enter this PIN in Corvane Chat: Setup -> Step 2 Arm browser -> PIN\\. It expires at ([^ ]+Z)\\.\n\n"
            "The URL fragment contains the enqueue token, encryption key, and PIN verifier\\. The poll token stays "
            "only on this machine\\.\n";
        std::string url, fragment, pin, expiry;
        // Groups are numbered by their opening bracket, so the URL comes first and the fragment
        // nested in it second, then the PIN and the expiry.
        const bool matched = RE2::FullMatch(run.out, pattern, &url, &fragment, &pin, &expiry);
        EXPECT_TRUE(matched) << run.out;
        // Without a match the fragment is empty, and parsing an empty string as JSON would throw
        // and hide the failure reported above.
        if (!matched) return {};
        return {url, pin, expiry, nlohmann::json::parse(corvane_test::unb64url(fragment))};
    }

    // Members are initialised in the order they are declared, and workspace_ is built from home_,
    // so home_ has to stay above it.
    CorvaneHome home_;
    FakeService service_;
    std::filesystem::path workspace_ = home_.home() / "My Project";
};

TEST_F(ChatPair, RegistersWritesThePairingFileAndPrintsTheUrl) {
    // The service answers with a device id of its own. The saved id must still be the one
    // generated locally, which the dev_ pattern below confirms.
    service_.reply("POST", kRegister, FakeReply::json(200, {{"device_id", "ignored"}}));
    // Taken before the command starts, so it is a lower bound for the moment the PIN was made.
    auto started = std::chrono::system_clock::now();
    auto run = pair({});
    ASSERT_EQ(run.err, "");
    ASSERT_EQ(run.status, 0);
    PrintedPairing shown = printed(run, false);

    // The pairing file: private, pretty, in field order.
    EXPECT_EQ(file_mode(chat_json()), 0600u);
    EXPECT_EQ(file_mode(home_.store()), 0700u);
    std::string text = read_file(chat_json());
    // An ordered parse keeps the keys as they stand in the file, where a plain nlohmann::json
    // would sort them. Dumping it again gives the same text only if the file uses two-space
    // indentation and ends in one newline.
    nlohmann::ordered_json config = nlohmann::ordered_json::parse(text);
    EXPECT_EQ(text, config.dump(2) + "\n");
    std::vector<std::string> keys;
    for (const auto& [key, value] : config.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"schema_version", "api_base", "device_id", "poll_token", "key_b64",
                                              "workspace_id", "workspace_label", "workspace_path"}));
    EXPECT_EQ(config["schema_version"], "corvane.chat/chat-pairing-v1");
    EXPECT_EQ(config["api_base"], service_.api_base());
    // The id is 32 hex digits with a 4 in the thirteenth place, which is where a random UUID
    // written without dashes has its version digit.
    EXPECT_TRUE(RE2::FullMatch(config["device_id"].get<std::string>(), "dev_[0-9a-f]{12}4[0-9a-f]{19}"));
    // 43 characters is what 32 bytes take in base64 without padding: ten full groups give 40, and
    // the last two bytes give 3.
    EXPECT_EQ(config["poll_token"].get<std::string>().size(), 43u);
    EXPECT_EQ(corvane_test::unb64(config["key_b64"].get<std::string>()).size(), 32u);
    // The id is derived from the directory name: "My Project" is lowercased, its space is dropped
    // and ws_ is put in front.
    EXPECT_EQ(config["workspace_id"], "ws_myproject");
    EXPECT_EQ(config["workspace_label"], "My Project");
    EXPECT_EQ(config["workspace_path"], std::filesystem::canonical(workspace_).string());

    // The registration: hashes of the tokens, nothing of the local path.
    auto requests = service_.requests();
    // Without a delivery in the reply, registration is the whole exchange and no completion call
    // follows.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, kRegister);
    nlohmann::json body = requests[0].json();
    // The plain json type sorts its keys when dumped, so equality here means the body was sent
    // compact and in sorted order.
    EXPECT_EQ(requests[0].body, body.dump()) << "a generic object, keys sorted";
    EXPECT_EQ(body["device_id"], config["device_id"]);
    // The two tokens are hashed as text, not as decoded bytes. The poll token is read from the
    // file and the enqueue token from the URL, the one place each is shown in clear.
    EXPECT_EQ(body["poll_token_sha256"], corvane_test::sha256_hex(config["poll_token"].get<std::string>()));
    EXPECT_EQ(body["enqueue_token_sha256"], corvane_test::sha256_hex(shown.payload["enqueue_token"].get<std::string>()));
    EXPECT_TRUE(body["pairing_ticket"].is_null());
    EXPECT_EQ(body["label"], "My Project");
    EXPECT_EQ(body["workspace_label"], "My Project");
    EXPECT_EQ(body["workspace_id"], "ws_myproject");
    EXPECT_EQ(body["workspace_path_hint"], "");
    EXPECT_EQ(body.size(), 8u);

    // The fragment: the browser's half, in order, without the PIN or the poll token.
    std::vector<std::string> payload_keys;
    // The fragment is decoded a second time into an ordered type, since shown.payload has already
    // lost the order of its keys. The 6 is the length of "#pair=".
    auto fragment =
        nlohmann::ordered_json::parse(corvane_test::unb64url(shown.url.substr(shown.url.find("#pair=") + 6)));
    for (const auto& [key, value] : fragment.items()) payload_keys.push_back(key);
    EXPECT_EQ(payload_keys, (std::vector<std::string>{"device_id", "enqueue_token", "key_b64", "workspace_id",
                                                      "workspace_label", "approval_pin_salt", "approval_pin_sha256",
                                                      "approval_pin_expires_at"}));
    EXPECT_EQ(shown.payload["device_id"], config["device_id"]);
    EXPECT_EQ(shown.payload["key_b64"], config["key_b64"]);
    EXPECT_EQ(shown.payload["approval_pin_expires_at"], shown.expires_at);
    // Recomputing the hash from the printed PIN ties the screen to the verifier in the URL. The
    // device and workspace ids go into it too, so the same PIN and salt give another hash for
    // another pairing.
    EXPECT_EQ(shown.payload["approval_pin_sha256"],
              corvane::inbox::approval_pin_hash(shown.payload["approval_pin_salt"].get<std::string>(), shown.pin,
                                                config["device_id"].get<std::string>(), "ws_myproject"));
    EXPECT_EQ(shown.url.find(config["poll_token"].get<std::string>()), std::string::npos);

    // The PIN printed at pairing lasts ten minutes.
    auto expires = corvane::inbox::parse_rfc3339(shown.expires_at);
    ASSERT_TRUE(expires);
    auto start = std::chrono::duration_cast<std::chrono::seconds>(started.time_since_epoch()).count();
    // Ten minutes is 600 seconds, and the upper bound leaves 60 more for the command itself to
    // run. If the test started at second 1000, an expiry from 1600 to 1660 passes.
    EXPECT_GE(expires->seconds, start + 600);
    EXPECT_LE(expires->seconds, start + 660);
}

TEST_F(ChatPair, DeliversTheSealedPayloadToTheBrowsersKey) {
    corvane_test::BrowserKeyPair browser;
    // The browser's public key in the registration reply is what makes the command seal the
    // payload and post it to the completion path.
    service_.reply("POST", kRegister,
                   FakeReply::json(200, {{"pairing_delivery", {{"browser_public_key_jwk", browser.jwk()}}}}));
    service_.reply("POST", kComplete, FakeReply::json(200, {{"ok", true}}));
    // An id given on the command line is kept as written, space included, unlike one derived from
    // a label.
    auto run = pair({"--pairing-ticket", "ticket-1", "--label", "x", "--workspace-id", "custom id"});
    ASSERT_EQ(run.err, "");
    ASSERT_EQ(run.status, 0);
    PrintedPairing shown = printed(run, true);
    EXPECT_EQ(shown.payload["workspace_id"], "custom id");
    EXPECT_EQ(shown.payload["workspace_label"], "x");

    auto register_body = service_.requests_to(kRegister).at(0).json();
    EXPECT_EQ(register_body["pairing_ticket"], "ticket-1");
    auto completions = service_.requests_to(kComplete);
    ASSERT_EQ(completions.size(), 1u);
    nlohmann::json body = completions[0].json();
    EXPECT_EQ(completions[0].body, body.dump());
    // The five fields are the device id, the ticket, the ciphertext, the IV and the sender's
    // ephemeral public key.
    EXPECT_EQ(body.size(), 5u);
    EXPECT_EQ(body["device_id"], shown.payload["device_id"]);
    EXPECT_EQ(body["pairing_ticket"], "ticket-1");
    // The browser side derives the key from its own private half and throws if authentication
    // fails, so getting a string back already proves that both sides agreed on the key.
    std::string opened = browser.open_pairing(body["pairing_ciphertext"].get<std::string>(),
                                              body["pairing_iv"].get<std::string>(),
                                              body["pairing_ephemeral_public_key_jwk"],
                                              corvane::inbox::kPairingKdfInfo);
    EXPECT_EQ(nlohmann::json::parse(opened), shown.payload);
    // This is stricter than the comparison above, which ignores key order: the browser must
    // receive the very bytes that the URL carries.
    EXPECT_EQ(opened, corvane_test::unb64url(shown.url.substr(shown.url.find("#pair=") + 6)));
}

// A label of one letter is too short to make an id from, so the fixed ws_local is used while the
// label itself stays "Q".
TEST_F(ChatPair, OneLetterLabelGivesTheLocalWorkspaceId) {
    service_.reply("POST", kRegister, FakeReply::json(200, nlohmann::json::object()));
    auto run = pair({"--label", "Q", "--workspace", "does/not/exist"});
    ASSERT_EQ(run.status, 0) << run.err;
    auto config = nlohmann::json::parse(read_file(chat_json()));
    EXPECT_EQ(config["workspace_id"], "ws_local");
    EXPECT_EQ(config["workspace_label"], "Q");
    EXPECT_EQ(config["workspace_path"], "does/not/exist") << "kept as written when it cannot be resolved";
}

TEST_F(ChatPair, MalformedDeliveryIsNoDelivery) {
    // Three replies the command must tolerate: a null delivery, a key that lacks its curve and
    // coordinates, and a body that is a JSON string. The rounds share one home, so the later ones
    // also pair over an existing pairing file.
    for (nlohmann::json reply : {nlohmann::json{{"pairing_delivery", nullptr}},
                                 nlohmann::json{{"pairing_delivery", {{"browser_public_key_jwk", {{"kty", "EC"}}}}}},
                                 nlohmann::json("not an object")}) {
        service_.reply("POST", kRegister, FakeReply::json(200, reply));
        auto run = pair({});
        EXPECT_EQ(run.status, 0) << reply.dump() << run.err;
    }
    EXPECT_TRUE(service_.requests_to(kComplete).empty());
}

// A key with all its fields but the wrong curve is an error, unlike the incomplete key in the test
// before. Registration has succeeded by then, so the pairing file stays on disk, but no URL or PIN
// is printed and no completion is sent.
TEST_F(ChatPair, BrowserKeyOfAnotherCurveFailsAfterTheFileIsWritten) {
    service_.reply("POST", kRegister,
                   FakeReply::json(200, {{"pairing_delivery",
                                          {{"browser_public_key_jwk",
                                            {{"kty", "EC"}, {"crv", "P-384"}, {"x", "AA"}, {"y", "AA"}}}}}}));
    auto run = pair({"--pairing-ticket", "t"});
    EXPECT_EQ(run.err, "Error: pairing ticket browser key is not P-256\n");
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(std::filesystem::exists(chat_json()));
    EXPECT_TRUE(service_.requests_to(kComplete).empty());
}

// The saved pairing names the workspace through a link while the command runs in the real
// directory, so the reuse depends on both paths being resolved before they are compared.
TEST_F(ChatPair, SpentTicketReusesThePairingOfThisWorkspace) {
    std::filesystem::create_directory_symlink(workspace_, home_.home() / "link");
    nlohmann::ordered_json existing{
        {"schema_version", "corvane.chat/chat-pairing-v1"}, {"api_base", "https://old"},
        {"device_id", "dev_old"},                           {"poll_token", "p"},
        {"key_b64", "k"},                                   {"workspace_id", "ws_myproject"},
        {"workspace_label", "My Project"},                  {"workspace_path", (home_.home() / "link").string()},
    };
    write_file(chat_json(), existing.dump(2) + "\n");
    service_.reply("POST", kRegister, FakeReply::json(403, {{"error", "invalid_pairing_ticket"}}));

    auto run = pair({"--pairing-ticket", "spent"});
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "Corvane Chat is already paired for this workspace.\nConfig: " + chat_json().string() +
                           "\n\nThe pairing ticket was already used or expired, so this command reused the local "
                           "Corvane Chat pairing.\n");
    EXPECT_EQ(run.status, 0);
    // Reuse leaves the file byte for byte as it was. Even the old api_base is kept, though the
    // command was given another.
    EXPECT_EQ(read_file(chat_json()), existing.dump(2) + "\n");

    // The directory is the same but the workspace id differs, so the saved pairing does not apply.
    // The service's own error is reported and the file is left untouched.
    auto other = pair({"--pairing-ticket", "spent", "--workspace-id", "ws_other"});
    EXPECT_EQ(other.err, "Error: api_error 403: invalid_pairing_ticket\n");
    EXPECT_EQ(other.status, 1);
    EXPECT_EQ(read_file(chat_json()), existing.dump(2) + "\n");
}

// The pairing file depends on a successful registration, so a service error leaves no file for a
// device that was not registered.
TEST_F(ChatPair, FailedRegistrationWritesNothing) {
    service_.reply("POST", kRegister, FakeReply::json(500, {{"error", "boom"}}));
    auto run = pair({});
    EXPECT_EQ(run.err, "Error: api_error 500: boom\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(std::filesystem::exists(chat_json()));
}

// Writing through the link would change a file outside the store. The registration reply is a
// success, so the failure comes from the link, and the target must keep its content.
TEST_F(ChatPair, RefusesAPairingFileThatIsALink) {
    write_file(home_.home() / "elsewhere", "keep");
    std::filesystem::create_directories(home_.store());
    std::filesystem::create_symlink(home_.home() / "elsewhere", chat_json());
    service_.reply("POST", kRegister, FakeReply::json(200, nlohmann::json::object()));
    auto run = pair({});
    EXPECT_EQ(run.err, "Error: refusing to write symlinked Corvane Chat config: " + chat_json().string() + "\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(read_file(home_.home() / "elsewhere"), "keep");
}

}  // namespace
}  // namespace corvane_e2e
