// Pairing with the browser (`corvane chat pair`, whose handler lives in
// handlers.hpp): the device's identity and secrets are made here, the
// device is registered with the service under the browser's one-time
// pairing ticket, the pairing configuration is written, and the browser's
// half of the secrets (enqueue token, pairing key, approval-PIN verifier)
// travels as the fragment of a printed URL and, sealed to the P-256 key the
// browser left with the ticket, through the service.
//
// Every byte string of pairing is URL-safe base64 without padding. The
// sealed payload: ECDH of a fresh ephemeral P-256 key with the browser's,
// HKDF-SHA-256 (no salt, the info label below, 32 bytes), AES-256-GCM with
// a fresh 12-byte IV and the tag appended.
//
// Pure functions apart from the random source and the file system; safe
// from any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "corvane/error.hpp"

namespace corvane::inbox {

struct InboxConfig;

// The HKDF info label the browser derives the same key with (25 characters).
inline constexpr std::string_view kPairingKdfInfo = "corvane-chat-pair-v1-hkdf";

// A JSON Web Key of a P-256 public key.
struct P256PublicJwk {
    std::string kty;  // "EC"
    std::string crv;  // "P-256"
    std::string x;    // 32-byte big-endian coordinates, URL-safe base64 without padding
    std::string y;

    // A generic object: crv, kty, x, y.
    nlohmann::json to_json() const;
    static Result<P256PublicJwk> from_json(const nlohmann::json& value);
};

struct EncryptedPairing {
    std::string ciphertext;  // payload sealed, tag appended
    std::string iv;
    P256PublicJwk ephemeral_public_key;
};

// The browser's half, compact JSON in this member order: device_id,
// enqueue_token, key_b64, workspace_id, workspace_label, approval_pin_salt,
// approval_pin_sha256, approval_pin_expires_at. It never holds the PIN.
struct PairingPayload {
    std::string device_id;
    std::string enqueue_token;
    std::string key_b64;
    std::string workspace_id;
    std::string workspace_label;
    std::string approval_pin_salt;
    std::string approval_pin_sha256;
    std::string approval_pin_expires_at;

    std::string to_json_text() const;
};

// Seals the payload for the browser's key. Errors: "pairing ticket browser
// key is not P-256", the decoder's error, "pairing ticket browser key has
// invalid coordinates", the curve library's error for a point off the
// curve, "could not derive pairing encryption key", "pairing encryption
// failed", the random source's.
Result<EncryptedPairing> encrypt_pairing_for_browser(std::string_view plaintext, const P256PublicJwk& browser_key);

// Whether the configuration is that of the workspace: the same id, and the
// same directory once both paths are made canonical (each as written when
// that fails).
bool config_matches_workspace(const InboxConfig& config, const std::filesystem::path& workspace,
                              std::string_view workspace_id);

// The workspace's label when none is given: the path's last component, or
// "local" when it has none.
std::string default_workspace_label(const std::filesystem::path& workspace);

// "{chat origin without trailing /}/#pair={payload, URL-safe base64}".
std::string pairing_url(std::string_view chat_origin, std::string_view payload_json);

}  // namespace corvane::inbox
