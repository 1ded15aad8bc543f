/*
 * Builds an audit record for an inbox job and stores it as a JSON file named after the job id.
 * audit_for_job copies identifiers and digests from the job and stamps the current time;
 * write_audit serialises the record and writes it to the path from job_file_path. That path is
 * built only after check_job_id has accepted the id as a single file name. Errors from each step
 * are handed back unchanged through Result.
 */
#include "corvane/inbox/audit.hpp"

#include <nlohmann/json.hpp>

#include "corvane/auth/store.hpp"
#include "corvane/inbox/job_records.hpp"
#include "corvane/inbox/private_files.hpp"
#include "corvane/inbox/time_labels.hpp"
#include "corvane/service.hpp"

namespace corvane::inbox {

nlohmann::ordered_json InboxAudit::to_json() const {
    nlohmann::ordered_json record{
        {"schema_version", schema_version},
        {"job_id", job_id},
        {"workspace_id", workspace_id},
        {"mode", mode},
        {"status", status},
        {"prompt_sha256", prompt_sha256},
        {"ciphertext_sha256", ciphertext_sha256},
    };
    // An absent exit code becomes JSON null, so the key is present in every record and null
    // differs from exit code 0.
    record["exit_code"] = exit_code ? nlohmann::ordered_json(*exit_code) : nlohmann::ordered_json(nullptr);
    record["stdout_bytes"] = stdout_bytes;
    record["stderr_bytes"] = stderr_bytes;
    record["created_at"] = created_at;
    return record;
}

std::string audit_schema_version() { return std::string(kServiceDomain) + "/chat-audit-v1"; }

Result<InboxAudit> audit_for_job(const InboxJob& job, std::string status, std::optional<std::int32_t> exit_code,
                                 std::uint64_t stdout_bytes, std::uint64_t stderr_bytes) {
    auto now = now_iso();
    if (!now) return std::unexpected(std::move(now.error()));
    return InboxAudit{
        .schema_version = audit_schema_version(),
        .job_id = job.id,
        .workspace_id = job.workspace_id,
        .mode = job.mode,
        .status = std::move(status),
        .prompt_sha256 = job.prompt_sha256,
        .ciphertext_sha256 = job.ciphertext_sha256,
        .exit_code = exit_code,
        .stdout_bytes = stdout_bytes,
        .stderr_bytes = stderr_bytes,
        .created_at = std::move(*now),
    };
}

Result<void> check_job_id(std::string_view job_id) {
    bool valid = !job_id.empty() && job_id.size() <= kMaxJobIdBytes && job_id != "." && job_id != "..";
    // The byte is unsigned so that UTF-8 bytes from 0x80 up pass the 0x20 test; as a signed char
    // they would be negative and be refused.
    for (unsigned char c : job_id) valid = valid && c != '/' && c >= 0x20 && c != 0x7f;
    if (valid) return {};
    // The id may hold invalid UTF-8, on which a strict dump throws; the replace handler avoids
    // that, and JSON quoting escapes control characters in the message.
    std::string shown = nlohmann::json(std::string(job_id)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return fail("invalid job id " + shown + ": it must be one file name of 1 to " + std::to_string(kMaxJobIdBytes) +
                " bytes, not `.` or `..`, without `/` or control characters");
}

Result<std::filesystem::path> chat_runs_dir() {
    auto dir = store::global_store_dir();
    if (!dir) return std::unexpected(std::move(dir.error()));
    return *dir / kChatRunsDirName;
}

Result<std::filesystem::path> job_file_path(std::string_view job_id, std::string_view suffix) {
    if (auto valid = check_job_id(job_id); !valid) return std::unexpected(std::move(valid.error()));
    auto dir = chat_runs_dir();
    if (!dir) return dir;
    // The suffix is joined as text before the path step: "a1" with ".json" gives the single name
    // "a1.json".
    return *dir / (std::string(job_id) + std::string(suffix));
}

Result<std::filesystem::path> write_audit(const InboxAudit& audit) {
    auto path = job_file_path(audit.job_id, ".json");
    if (!path) return path;
    if (auto written = write_json_0600(*path, audit.to_json()); !written) return std::unexpected(std::move(written.error()));
    return path;
}

}  // namespace corvane::inbox
