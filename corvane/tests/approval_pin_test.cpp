/*
 * Checks how a six-digit browser approval PIN is drawn, hashed, sealed and sent, and how the
 * command line for joining a runner is quoted. The PIN tests follow its path: a draw becomes a
 * PIN, salt and verifier, these go into an encrypted control message, and the message goes out
 * through a sender. One fixed key serves both ends, so a test can open what the inbox code sealed
 * as the browser would. The invite tests build shell text only and run no command.
 */
#include "corvane/inbox/approval_pin.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "browser_peer.hpp"
#include "corvane/inbox/config.hpp"
#include "corvane/inbox/digests.hpp"
#include "corvane/inbox/shell_arg.hpp"
#include "corvane/inbox/time_labels.hpp"
#include "run_task.hpp"

namespace corvane::inbox {
namespace {

// Raw key bytes: the config carries them in Base64, while the browser helper takes them as they
// are, so both must come from this one constant.
const std::string kPinKey(32, 'P');

InboxConfig pin_config() {
    InboxConfig config;
    config.device_id = "dev_1";
    config.workspace_id = "ws_repo";
    config.key_b64 = corvane_test::b64(kPinKey);
    return config;
}

// A 32-bit draw covers 4,294 whole blocks of 1,000,000 values plus 967,296 left over. Draws from
// 4,294,000,000 up are refused, because keeping them would make PINs 000000 to 967295 slightly
// more likely. An accepted draw gives its remainder, padded to six digits: 1,000,042 becomes
// 000042.
TEST(ApprovalPin, DrawsStayUniform) {
    EXPECT_EQ(approval_pin_from_draw(0x00000007), "000007");
    EXPECT_EQ(approval_pin_from_draw(0xFFF13D7F), "999999");  // 4,293,999,999
    EXPECT_EQ(approval_pin_from_draw(0xFFF13D80), std::nullopt);
    EXPECT_EQ(approval_pin_from_draw(0xFFFFFFFF), std::nullopt);
    EXPECT_EQ(approval_pin_from_draw(1'000'042), "000042");
    auto pin = random_approval_pin();
    ASSERT_TRUE(pin);
    EXPECT_EQ(pin->size(), 6u);
    EXPECT_EQ(pin->find_first_not_of("0123456789"), std::string::npos);
}

// The hashed text is written out in full, so a change to the prefix, the order of the parts or the
// separators fails here and not first in a peer that computes the same hash.
TEST(ApprovalPin, VerifierCoversEveryPart) {
    std::string base = approval_pin_hash("salt", "123456", "dev", "ws");
    EXPECT_EQ(base, sha256_hex("corvane-apin-v1:salt:123456:dev:ws"));
    EXPECT_NE(approval_pin_hash("salT", "123456", "dev", "ws"), base);
    EXPECT_NE(approval_pin_hash("salt", "123457", "dev", "ws"), base);
    EXPECT_NE(approval_pin_hash("salt", "123456 ", "dev", "ws"), base) << "nothing is trimmed";
    EXPECT_NE(approval_pin_hash("salt", "123456", "dev2", "ws"), base);
    EXPECT_NE(approval_pin_hash("salt", "123456", "dev", "ws2"), base);

    // The invite hash has another rule: spaces around the PIN are dropped, but the workspace id is
    // hashed exactly as given.
    EXPECT_EQ(runner_invite_pin_hash("ws", " 123456 "), runner_invite_pin_hash("ws", "123456"));
    EXPECT_NE(runner_invite_pin_hash(" ws ", "123456"), runner_invite_pin_hash("ws", "123456"));
}

TEST(ApprovalPin, FreshPinExpiresIn15Minutes) {
    auto before = std::chrono::system_clock::now();
    auto fresh = fresh_approval_pin(pin_config());
    ASSERT_TRUE(fresh) << fresh.error().report();
    EXPECT_EQ(fresh->salt.size(), 22u);
    EXPECT_EQ(fresh->verifier, approval_pin_hash(fresh->salt, fresh->pin, "dev_1", "ws_repo"));
    auto expires = parse_rfc3339(fresh->expires_at);
    ASSERT_TRUE(expires) << fresh->expires_at;
    EXPECT_TRUE(fresh->expires_at.ends_with('Z'));
    // The clock is read before the call and cut to whole seconds, so the expiry cannot fall below
    // start + 900. The further 60 seconds leave room for a slow run.
    auto start = std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count();
    EXPECT_GE(expires->seconds, start + 900);
    EXPECT_LE(expires->seconds, start + 960);
}

TEST(ApprovalPin, PublicationMessageOpensInTheBrowser) {
    FreshApprovalPin pin{"012345", "c2FsdA", "verifier", "2026-12-14T10:15:00.5Z"};
    auto message = approval_pin_message(pin_config(), pin);
    ASSERT_TRUE(message);
    // The JSON library sorts object keys by default, which puts ciphertext first in the envelope
    // and type last in the message.
    EXPECT_TRUE(message->starts_with(R"({"encrypted_control":{"ciphertext":")")) << *message;
    EXPECT_TRUE(message->ends_with(R"("},"type":"approval.pin"})")) << *message;
    auto envelope = nlohmann::json::parse(*message)["encrypted_control"];
    EXPECT_EQ(envelope["schema_version"], "corvane.chat/chat-control-envelope-v1");
    // The whole decrypted text is compared, so an extra field such as the PIN itself would fail
    // here; the search below sees only the outer message and could not find it inside the
    // ciphertext.
    EXPECT_EQ(corvane_test::open_browser_envelope(kPinKey, envelope),
              R"({"approval_pin_expires_at":"2026-12-14T10:15:00.5Z","approval_pin_salt":"c2FsdA",)"
              R"("approval_pin_sha256":"verifier","schema_version":"corvane.chat/chat-approval-pin-v1"})");
    EXPECT_EQ(message->find("012345"), std::string::npos) << "the PIN never leaves the console";
}

TEST(ApprovalPin, Notice) {
    FreshApprovalPin pin{"012345", "s", "v", "2026-12-14T10:15:00Z"};
    // Each line break is paired with a carriage return, since a terminal in raw mode moves down on
    // a newline without going back to the first column.
    EXPECT_EQ(approval_pin_notice(pin),
              "\r\n\r\x1b[1mBrowser approval PIN\x1b[0m\n\rPIN      : \x1b[1m012345\x1b[0m\n"
              "\rExpires  : 2026-12-14T10:15:00Z\n\rUse Setup -> Arm browser -> PIN in Corvane Chat.\n\r\n");
}

// Stands in for the WebSocket: it keeps every text it is given and, if asked, reports a failure.
class PinRecordingSender : public TextFrameSender {
public:
    explicit PinRecordingSender(bool fail) : fail_(fail) {}
    Task<Result<void>> send_text(std::string text) override {
        // The text is stored before the failure is returned, so a failed send is recorded too.
        sent.push_back(std::move(text));
        if (fail_) co_return std::unexpected(Error("connection reset"));
        co_return Result<void>{};
    }
    std::vector<std::string> sent;

private:
    bool fail_;
};

TEST(ApprovalPin, PublishSendsOneFreshPinPerCall) {
    PinRecordingSender socket(false);
    ASSERT_TRUE(corvane_test::run_task(publish_approval_pin(socket, pin_config())));
    ASSERT_TRUE(corvane_test::run_task(publish_approval_pin(socket, pin_config())));
    ASSERT_EQ(socket.sent.size(), 2u);
    // Opens the envelope to reach the salt, so that the comparison rests on the PIN data and not
    // on differences the encryption may add.
    auto salt = [&](const std::string& message) {
        auto envelope = nlohmann::json::parse(message)["encrypted_control"];
        return nlohmann::json::parse(corvane_test::open_browser_envelope(kPinKey, envelope))["approval_pin_salt"];
    };
    EXPECT_NE(salt(socket.sent[0]), salt(socket.sent[1]));

    // The transport's error must survive as the tail of the message, behind a prefix that says
    // which send failed.
    PinRecordingSender broken(true);
    auto failed = corvane_test::run_task(publish_approval_pin(broken, pin_config()));
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "realtime WebSocket approval PIN send failed: connection reset");
}

// Each case changes a fresh InviteArgs, so a flag appears only through that case's own settings. A
// blank name gives no flag, while a model keeps its outer spaces and is quoted.
TEST(RunnerInvite, JoinCommandLine) {
    struct Case {
        void (*set)(InviteArgs&);
        std::string expected;
    };
    const std::string head = "corvane chat join --invite 004211 --refresh-key rk-1_x --runner ";
    const Case cases[] = {
        {[](InviteArgs& o) { o.runner = RunnerKind::Claude; }, head + "claude"},
        {[](InviteArgs& o) { o.name = "my bot"; }, head + "codex --name 'my bot'"},
        {[](InviteArgs& o) { o.name = "it's"; }, head + "codex --name 'it'\\''s'"},
        {[](InviteArgs& o) { o.name = "   "; }, head + "codex"},
        {[](InviteArgs& o) { o.terminal_backend = TerminalBackend::Zenk; }, head + "codex"},
        {[](InviteArgs& o) { o.persistent = true; }, head + "codex --persistent"},
        {[](InviteArgs& o) {
             // The backend is printed only together with the persistent flag; the Zenk case above
             // sets it alone and gets no flag.
             o.persistent = true;
             o.terminal_backend = TerminalBackend::Pty;
         },
         head + "codex --persistent --terminal-backend pty"},
        {[](InviteArgs& o) { o.model = " gpt-5 "; }, head + "codex --model ' gpt-5 '"},
        {[](InviteArgs& o) { o.write_authority = WriteAuthority::WorktreeIsolated; },
         head + "codex --write-authority worktree-isolated"},
        {[](InviteArgs& o) {
             // Sets every option at once to pin the order of the flags.
             o.runner = RunnerKind::Gemini;
             o.name = "n";
             o.persistent = true;
             o.terminal_backend = TerminalBackend::Zenk;
             o.model = "m";
             o.write_authority = WriteAuthority::None;
         },
         head + "gemini --name n --persistent --terminal-backend zenk --model m --write-authority none"},
    };
    for (const Case& c : cases) {
        InviteArgs options;
        c.set(options);
        EXPECT_EQ(runner_join_command("004211", "rk-1_x", options), c.expected);
    }
    // A key that begins with '-' stays the flag's value when the command is run.
    EXPECT_EQ(runner_join_command("004211", "-k1", InviteArgs{}),
              "corvane chat join --invite 004211 --refresh-key=-k1 --runner codex");
}

// Text made of plain characters passes unquoted; a space, a dollar sign or a non-ASCII byte puts
// the whole text in single quotes with its bytes unchanged. A single quote cannot stand inside
// such quotes, so it's closes them, adds an escaped quote and opens them again.
TEST(RunnerInvite, ShellArg) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"a-z.A/Z:0@9_", "a-z.A/Z:0@9_"},
        {"two words", "'two words'"},
        {"it's", "'it'\\''s'"},
        {"caf\xc3\xa9", "'caf\xc3\xa9'"},
        {"$HOME", "'$HOME'"},
    };
    for (const auto& [text, quoted] : cases) EXPECT_EQ(shell_arg(text), quoted) << text;
}

}  // namespace
}  // namespace corvane::inbox
