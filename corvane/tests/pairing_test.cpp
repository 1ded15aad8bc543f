/*
 * Tests how a device is paired with a browser. The payload is encrypted for the browser's P-256
 * key, and the test's own key pair plays the browser and decrypts it. Further tests cover the
 * payload's text and link, the default workspace label, and whether a saved configuration belongs
 * to a given workspace.
 */
#include "corvane/inbox/pairing.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "browser_peer.hpp"
#include "corvane/crypto.hpp"
#include "corvane/inbox/config.hpp"
#include "temp_dir.hpp"

namespace corvane::inbox {
namespace {

using corvane_test::b64url;
using corvane_test::BrowserKeyPair;
using corvane_test::TempDir;

// Parsing has to accept wrong curves and coordinates, since value() is called on the result; the
// refusals below come from encryption.
P256PublicJwk jwk_of(const nlohmann::json& value) { return P256PublicJwk::from_json(value).value(); }

TEST(PairingCrypto, HkdfKnownAnswer) {
    // The published HKDF-SHA-256 case without salt and info.
    auto okm = crypto::hkdf_sha256(std::string(22, '\x0b'), "", 42);
    ASSERT_TRUE(okm);
    EXPECT_EQ(corvane_test::hex(*okm),
              "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");
}

TEST(PairingCrypto, TheBrowserOpensThePayload) {
    BrowserKeyPair browser;
    std::string payload = R"({"device_id":"dev_1","enqueue_token":"t"})";
    auto sealed = encrypt_pairing_for_browser(payload, jwk_of(browser.jwk()));
    ASSERT_TRUE(sealed) << sealed.error().report();
    // In unpadded base64, 16 characters hold a 12-byte nonce and 43 characters hold a 32-byte
    // coordinate.
    EXPECT_EQ(sealed->iv.size(), 16u);
    EXPECT_EQ(sealed->ephemeral_public_key.x.size(), 43u);
    EXPECT_EQ(sealed->ephemeral_public_key.y.size(), 43u);
    EXPECT_EQ(sealed->ephemeral_public_key.to_json().dump(),
              R"({"crv":"P-256","kty":"EC","x":")" + sealed->ephemeral_public_key.x + R"(","y":")" +
                  sealed->ephemeral_public_key.y + R"("})");
    EXPECT_EQ(sealed->ciphertext.find_first_of("+/="), std::string::npos) << "URL-safe, unpadded";
    EXPECT_EQ(browser.open_pairing(sealed->ciphertext, sealed->iv, sealed->ephemeral_public_key.to_json(),
                                   kPairingKdfInfo),
              payload);

    auto again = encrypt_pairing_for_browser(payload, jwk_of(browser.jwk()));
    EXPECT_NE(again->ephemeral_public_key.x, sealed->ephemeral_public_key.x) << "a fresh ephemeral key each time";
}

TEST(PairingCrypto, BrowserKeysRefused) {
    BrowserKeyPair browser;
    nlohmann::json good = browser.jwk();
    // Changes one member of a valid key, so each refusal has a single cause.
    auto with = [&](const char* member, std::string value) {
        nlohmann::json copy = good;
        copy[member] = std::move(value);
        return jwk_of(copy);
    };
    std::string x = corvane_test::unb64url(good["x"].get<std::string>());
    // Byte 61 is "=", found at offset 43 right after the valid characters, so padded input is
    // refused. The two length cases have 31 and 33 bytes in place of 32.
    const std::pair<P256PublicJwk, std::string> cases[] = {
        {with("crv", "P-384"), "pairing ticket browser key is not P-256"},
        {with("kty", "OKP"), "pairing ticket browser key is not P-256"},
        {with("x", good["x"].get<std::string>() + "="), "invalid base64 byte 61, offset 43"},
        {with("x", b64url(x.substr(1))), "pairing ticket browser key has invalid coordinates"},
        {with("y", b64url(std::string(33, '\1'))), "pairing ticket browser key has invalid coordinates"},
    };
    for (const auto& [key, error] : cases) {
        auto sealed = encrypt_pairing_for_browser("{}", key);
        ASSERT_FALSE(sealed) << error;
        EXPECT_EQ(sealed.error().message(), error);
    }
    // This coordinate has the right length, so only a check of the point itself can refuse it. The
    // test leaves the wording of the error open.
    auto off_curve = encrypt_pairing_for_browser("{}", with("y", b64url(std::string(32, '\1'))));
    ASSERT_FALSE(off_curve) << "a point off the curve";
    EXPECT_FALSE(off_curve.error().message().empty());
}

TEST(PairingPayloadText, MembersInOrder) {
    // Every member gets a different letter, so swapping two of them would show in the text.
    PairingPayload payload{"d", "e", "k", "w", "l", "s", "v", "x"};
    EXPECT_EQ(payload.to_json_text(),
              R"({"device_id":"d","enqueue_token":"e","key_b64":"k","workspace_id":"w","workspace_label":"l",)"
              R"("approval_pin_salt":"s","approval_pin_sha256":"v","approval_pin_expires_at":"x"})");
    // All trailing slashes are replaced by a single one, and "e30" is the base64 form of "{}". The
    // payload sits after "#", a part that browsers do not send to the server.
    EXPECT_EQ(pairing_url("https://chat.example//", "{}"), "https://chat.example/#pair=e30");
}

// The label is the last component of the path, ignoring a trailing slash. Where that is missing or
// is "..", "local" is used.
TEST(PairingWorkspace, DefaultLabel) {
    EXPECT_EQ(default_workspace_label("/home/ann/My Project"), "My Project");
    EXPECT_EQ(default_workspace_label("/"), "local");
    EXPECT_EQ(default_workspace_label("relative/dir/"), "dir");
    EXPECT_EQ(default_workspace_label("a/.."), "local");
}

// Both the id and the directory must agree: the right directory with another id fails, and so does
// the right id with the parent directory.
TEST(PairingWorkspace, ConfigMatchesTheSameDirectoryThroughALink) {
    TempDir dir;
    std::filesystem::create_directories(dir / "repo");
    std::filesystem::create_directory_symlink(dir / "repo", dir / "link");
    InboxConfig config;
    config.workspace_id = "ws_repo";
    config.workspace_path = (dir / "repo").string();
    EXPECT_TRUE(config_matches_workspace(config, dir / "link", "ws_repo"));
    EXPECT_TRUE(config_matches_workspace(config, (dir / "repo").string() + "/", "ws_repo"));
    EXPECT_FALSE(config_matches_workspace(config, dir / "link", "ws_other"));
    EXPECT_FALSE(config_matches_workspace(config, dir.path(), "ws_repo"));
    // Nothing exists at this path, so no links can be resolved; the trailing slash still makes no
    // difference.
    config.workspace_path = "missing/dir";
    EXPECT_TRUE(config_matches_workspace(config, "missing/dir/", "ws_repo")) << "paths compared as written";
}

}  // namespace
}  // namespace corvane::inbox
