/*
 * Plays the browser's part of the exchange for the tests, using OpenSSL directly so that results
 * can be checked independently of the program's own sealing. Text helpers convert between bytes,
 * hex and both base64 alphabets, and the AES-256-GCM pair below them works on ciphertext with its
 * tag appended. The envelope functions wrap that pair in JSON with digests, while BrowserKeyPair
 * publishes a P-256 key and opens a pairing payload by ECDH, HKDF and then GCM. Most failures
 * throw through check(); gcm_open returns no value instead, and its callers turn that into an
 * exception.
 */
#include "browser_peer.hpp"

#include <stdexcept>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/sha.h>

namespace corvane_test {

namespace {

// OpenSSL works on unsigned bytes. The overload for std::string gives a writable buffer, so the
// string must already have its full size when it is passed.
const unsigned char* u8(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* u8(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

// Throwing ends the running test with the failed step named in the message, so callers need no
// error handling of their own.
void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("browser peer: ") + what);
}

std::string encode_base64(std::string_view bytes, bool url) {
    // Base64 turns each started group of 3 bytes into 4 characters, and EVP_EncodeBlock also
    // writes a closing NUL, hence the extra one. For 32 bytes that is 4 * 11 + 1 = 45. The call
    // returns 44, and the URL form then drops one "=" to leave 43.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(u8(out), u8(bytes), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    if (url) {
        while (out.ends_with('=')) out.pop_back();
        for (char& c : out) c = c == '+' ? '-' : c == '/' ? '_' : c;
    }
    return out;
}

std::string decode_base64(std::string text, bool url) {
    if (url) {
        // The URL alphabet is mapped back and the padding restored, because EVP_DecodeBlock takes
        // whole groups of four: 43 characters become 44.
        for (char& c : text) c = c == '-' ? '+' : c == '_' ? '/' : c;
        while (text.size() % 4 != 0) text += '=';
    }
    check(text.size() % 4 == 0, "base64 length");
    std::string out(text.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(u8(out), u8(text), static_cast<int>(text.size()));
    check(n >= 0, "base64 text");
    // EVP_DecodeBlock counts padding as zero bytes, so they are taken off here. 44 characters
    // ending in one "=" decode to 33 bytes, of which 32 are real.
    std::size_t pad = text.ends_with("==") ? 2 : text.ends_with('=') ? 1 : 0;
    out.resize(static_cast<std::size_t>(n) - pad);
    return out;
}

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct CtxFree {
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};

// Returns one public coordinate as exactly 32 bytes. The padding matters because a number with
// leading zero bytes would otherwise come out shorter, and a JWK needs the full width for P-256.
// OpenSSL allocates the number, and it is freed here.
std::string coordinate(EVP_PKEY* key, const char* name) {
    BIGNUM* n = nullptr;
    check(EVP_PKEY_get_bn_param(key, name, &n) == 1, "coordinate");
    std::string out(32, '\0');
    BN_bn2binpad(n, u8(out), 32);
    BN_free(n);
    return out;
}

}  // namespace

std::string hex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    // The loop variable is unsigned so that bytes from 0x80 up do not shift to a negative index:
    // 0xAF gives 10 and 15, printed as "af".
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string unhex(std::string_view text) {
    std::string out;
    // Reads two digits at a time and ignores a single digit left at the end, so "4a6" gives the
    // one byte 0x4a. A pair that does not start with a hex digit makes std::stoi throw.
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        out += static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16));
    }
    return out;
}

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(u8(bytes), bytes.size(), digest);
    return hex(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

std::string b64(std::string_view bytes) { return encode_base64(bytes, false); }
std::string unb64(std::string_view text) { return decode_base64(std::string(text), false); }
std::string b64url(std::string_view bytes) { return encode_base64(bytes, true); }
std::string unb64url(std::string_view text) { return decode_base64(std::string(text), true); }

// Returns the ciphertext followed by the 16-byte tag, the layout that Web Crypto uses. The key
// must be 32 bytes, as AES-256 reads that many whatever the length of the view.
std::string gcm_seal(std::string_view key, std::string_view iv, std::string_view plaintext) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    std::string out(plaintext.size() + 16, '\0');
    int n = 0;
    int m = 0;
    // The cipher is chosen first without a key, because the IV length has to be set before the IV
    // is read. The chain stops at the first failing call.
    bool ok = EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr) == 1 &&
              EVP_EncryptInit_ex(ctx, nullptr, nullptr, u8(key), u8(iv)) == 1 &&
              EVP_EncryptUpdate(ctx, u8(out), &n, u8(plaintext), static_cast<int>(plaintext.size())) == 1 &&
              EVP_EncryptFinal_ex(ctx, u8(out) + n, &m) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, 16, u8(out) + plaintext.size()) == 1;
    // Freed before check() so that a failure does not leak the context.
    EVP_CIPHER_CTX_free(ctx);
    check(ok, "seal");
    return out;
}

// Gives no value when the input is shorter than a tag or does not authenticate, so a test can
// expect a refusal without catching an exception.
std::optional<std::string> gcm_open(std::string_view key, std::string_view iv, std::string_view sealed) {
    if (sealed.size() < 16) return std::nullopt;
    std::string body(sealed.substr(0, sealed.size() - 16));
    std::string tag(sealed.substr(sealed.size() - 16));
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    std::string out(body.size(), '\0');
    int n = 0;
    int m = 0;
    // The tag has to be set before the final call, which is where it is compared. Until that call
    // succeeds the bytes in out are unverified, and they are dropped if it fails.
    bool ok = EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(iv.size()), nullptr) == 1 &&
              EVP_DecryptInit_ex(ctx, nullptr, nullptr, u8(key), u8(iv)) == 1 &&
              EVP_DecryptUpdate(ctx, u8(out), &n, u8(body), static_cast<int>(body.size())) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, 16, tag.data()) == 1 &&
              EVP_DecryptFinal_ex(ctx, u8(out) + n, &m) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) return std::nullopt;
    return out;
}

// The ciphertext digest covers the raw sealed bytes, tag included, and not their base64 text. The
// label is stored as the schema version and is not part of what the encryption authenticates.
nlohmann::json browser_envelope(std::string_view key, std::string_view iv, std::string_view label,
                                std::string_view plaintext) {
    std::string sealed = gcm_seal(key, iv, plaintext);
    return {{"ciphertext", b64(sealed)},
            {"ciphertext_sha256", sha256_hex(sealed)},
            {"iv", b64(iv)},
            {"plaintext_sha256", sha256_hex(plaintext)},
            {"schema_version", std::string(label)}};
}

// Checks in the order the data is unwrapped: the digest of the sealed bytes, then the tag, then
// the digest of the plaintext. Each has its own message, so a failing test shows which layer was
// wrong. A missing field throws from at().
std::string open_browser_envelope(std::string_view key, const nlohmann::json& envelope) {
    std::string sealed = unb64(envelope.at("ciphertext").get<std::string>());
    check(sha256_hex(sealed) == envelope.at("ciphertext_sha256").get<std::string>(), "ciphertext digest");
    auto plaintext = gcm_open(key, unb64(envelope.at("iv").get<std::string>()), sealed);
    check(plaintext.has_value(), "authentication");
    check(sha256_hex(*plaintext) == envelope.at("plaintext_sha256").get<std::string>(), "plaintext digest");
    return *plaintext;
}

// Holds the OpenSSL key behind key_, so its type is needed nowhere but here.
struct BrowserKeyPair::Key {
    std::unique_ptr<EVP_PKEY, PkeyFree> pkey;
};

BrowserKeyPair::BrowserKeyPair() : key_(std::make_unique<Key>()) {
    key_->pkey.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    check(key_->pkey != nullptr, "keygen");
}

// Defaulted at a point where Key is complete, which the unique_ptr needs in order to destroy it.
BrowserKeyPair::~BrowserKeyPair() = default;

// Publishes the public half alone, in the form that a pairing reply carries to the command.
nlohmann::json BrowserKeyPair::jwk() const {
    return {{"crv", "P-256"},
            {"kty", "EC"},
            {"x", b64url(coordinate(key_->pkey.get(), OSSL_PKEY_PARAM_EC_PUB_X))},
            {"y", b64url(coordinate(key_->pkey.get(), OSSL_PKEY_PARAM_EC_PUB_Y))}};
}

// Redoes the sender's key agreement from the other side: ECDH between the sender's ephemeral
// public key and this private key, then HKDF to the AES key, then the GCM opening. The info text
// must equal the sender's, or another key results and the tag check fails.
std::string BrowserKeyPair::open_pairing(std::string_view ciphertext_b64url, std::string_view iv_b64url,
                                         const nlohmann::json& ephemeral_jwk, std::string_view info) const {
    check(ephemeral_jwk.at("kty") == "EC" && ephemeral_jwk.at("crv") == "P-256", "ephemeral key kind");
    // An uncompressed point is the byte 4 followed by x and y, so 1 + 32 + 32 = 65 bytes for
    // P-256.
    std::string point = "\x04" + unb64url(ephemeral_jwk.at("x").get<std::string>()) +
                        unb64url(ephemeral_jwk.at("y").get<std::string>());
    char group[] = "prime256v1";
    // The parameters point into group and point without copying them, so both must live until the
    // key is built. A length of 0 makes OpenSSL measure the group name itself.
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
                           OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()),
                           OSSL_PARAM_construct_end()};
    std::unique_ptr<EVP_PKEY_CTX, CtxFree> from(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* raw = nullptr;
    check(EVP_PKEY_fromdata_init(from.get()) == 1 &&
              EVP_PKEY_fromdata(from.get(), &raw, EVP_PKEY_PUBLIC_KEY, params) == 1,
          "ephemeral key");
    std::unique_ptr<EVP_PKEY, PkeyFree> peer(raw);
    std::unique_ptr<EVP_PKEY_CTX, CtxFree> derive(EVP_PKEY_CTX_new_from_pkey(nullptr, key_->pkey.get(), nullptr));
    // On input this is the room in the buffer, on output the bytes written. The shared secret for
    // P-256 is one 32-byte coordinate, so another length is an error.
    std::size_t length = 32;
    std::string secret(32, '\0');
    check(EVP_PKEY_derive_init(derive.get()) == 1 && EVP_PKEY_derive_set_peer(derive.get(), peer.get()) == 1 &&
              EVP_PKEY_derive(derive.get(), u8(secret), &length) == 1 && length == 32,
          "derive");

    std::string key(32, '\0');
    std::unique_ptr<EVP_PKEY_CTX, CtxFree> hkdf(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr));
    std::size_t key_length = key.size();
    // No salt is set, which HKDF treats as a block of zeros, so the sender must not use one
    // either. The raw ECDH secret is not used as a key directly; the derived 32 bytes are.
    check(EVP_PKEY_derive_init(hkdf.get()) == 1 && EVP_PKEY_CTX_set_hkdf_md(hkdf.get(), EVP_sha256()) == 1 &&
              EVP_PKEY_CTX_set1_hkdf_key(hkdf.get(), u8(secret), static_cast<int>(secret.size())) == 1 &&
              EVP_PKEY_CTX_add1_hkdf_info(hkdf.get(), u8(info), static_cast<int>(info.size())) == 1 &&
              EVP_PKEY_derive(hkdf.get(), u8(key), &key_length) == 1,
          "hkdf");
    auto plaintext = gcm_open(key, unb64url(iv_b64url), unb64url(ciphertext_b64url));
    check(plaintext.has_value(), "pairing authentication");
    return *plaintext;
}

}  // namespace corvane_test
