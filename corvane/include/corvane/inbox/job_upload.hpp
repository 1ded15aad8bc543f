// Claiming a queued job and posting its result to the service.
//
// Both requests carry the poll token, the runner-session identifier, the
// CLI version and, when one is given and not blank, the write authority as
// headers. The calls return the service client's own error, so callers can
// tell a refusal (and its status) from a transport failure;
// `post_result_with_oversize_fallback` retries once with a compact receipt
// when the service refuses the result as too large or its metadata as
// invalid.
//
// Each call is one request on the caller's task; nothing is shared.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "corvane/api/client.hpp"
#include "corvane/error.hpp"
#include "corvane/task.hpp"

namespace corvane::inbox {

struct InboxConfig;

// The job id goes into the path as one percent-encoded segment, whatever it
// holds: a "/" is encoded, and so are the dots of a "." or ".." segment,
// which a URL would otherwise resolve away. An id that check_job_id refuses
// is still answered this way (it names no file here).
//
// POST /inbox/jobs/{job}/claim with {"device_id","write_authority"}.
Task<api::ApiResult<void>> claim_job(const api::ApiClient& client, const InboxConfig& config, std::string job_id,
                                     std::string runner_session_id, std::optional<std::string> write_authority);

// POST /inbox/jobs/{job}/result with {"device_id","error_message",
// "result_metadata","status","write_authority"}.
Task<api::ApiResult<void>> post_result(const api::ApiClient& client, const InboxConfig& config, std::string job_id,
                                       std::string runner_session_id, std::string status,
                                       std::optional<std::string> write_authority,
                                       std::optional<std::string> error_message, nlohmann::json metadata);

// post_result of status "failed" with `reason` as the error message, for a
// job that stopped before it completed (or never ran): metadata
// {"action": "execute_review", "mode": mode, "safe_summary": "job failed
// before completion"}.
Task<api::ApiResult<void>> post_failed_before_completion(const api::ApiClient& client, const InboxConfig& config,
                                                         std::string job_id, std::string runner_session_id,
                                                         std::optional<std::string> write_authority,
                                                         std::string mode, std::string reason);

// A 400 refusal whose message holds "invalid_result_metadata", or whose JSON
// body's "error" is that text.
bool is_invalid_result_metadata_error(const api::ApiClientError& error);

// post_result; on a 413 or rejected metadata, a status line and one more
// post with the compact receipt. Errors: the first one when it is neither,
// else the retry's.
Task<api::ApiResult<void>> post_result_with_oversize_fallback(const api::ApiClient& client, const InboxConfig& config,
                                                              std::string runner_session_id, std::string job_id,
                                                              std::string status,
                                                              std::optional<std::string> write_authority,
                                                              std::optional<std::string> error_message,
                                                              nlohmann::json metadata);

}  // namespace corvane::inbox
