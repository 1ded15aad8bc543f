// The browser's side of the chat envelopes, written for tests straight on
// OpenSSL so that it checks corvane's code rather than sharing it: AES-256-GCM
// sealing and opening, SHA-256, and a P-256 key pair that receives a sealed
// pairing payload.
//
// Byte strings are std::string. Failures throw std::runtime_error.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace corvane_test {

std::string hex(std::string_view bytes);
std::string unhex(std::string_view hex_text);
std::string sha256_hex(std::string_view bytes);
std::string b64(std::string_view bytes);      // standard, padded
std::string unb64(std::string_view text);     // standard, padded
std::string b64url(std::string_view bytes);   // URL-safe, unpadded
std::string unb64url(std::string_view text);  // URL-safe, unpadded

// AES-256-GCM, tag appended.
std::string gcm_seal(std::string_view key, std::string_view iv, std::string_view plaintext);
std::optional<std::string> gcm_open(std::string_view key, std::string_view iv, std::string_view sealed);

// An envelope as the browser builds it (five members, sorted).
nlohmann::json browser_envelope(std::string_view key, std::string_view iv, std::string_view label,
                                std::string_view plaintext);
// Opens an envelope as the browser does: both digests must match, the tag
// must authenticate. Returns the plaintext.
std::string open_browser_envelope(std::string_view key, const nlohmann::json& envelope);

// The browser's P-256 key for one pairing.
class BrowserKeyPair {
public:
    BrowserKeyPair();
    ~BrowserKeyPair();
    BrowserKeyPair(const BrowserKeyPair&) = delete;
    BrowserKeyPair& operator=(const BrowserKeyPair&) = delete;

    // {"crv":"P-256","kty":"EC","x":..,"y":..}
    nlohmann::json jwk() const;
    // ECDH with the ephemeral key, HKDF-SHA-256 (no salt, `info`), AES-256-GCM.
    std::string open_pairing(std::string_view ciphertext_b64url, std::string_view iv_b64url,
                             const nlohmann::json& ephemeral_jwk, std::string_view info) const;

private:
    struct Key;
    std::unique_ptr<Key> key_;
};

}  // namespace corvane_test
