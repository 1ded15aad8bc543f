// Per-job files in "chat-runs" of the store directory: the audit record of
// each job ("{job id}.json") and the names of the job's other files.
//
// Job ids come from the service and become file names (and, percent-encoded,
// URL path segments), so an id must be one plain file name: an id such as
// "../chat" must never name a file outside "chat-runs". Callers check a job
// with `check_job_id` before they write or request anything for it.
//
// Blocking file-system calls; a record written again for the same job
// replaces the earlier one. Plain values; safe to move between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "corvane/error.hpp"

namespace corvane::inbox {

struct InboxJob;

inline constexpr std::string_view kChatRunsDirName = "chat-runs";

struct InboxAudit {
    std::string schema_version;  // "{service domain}/chat-audit-v1"
    std::string job_id;
    std::string workspace_id;
    std::string mode;
    std::string status;  // "completed", "failed" or "delivered"
    std::string prompt_sha256;
    std::string ciphertext_sha256;
    std::optional<std::int32_t> exit_code;
    std::uint64_t stdout_bytes = 0;
    std::uint64_t stderr_bytes = 0;
    std::string created_at;  // RFC 3339 UTC

    // The record in file order (the field order above).
    nlohmann::ordered_json to_json() const;
};

// "{service domain}/chat-audit-v1".
std::string audit_schema_version();

// The record of a job: its id, workspace, mode and advertised hashes, the
// given outcome and the current time. Fails only when the clock cannot be
// written as RFC 3339.
Result<InboxAudit> audit_for_job(const InboxJob& job, std::string status, std::optional<std::int32_t> exit_code,
                                 std::uint64_t stdout_bytes, std::uint64_t stderr_bytes);

// The longest job id taken: with the longest suffix of a job's files
// (".persistent.raw.log") it stays well within a file name's 255 bytes.
inline constexpr std::size_t kMaxJobIdBytes = 200;

// Success when the id is safe as one file name and one URL path segment:
// 1 to kMaxJobIdBytes bytes, not "." or "..", no "/" and no control
// character (NUL included; a control character would also reach the
// console as it is). Otherwise "invalid job id {id as JSON text}: …".
Result<void> check_job_id(std::string_view job_id);

// "{store}/chat-runs", or the store error.
Result<std::filesystem::path> chat_runs_dir();

// "{store}/chat-runs/{job id}{suffix}" (suffix such as ".json" or
// ".stdout.txt"), after `check_job_id`.
Result<std::filesystem::path> job_file_path(std::string_view job_id, std::string_view suffix);

// Writes the record whole with mode 0600 (pretty JSON) and returns its path;
// an invalid job id is refused before anything is written.
Result<std::filesystem::path> write_audit(const InboxAudit& audit);

}  // namespace corvane::inbox
