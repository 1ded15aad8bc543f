// The cryptographic primitives of the chat subsystem, on OpenSSL: the
// operating system's secure random source, AES-256-GCM, HKDF-SHA-256 and
// P-256 key agreement. Byte strings travel as std::string; nothing here
// encodes or decodes text.
//
// Pure functions apart from the random source; safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "corvane/error.hpp"

namespace corvane::crypto {

inline constexpr std::size_t kAesKeyBytes = 32;
inline constexpr std::size_t kGcmIvBytes = 12;
inline constexpr std::size_t kGcmTagBytes = 16;

// `count` bytes from the secure random source; fails with
// "secure random generation failed: {reason}".
Result<std::string> random_bytes(std::size_t count);

// A random version-4 UUID as 32 lower-case hexadecimal digits.
Result<std::string> random_uuid_hex();

// AES-256-GCM without associated data; the 16-byte tag follows the
// ciphertext. Nothing when the key is not 32 bytes, the IV not 12 bytes, or
// (opening) the tag does not authenticate.
std::optional<std::string> aes256gcm_seal(std::string_view key, std::string_view iv, std::string_view plaintext);
std::optional<std::string> aes256gcm_open(std::string_view key, std::string_view iv, std::string_view sealed);

// HKDF with SHA-256: extract without salt (a zero salt of hash length),
// expand with `info` to `length` bytes. Nothing when the library refuses.
std::optional<std::string> hkdf_sha256(std::string_view input_key, std::string_view info, std::size_t length);

// One side of a P-256 agreement with a fresh ephemeral key. The peer's
// public key is given by its 32-byte big-endian affine coordinates.
struct P256Agreement {
    std::string shared_secret;  // the 32-byte x-coordinate of the shared point
    std::string public_x;       // the ephemeral public key, 32 bytes each
    std::string public_y;

    ~P256Agreement();  // wipes the shared secret
    P256Agreement() = default;
    P256Agreement(P256Agreement&&) = default;
    P256Agreement& operator=(P256Agreement&&) = default;
};

// Fails with the curve library's error when the peer's point is not on the
// curve, and with "ephemeral public key missing x coordinate" (or y) when
// the ephemeral key has no affine coordinates.
Result<P256Agreement> p256_agree_ephemeral(std::string_view peer_x, std::string_view peer_y);

// Overwrites the bytes of a secret before it is released.
void wipe(std::string& secret);

}  // namespace corvane::crypto
