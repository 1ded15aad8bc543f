/*
 * Wraps OpenSSL for random bytes, AES-256-GCM, HKDF with SHA-256 and a one-time P-256 key
 * agreement, with keys and data passed as raw bytes in strings. Random generation and key
 * agreement report a reason on failure, while sealing, opening and key derivation return only an
 * empty optional. OpenSSL keeps its errors in a per-thread queue, which is cleared on failure so
 * that a stale entry is not later taken for the reason of another error.
 */
#include "corvane/crypto.hpp"

#include <memory>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

namespace corvane::crypto {

namespace {

// The reason of the library's most recent error, and the queue emptied.
std::string library_error() {
    unsigned long code = ERR_peek_last_error();
    // Code 0 means the queue was empty, and a code without a known reason yields null; both fall
    // back to the generic text.
    const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
    std::string text = reason != nullptr ? reason : "unknown library error";
    ERR_clear_error();
    return text;
}

const unsigned char* bytes_of(std::string_view text) { return reinterpret_cast<const unsigned char*>(text.data()); }
unsigned char* bytes_of(std::string& text) { return reinterpret_cast<unsigned char*>(text.data()); }

// These deleters let unique_ptr release the OpenSSL handles on every early return.
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct KdfFree {
    void operator()(EVP_KDF* kdf) const { EVP_KDF_free(kdf); }
};
struct KdfCtxFree {
    void operator()(EVP_KDF_CTX* ctx) const { EVP_KDF_CTX_free(ctx); }
};
struct BnFree {
    void operator()(BIGNUM* n) const { BN_free(n); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;

// The OpenSSL calls guarded by this take an int length, so a larger size would be changed by the
// cast.
bool fits_int(std::size_t n) { return n <= static_cast<std::size_t>(INT32_MAX); }

CipherCtx gcm_context(std::string_view key, std::string_view iv, bool encrypt) {
    // The init call below receives bare pointers and reads as many bytes as the cipher expects, so
    // wrong sizes must be stopped here.
    if (key.size() != kAesKeyBytes || iv.size() != kGcmIvBytes) return nullptr;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return nullptr;
    // The order matters: the cipher is chosen first, then the IV length is set, and only then are
    // key and IV loaded. The final -1 keeps the direction set by the first call.
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kGcmIvBytes), nullptr) != 1 ||
        EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, bytes_of(key), bytes_of(iv), -1) != 1) {
        ERR_clear_error();
        return nullptr;
    }
    return ctx;
}

// Returns a coordinate as exactly 32 big-endian bytes. The padding matters for small values: one
// that needs only 31 bytes gets a leading zero byte instead of a shorter string.
std::optional<std::string> bn_param(const EVP_PKEY* key, const char* name) {
    BIGNUM* raw = nullptr;
    if (EVP_PKEY_get_bn_param(key, name, &raw) != 1 || raw == nullptr) {
        ERR_clear_error();
        return std::nullopt;
    }
    // OpenSSL allocated the number because `raw` was null, so it must be freed here.
    std::unique_ptr<BIGNUM, BnFree> n(raw);
    std::string out(32, '\0');
    if (BN_bn2binpad(n.get(), bytes_of(out), 32) != 32) return std::nullopt;
    return out;
}

}  // namespace

Result<std::string> random_bytes(std::size_t count) {
    std::string out(count, '\0');
    // A count of zero skips the generator and gives an empty string.
    if (count > 0 && (!fits_int(count) || RAND_bytes(bytes_of(out), static_cast<int>(count)) != 1)) {
        return fail("secure random generation failed: " + library_error());
    }
    return out;
}

// Gives 32 lowercase hex digits without dashes. The two masks set the version 4 and variant bits
// of a UUID: byte 6 keeps its low four bits (0xAB becomes 0x4B) and byte 8 its low six (0xFF
// becomes 0xBF).
Result<std::string> random_uuid_hex() {
    auto bytes = random_bytes(16);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    (*bytes)[6] = static_cast<char>((static_cast<unsigned char>((*bytes)[6]) & 0x0F) | 0x40);
    (*bytes)[8] = static_cast<char>((static_cast<unsigned char>((*bytes)[8]) & 0x3F) | 0x80);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (char c : *bytes) {
        // Plain char may be signed, and a negative value would index outside the digit table.
        auto byte = static_cast<unsigned char>(c);
        out += hex[byte >> 4];
        out += hex[byte & 15];
    }
    return out;
}

// The result is the ciphertext followed by the tag, the layout aes256gcm_open expects. The caller
// supplies the IV and must never use it twice with the same key, as GCM loses its protection then.
// No associated data is bound in.
std::optional<std::string> aes256gcm_seal(std::string_view key, std::string_view iv, std::string_view plaintext) {
    if (!fits_int(plaintext.size())) return std::nullopt;
    CipherCtx ctx = gcm_context(key, iv, true);
    if (!ctx) return std::nullopt;
    std::string out(plaintext.size() + kGcmTagBytes, '\0');
    int written = 0;
    int final_written = 0;
    // GCM ciphertext is as long as the plaintext, so the tag belongs right at that offset. It can
    // be fetched only after the final call.
    if (EVP_EncryptUpdate(ctx.get(), bytes_of(out), &written, bytes_of(plaintext),
                          static_cast<int>(plaintext.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), bytes_of(out) + written, &final_written) != 1 ||
        static_cast<std::size_t>(written + final_written) != plaintext.size() ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kGcmTagBytes),
                            bytes_of(out) + plaintext.size()) != 1) {
        ERR_clear_error();
        return std::nullopt;
    }
    return out;
}

std::optional<std::string> aes256gcm_open(std::string_view key, std::string_view iv, std::string_view sealed) {
    // Without this check the subtraction below would wrap around for input shorter than a tag.
    // Input of exactly the tag size is allowed and has an empty body.
    if (sealed.size() < kGcmTagBytes || !fits_int(sealed.size())) return std::nullopt;
    CipherCtx ctx = gcm_context(key, iv, false);
    if (!ctx) return std::nullopt;
    std::string_view body = sealed.substr(0, sealed.size() - kGcmTagBytes);
    // Copied because the control call takes a non-const pointer.
    std::string tag(sealed.substr(body.size()));
    std::string out(body.size(), '\0');
    int written = 0;
    int final_written = 0;
    // The update call already writes plaintext, but only the final call compares the tag. Until
    // then the output is unauthenticated, which is why a failure wipes it before returning.
    bool ok = EVP_DecryptUpdate(ctx.get(), bytes_of(out), &written, bytes_of(body), static_cast<int>(body.size())) ==
                  1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kGcmTagBytes), bytes_of(tag)) ==
                  1 &&
              EVP_DecryptFinal_ex(ctx.get(), bytes_of(out) + written, &final_written) == 1;
    ERR_clear_error();
    if (!ok) {
        wipe(out);
        return std::nullopt;
    }
    out.resize(static_cast<std::size_t>(written + final_written));
    return out;
}

// No salt is passed. HKDF with SHA-256 can give at most 255 * 32 = 8160 bytes; a longer request
// fails.
std::optional<std::string> hkdf_sha256(std::string_view input_key, std::string_view info, std::size_t length) {
    std::unique_ptr<EVP_KDF, KdfFree> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    if (!kdf) {
        ERR_clear_error();
        return std::nullopt;
    }
    std::unique_ptr<EVP_KDF_CTX, KdfCtxFree> ctx(EVP_KDF_CTX_new(kdf.get()));
    if (!ctx) return std::nullopt;
    char digest[] = "SHA256";
    // The parameter constructors take non-const pointers, hence the casts and the local digest
    // array. The length 0 makes OpenSSL measure the digest name itself.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char*>(input_key.data()), input_key.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(info.data()), info.size()),
        OSSL_PARAM_construct_end(),
    };
    std::string out(length, '\0');
    if (EVP_KDF_derive(ctx.get(), bytes_of(out), out.size(), params) != 1) {
        ERR_clear_error();
        return std::nullopt;
    }
    return out;
}

// Also covers the early returns in p256_agree_ephemeral after the secret has been allocated.
P256Agreement::~P256Agreement() { wipe(shared_secret); }

Result<P256Agreement> p256_agree_ephemeral(std::string_view peer_x, std::string_view peer_y) {
    // 0x04 marks an uncompressed point: with 32-byte coordinates this makes 1 + 32 + 32 = 65
    // bytes.
    std::string point = "\x04";
    point.append(peer_x).append(peer_y);
    char group[] = "prime256v1";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size()),
        OSSL_PARAM_construct_end(),
    };
    PkeyCtx from_ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY* raw_peer = nullptr;
    if (!from_ctx || EVP_PKEY_fromdata_init(from_ctx.get()) != 1 ||
        EVP_PKEY_fromdata(from_ctx.get(), &raw_peer, EVP_PKEY_PUBLIC_KEY, params) != 1) {
        return fail(library_error());
    }
    Pkey peer(raw_peer);

    // A new key pair is made for each call, and its private half is freed on return.
    Pkey ephemeral(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!ephemeral) return fail(library_error());

    PkeyCtx derive(EVP_PKEY_CTX_new_from_pkey(nullptr, ephemeral.get(), nullptr));
    std::size_t secret_length = 0;
    // Deriving into a null buffer only reports the size needed; the second call below writes the
    // secret and may lower the length.
    if (!derive || EVP_PKEY_derive_init(derive.get()) != 1 || EVP_PKEY_derive_set_peer(derive.get(), peer.get()) != 1 ||
        EVP_PKEY_derive(derive.get(), nullptr, &secret_length) != 1) {
        return fail(library_error());
    }
    P256Agreement agreement;
    agreement.shared_secret.assign(secret_length, '\0');
    if (EVP_PKEY_derive(derive.get(), bytes_of(agreement.shared_secret), &secret_length) != 1) {
        return fail(library_error());
    }
    agreement.shared_secret.resize(secret_length);

    // The other side needs these public coordinates to compute the same secret.
    auto x = bn_param(ephemeral.get(), OSSL_PKEY_PARAM_EC_PUB_X);
    if (!x) return fail("ephemeral public key missing x coordinate");
    auto y = bn_param(ephemeral.get(), OSSL_PKEY_PARAM_EC_PUB_Y);
    if (!y) return fail("ephemeral public key missing y coordinate");
    agreement.public_x = std::move(*x);
    agreement.public_y = std::move(*y);
    return agreement;
}

// Uses OPENSSL_cleanse because a compiler may drop an ordinary memset on memory that is not read
// again. The string keeps its length, now filled with zeros.
void wipe(std::string& secret) {
    if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
}

}  // namespace corvane::crypto
