/*
 * Seals a plaintext with AES-256-GCM and packs the result as a JSON envelope. seal_envelope
 * decodes the key, draws a new IV and hands both to seal_envelope_with_iv, which encrypts and
 * fills in the fields. Ciphertext and IV are written as padded base64, the digests as hex.
 * Failures come back as Result values.
 */
#include "corvane/inbox/envelope.hpp"

#include <nlohmann/json.hpp>

#include "corvane/base64.hpp"
#include "corvane/crypto.hpp"
#include "corvane/inbox/digests.hpp"
#include "corvane/service.hpp"

namespace corvane::inbox {

std::string schema_label(std::string_view name) { return std::string(kServiceDomain) + std::string(name); }

std::string encode_base64(std::string_view bytes) {
    return base64::encode(bytes, base64::Alphabet::Standard, base64::Padding::With);
}

Result<std::string> decode_base64(std::string_view text) {
    auto bytes = base64::decode_checked(text, base64::Alphabet::Standard, base64::Padding::With);
    if (!bytes) return fail(std::move(bytes.error()));
    return std::move(*bytes);
}

Result<std::string> decode_pairing_key(std::string_view key_b64) {
    auto key = decode_base64(key_b64);
    if (!key) return key;
    // Valid base64 can still hold a key of the wrong length. Those bytes are wiped too, since they
    // may be part of a real key.
    if (key->size() != crypto::kAesKeyBytes) {
        crypto::wipe(*key);
        return fail("local pairing key is not 32 bytes");
    }
    return key;
}

Result<std::string> compact_json(const nlohmann::json& value) {
    try {
        // dump() throws when a string in the value is not valid UTF-8.
        return value.dump();
    } catch (const nlohmann::json::exception& e) {
        // Without the library's "[json.exception.type_error.316] " tag.
        std::string_view text = e.what();
        // The tag ends at the first "] ", and the 2 skips the bracket and the space. A message
        // without the tag is kept whole.
        if (auto end = text.find("] "); text.starts_with('[') && end != std::string_view::npos) {
            text.remove_prefix(end + 2);
        }
        return fail(std::string(text));
    }
}

Result<nlohmann::json> seal_envelope(std::string_view key_b64, std::string_view label, std::string_view plaintext,
                                     std::string_view failure) {
    auto key = decode_pairing_key(key_b64);
    if (!key) return std::unexpected(std::move(key.error()));
    auto iv = crypto::random_bytes(crypto::kGcmIvBytes);
    if (!iv) {
        crypto::wipe(*key);
        return std::unexpected(std::move(iv.error()));
    }
    // Kept in a local so that the key can be wiped before returning, whether sealing worked or
    // not.
    auto sealed = seal_envelope_with_iv(*key, *iv, label, plaintext, failure);
    crypto::wipe(*key);
    return sealed;
}

// The caller must not use an IV twice with the same key, as that breaks GCM. The caller also keeps
// ownership of the key and wipes it.
Result<nlohmann::json> seal_envelope_with_iv(std::string_view key, std::string_view iv, std::string_view label,
                                             std::string_view plaintext, std::string_view failure) {
    auto ciphertext = crypto::aes256gcm_seal(key, iv, plaintext);
    if (!ciphertext) return fail(std::string(failure));
    return nlohmann::json{
        {"ciphertext", encode_base64(*ciphertext)},
        {"ciphertext_sha256", sha256_hex(*ciphertext)},
        {"iv", encode_base64(iv)},
        {"plaintext_sha256", sha256_hex(plaintext)},
        {"schema_version", std::string(label)},
    };
}

}  // namespace corvane::inbox
