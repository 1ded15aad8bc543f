// A job's final output for the browser: capped, wrapped in a result record
// and sealed into a result envelope (envelope.hpp, with an extra
// `truncated` member), and the compact receipt sent in its place when the
// service refuses the full result metadata.
//
// The record, compact JSON with sorted keys:
//   {"schema_version":"{domain}/chat-result-v1","stderr":..,"stdout":..,
//    "truncated":false}
// Output longer than 64,000 bytes in all keeps its head and its tail with
// a marker between them.
//
// Pure functions apart from the random source; safe from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "corvane/error.hpp"

namespace corvane::inbox {

struct InboxConfig;

inline constexpr std::size_t kResultOutputBytes = 64000;
inline constexpr std::string_view kTruncationMarker = "\n\n[... output truncated; final output follows ...]\n\n";

// At most `max` bytes: all of them when they fit; the last `max` bytes when
// `max` is at most the marker's length; else a third of the room from the
// head, the marker and the rest from the tail. Cuts fall on bytes.
std::string truncate_bytes_preserving_tail(std::string_view bytes, std::size_t max);

// The record (before sealing), output capped and read as UTF-8 with
// invalid sequences replaced.
nlohmann::json result_record(std::string_view stdout_bytes, std::string_view stderr_bytes);

// The sealed result. Errors: the key's, the random source's, "result
// encryption failed".
Result<nlohmann::json> encrypt_result_payload(const InboxConfig& config, std::string_view stdout_bytes,
                                              std::string_view stderr_bytes);

// The receipt: 24 descriptive members copied from the full metadata (each
// with its default when missing), `encrypted_result_omitted` true, the
// reason ("result_too_large" or "metadata_rejected") and the note.
nlohmann::json compact_result_metadata(const nlohmann::json& metadata, std::string_view omitted_reason,
                                       std::string_view browser_output_note);

}  // namespace corvane::inbox
