// The seal every envelope between the browser and corvane shares: the
// pairing key (32 bytes, standard base64 in `InboxConfig::key_b64`),
// AES-256-GCM with a fresh 12-byte IV and no associated data, the tag after
// the ciphertext, and a JSON object of five members (sorted):
//
//   {"ciphertext": base64(ciphertext + tag), "ciphertext_sha256": hex,
//    "iv": base64(iv), "plaintext_sha256": hex, "schema_version": label}
//
// Base64 here is the standard alphabet with padding, strict on decoding.
// Plaintexts are compact JSON (generic objects with sorted keys), and
// `plaintext_sha256` covers exactly those bytes.
//
// Pure functions apart from the random source; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "corvane/error.hpp"

namespace corvane::inbox {

// Names of the envelope family; `schema_label` puts the service domain in
// front ("corvane.chat/chat-prompt-v1").
namespace schema {
inline constexpr std::string_view kPrompt = "/chat-prompt-v1";
inline constexpr std::string_view kStreamChunk = "/chat-stream-chunk-v1";
inline constexpr std::string_view kStreamEnvelope = "/chat-stream-envelope-v1";
inline constexpr std::string_view kControlEnvelope = "/chat-control-envelope-v1";
inline constexpr std::string_view kRunnerControl = "/chat-runner-control-v1";
inline constexpr std::string_view kResult = "/chat-result-v1";
inline constexpr std::string_view kResultEnvelope = "/chat-result-envelope-v1";
inline constexpr std::string_view kApprovalPin = "/chat-approval-pin-v1";
}  // namespace schema

std::string schema_label(std::string_view name);

// Standard base64 with padding. Decoding fails with the decoder's reason.
std::string encode_base64(std::string_view bytes);
Result<std::string> decode_base64(std::string_view text);

// The pairing key's bytes: the decoder's error, or "local pairing key is not
// 32 bytes".
Result<std::string> decode_pairing_key(std::string_view key_b64);

// Compact JSON text (no white space); a string that is not UTF-8 is an
// error.
Result<std::string> compact_json(const nlohmann::json& value);

// Seals `plaintext` under the pairing key with a fresh IV into the
// five-member envelope. Errors: the key's, "secure random generation failed:
// {}", or `failure` when the cipher fails.
Result<nlohmann::json> seal_envelope(std::string_view key_b64, std::string_view label, std::string_view plaintext,
                                     std::string_view failure);
// The same with a given key and IV (raw bytes, 32 and 12).
Result<nlohmann::json> seal_envelope_with_iv(std::string_view key, std::string_view iv, std::string_view label,
                                             std::string_view plaintext, std::string_view failure);

}  // namespace corvane::inbox
