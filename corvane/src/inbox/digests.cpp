/*
 * Computes SHA-256 digests as lowercase hex, and from them the hashes for invite pins and refresh
 * keys. Both invite hashes go through salted(), each with its own label, so the same secret gives
 * different hashes for the two uses.
 */
#include "corvane/inbox/digests.hpp"

#include <openssl/sha.h>

#include "zenk/text/whitespace.hpp"

namespace corvane::inbox {

namespace {

// Changing a label orphans every stored invite: bump the version instead.
constexpr std::string_view kPinLabel = "corvane-runner-invite-pin-v1";
constexpr std::string_view kRefreshLabel = "corvane-runner-invite-refresh-v1";

std::string salted(std::string_view label, std::string_view workspace_id, std::string_view secret) {
    std::string text;
    text.reserve(label.size() + workspace_id.size() + secret.size() + 2);
    // Hashes "label:workspace:secret"; the 2 reserved above is for the colons. Spaces around the
    // secret do not change the hash, but those around the workspace id do.
    text.append(label).append(":").append(workspace_id).append(":").append(zenk::text::trim(secret));
    return sha256_hex(text);
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out(2 * SHA256_DIGEST_LENGTH, '0');
    for (std::size_t i = 0; i < SHA256_DIGEST_LENGTH; ++i) {
        // High half first: the byte 0xAF becomes 'a' then 'f', giving 64 characters in all.
        out[2 * i] = hex[digest[i] >> 4];
        out[2 * i + 1] = hex[digest[i] & 15];
    }
    return out;
}

std::string runner_invite_pin_hash(std::string_view workspace_id, std::string_view pin) {
    return salted(kPinLabel, workspace_id, pin);
}

std::string runner_invite_refresh_hash(std::string_view workspace_id, std::string_view refresh_key) {
    return salted(kRefreshLabel, workspace_id, refresh_key);
}

}  // namespace corvane::inbox
