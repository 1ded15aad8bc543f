/*
 * Turns pairing secrets into the forms a browser can receive, and decides whether an existing
 * config belongs to a workspace. The payload is serialized once as JSON text, which then goes
 * either through an ephemeral P-256 key agreement, HKDF and AES-GCM, or unencrypted into a URL
 * fragment. Binary values leave here as URL-safe base64 without padding. Workspace paths are
 * compared after resolving them where possible, and a default label comes from the last usable
 * path component.
 */
#include "corvane/inbox/pairing.hpp"

#include <system_error>

#include <nlohmann/json.hpp>

#include "corvane/base64.hpp"
#include "corvane/crypto.hpp"
#include "corvane/inbox/config.hpp"
#include "corvane/json_record.hpp"
#include "zenk/text/utf8.hpp"

namespace corvane::inbox {

namespace {

// The info string is an input to the key derivation, so both sides must use identical bytes. This
// stops the build if an edit changes its length.
static_assert(kPairingKdfInfo.size() == 25);

std::string url_safe(std::string_view bytes) {
    return base64::encode(bytes, base64::Alphabet::UrlSafe, base64::Padding::Without);
}

// A directory that no longer exists cannot be resolved; it is then compared by the path as written
// instead of raising an exception.
std::filesystem::path canonical_or_given(const std::filesystem::path& path) {
    std::error_code error;
    auto canonical = std::filesystem::canonical(path, error);
    return error ? path : canonical;
}

}  // namespace

nlohmann::json P256PublicJwk::to_json() const {
    return nlohmann::json{{"crv", crv}, {"kty", kty}, {"x", x}, {"y", y}};
}

// Checks the shape of the record only. The key type, curve and coordinate sizes are checked in
// encrypt_pairing_for_browser.
Result<P256PublicJwk> P256PublicJwk::from_json(const nlohmann::json& value) {
    JsonFields fields(value);
    P256PublicJwk key;
    key.kty = fields.string("kty");
    key.crv = fields.string("crv");
    key.x = fields.string("x");
    key.y = fields.string("y");
    if (auto done = fields.finish(); !done) return std::unexpected(std::move(done.error()));
    return key;
}

// The ordered JSON type keeps the fields in the order written here, where the plain type would
// sort them by name.
std::string PairingPayload::to_json_text() const {
    nlohmann::ordered_json payload{
        {"device_id", device_id},
        {"enqueue_token", enqueue_token},
        {"key_b64", key_b64},
        {"workspace_id", workspace_id},
        {"workspace_label", workspace_label},
        {"approval_pin_salt", approval_pin_salt},
        {"approval_pin_sha256", approval_pin_sha256},
        {"approval_pin_expires_at", approval_pin_expires_at},
    };
    // Compact output with no indentation. Bytes that are not valid UTF-8, possible in a label,
    // become replacement characters; the default handler would throw.
    return payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Result<EncryptedPairing> encrypt_pairing_for_browser(std::string_view plaintext, const P256PublicJwk& browser_key) {
    if (browser_key.kty != "EC" || browser_key.crv != "P-256") return fail("pairing ticket browser key is not P-256");
    auto x = base64::decode_checked(browser_key.x, base64::Alphabet::UrlSafe, base64::Padding::Without);
    if (!x) return fail(std::move(x.error()));
    auto y = base64::decode_checked(browser_key.y, base64::Alphabet::UrlSafe, base64::Padding::Without);
    if (!y) return fail(std::move(y.error()));
    // A P-256 coordinate is 32 bytes, which is 43 characters in this encoding. Shorter or longer
    // values are refused before the key agreement sees them.
    if (x->size() != 32 || y->size() != 32) return fail("pairing ticket browser key has invalid coordinates");

    auto agreement = crypto::p256_agree_ephemeral(*x, *y);
    if (!agreement) return std::unexpected(std::move(agreement.error()));
    auto key = crypto::hkdf_sha256(agreement->shared_secret, kPairingKdfInfo, crypto::kAesKeyBytes);
    // Wiped before the derivation result is checked, so the failure path does not leave the shared
    // secret in memory. The derived key is likewise wiped on each way out below.
    crypto::wipe(agreement->shared_secret);
    if (!key) return fail("could not derive pairing encryption key");
    auto iv = crypto::random_bytes(crypto::kGcmIvBytes);
    if (!iv) {
        crypto::wipe(*key);
        return std::unexpected(std::move(iv.error()));
    }
    auto sealed = crypto::aes256gcm_seal(*key, *iv, plaintext);
    crypto::wipe(*key);
    if (!sealed) return fail("pairing encryption failed");
    // The browser needs the ephemeral public key to reach the same shared secret, and the IV to
    // decrypt. Neither is secret.
    return EncryptedPairing{
        .ciphertext = url_safe(*sealed),
        .iv = url_safe(*iv),
        .ephemeral_public_key = {"EC", "P-256", url_safe(agreement->public_x), url_safe(agreement->public_y)},
    };
}

bool config_matches_workspace(const InboxConfig& config, const std::filesystem::path& workspace,
                              std::string_view workspace_id) {
    if (config.workspace_id != workspace_id) return false;
    // Component by component, so "a/b/" and "a/b" are one directory.
    auto components = [](const std::filesystem::path& path) {
        std::vector<std::filesystem::path> parts;
        // Iterating "/srv/./app/" gives "/", "srv", ".", "app" and an empty last part; what
        // remains is "/", "srv", "app". A ".." is kept, since dropping it would name another
        // directory.
        for (const auto& part : path) {
            if (!part.empty() && part != ".") parts.push_back(part);
        }
        return parts;
    };
    return components(canonical_or_given(config.workspace_path)) == components(canonical_or_given(workspace));
}

// Takes the last named component, so "/srv/app/" gives "app". The root alone, an empty path, or
// one ending in ".." has no usable name and gives "local".
std::string default_workspace_label(const std::filesystem::path& workspace) {
    std::filesystem::path last;
    for (const auto& part : workspace.relative_path()) {
        if (!part.empty() && part != ".") last = part;
    }
    if (last.empty() || last == "..") return "local";
    return zenk::text::decode_utf8_lossy(last.native());
}

// The payload sits after "#", and browsers do not send the fragment to the server. Trailing
// slashes are cut so that exactly one stands before it.
std::string pairing_url(std::string_view chat_origin, std::string_view payload_json) {
    while (chat_origin.ends_with('/')) chat_origin.remove_suffix(1);
    return std::string(chat_origin) + "/#pair=" + url_safe(payload_json);
}

}  // namespace corvane::inbox
