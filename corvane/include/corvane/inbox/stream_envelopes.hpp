// Envelopes of a running turn: the stream chunks that carry an agent's
// output to the browser, and control envelopes both ways (the browser's
// interrupt and queue requests, corvane's approval PIN). The seal is the
// one of envelope.hpp.
//
// A stream chunk's plaintext is compact JSON with sorted keys:
//   {"kind":..,"schema_version":"{domain}/chat-stream-chunk-v1","seq":N,
//    "text":..,"truncated":false}
// sealed into an envelope labelled "{domain}/chat-stream-envelope-v1".
// A control envelope is labelled "{domain}/chat-control-envelope-v1"; when
// one is opened only `ciphertext` and `iv` are required, the digests are
// checked when present, and the label is not looked at.
//
// Pure functions apart from the random source; safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "corvane/error.hpp"
#include "corvane/runner/control_prompts.hpp"

namespace corvane::inbox {

struct InboxConfig;

// A chunk carries at most this many bytes of text.
inline constexpr std::size_t kStreamChunkTextBytes = 12000;

// The chunk's plaintext document: the text cut to its first 12,000 bytes
// when longer (a character split by the cut becomes U+FFFD) and
// `truncated` telling so.
nlohmann::json stream_chunk_plaintext(std::uint64_t seq, std::string_view kind, std::string_view text);

// The sealed chunk. Errors: the key's, the random source's, "stream
// encryption failed".
Result<nlohmann::json> encrypt_stream_chunk(const InboxConfig& config, std::uint64_t seq, std::string_view kind,
                                            std::string_view text);

// Seals any document. Errors: serialisation, the key's, the random
// source's, "control encryption failed".
Result<nlohmann::json> encrypt_control_payload(const InboxConfig& config, const nlohmann::json& document);

// Opens a control envelope with the pairing key: "control envelope missing
// ciphertext", "control envelope missing iv", "control ciphertext hash
// mismatch", the key's error, "control iv is not 12 bytes", "control decrypt
// failed", "control plaintext hash mismatch", or the decoder's or JSON
// reader's error.
Result<nlohmann::json> decrypt_control_payload(std::string_view key_b64, const nlohmann::json& envelope);

// Reads one realtime message received while the job `job_id` runs. Only a
// "job.control" message for that job with an `encrypted_control` member
// counts; it is opened, and a document labelled
// "{domain}/chat-runner-control-v1" yields an interrupt (`action`
// "interrupt") or what its `prompt` asks (classify_runner_control_prompt).
// Anything else is no control; an error only when a matching envelope
// cannot be opened.
Result<std::optional<RunnerControlPrompt>> parse_runner_realtime_control(const InboxConfig& config, std::string_view message,
                                                                   std::string_view job_id);

}  // namespace corvane::inbox
