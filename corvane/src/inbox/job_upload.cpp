/*
 * Reports the progress of an inbox job to the server: that it was claimed, and how it ended. The
 * claim and result calls each build a JSON body, a path with the encoded job id and a common set
 * of headers, then send them through one POST helper that drops the reply body. The fallback
 * variant sits on top of the plain result call and uploads a compact receipt when the server turns
 * the full metadata down for its size or its form.
 */
#include "corvane/inbox/job_upload.hpp"

#include "corvane/cli/cli.hpp"
#include "corvane/inbox/config.hpp"
#include "corvane/inbox/result_payload.hpp"
#include "corvane/output/console.hpp"
#include "zenk/text/whitespace.hpp"

namespace corvane::inbox {
namespace {

api::HttpHeaders job_headers(const InboxConfig& config, const std::string& runner_session_id,
                             const std::optional<std::string>& write_authority) {
    api::HttpHeaders headers{
        {"x-corvane-inbox-poll-token", config.poll_token},
        {"x-corvane-inbox-runner-session", runner_session_id},
        {"x-corvane-cli-version", std::string(cli::kVersion)},
    };
    // A missing or blank authority sends no header at all. Trimming is used for the test only: the
    // header carries the value unchanged.
    if (write_authority && !zenk::text::trim(*write_authority).empty()) {
        headers.emplace_back("x-corvane-runner-write-authority", *write_authority);
    }
    return headers;
}

// One path segment that stays one segment: a dot segment would be resolved
// away when the path is joined to the base URL ("jobs/../result").
std::string job_path_segment(std::string_view job_id) {
    // Only the exact names "." and ".." are dot segments. An id such as "a..b" merely contains
    // dots and takes the ordinary encoding.
    if (job_id == "." || job_id == "..") return api::percent_encode(job_id, "");
    return api::percent_encode_component(job_id);
}

// The path, body and headers are taken by value because a coroutine keeps its by-value parameters
// in its own frame across the wait. The client is held by reference and must outlive the task.
Task<api::ApiResult<void>> post_job(const api::ApiClient& client, std::string path, nlohmann::json body,
                                    api::HttpHeaders headers) {
    auto reply = co_await client.request_json_with_headers(api::HttpMethod::Post, std::move(path), std::move(body),
                                                           std::move(headers));
    if (!reply) co_return std::unexpected(std::move(reply.error()));
    co_return api::ApiResult<void>{};
}

}  // namespace

Task<api::ApiResult<void>> claim_job(const api::ApiClient& client, const InboxConfig& config, std::string job_id,
                                     std::string runner_session_id, std::optional<std::string> write_authority) {
    // The body has the write_authority key in any case, with an empty string when there is none,
    // whereas job_headers leaves its header out.
    nlohmann::json body = {{"device_id", config.device_id}, {"write_authority", write_authority.value_or("")}};
    std::string path = "/inbox/jobs/" + job_path_segment(job_id) + "/claim";
    co_return co_await post_job(client, std::move(path), std::move(body),
                                job_headers(config, runner_session_id, write_authority));
}

Task<api::ApiResult<void>> post_result(const api::ApiClient& client, const InboxConfig& config, std::string job_id,
                                       std::string runner_session_id, std::string status,
                                       std::optional<std::string> write_authority,
                                       std::optional<std::string> error_message, nlohmann::json metadata) {
    nlohmann::json body = {{"device_id", config.device_id},
                           {"error_message", error_message.value_or("")},
                           {"result_metadata", std::move(metadata)},
                           {"status", std::move(status)},
                           {"write_authority", write_authority.value_or("")}};
    std::string path = "/inbox/jobs/" + job_path_segment(job_id) + "/result";
    co_return co_await post_job(client, std::move(path), std::move(body),
                                job_headers(config, runner_session_id, write_authority));
}

// Reports a job that ended early as an ordinary result with status "failed". The reason travels as
// the error message, while the metadata carries only a fixed summary, so details of the failure do
// not end up there.
Task<api::ApiResult<void>> post_failed_before_completion(const api::ApiClient& client, const InboxConfig& config,
                                                         std::string job_id, std::string runner_session_id,
                                                         std::optional<std::string> write_authority,
                                                         std::string mode, std::string reason) {
    nlohmann::json metadata = {
        {"action", "execute_review"}, {"mode", std::move(mode)}, {"safe_summary", "job failed before completion"}};
    co_return co_await post_result(client, config, std::move(job_id), std::move(runner_session_id), "failed",
                                   std::move(write_authority), std::move(reason), std::move(metadata));
}

// Tells a rejection of the metadata from other failures, so that a retry with a smaller receipt
// makes sense. Only a 400 answer counts, and the code may stand anywhere in the message or be the
// exact `error` string of a JSON object body.
bool is_invalid_result_metadata_error(const api::ApiClientError& error) {
    const api::ApiError* answer = error.api_error();
    if (answer == nullptr || answer->status != 400) return false;
    if (answer->message.find("invalid_result_metadata") != std::string::npos) return true;
    if (!answer->body || !answer->body->is_object()) return false;
    auto found = answer->body->find("error");
    // get_ref throws when the value has another type, so the is_string test has to come before it.
    return found != answer->body->end() && found->is_string() &&
           found->get_ref<const std::string&>() == "invalid_result_metadata";
}

// Makes at most two uploads. Mind the argument order: the session id comes before the job id here,
// but after it in post_result, and since both are strings a swap would still compile.
Task<api::ApiResult<void>> post_result_with_oversize_fallback(const api::ApiClient& client, const InboxConfig& config,
                                                              std::string runner_session_id, std::string job_id,
                                                              std::string status,
                                                              std::optional<std::string> write_authority,
                                                              std::optional<std::string> error_message,
                                                              nlohmann::json metadata) {
    // Passed as copies, not moved, because the second upload needs the same values and the receipt
    // is derived from the full metadata.
    auto first = co_await post_result(client, config, job_id, runner_session_id, status, write_authority,
                                      error_message, metadata);
    if (first) co_return first;
    const api::ApiError* answer = first.error().api_error();
    nlohmann::json receipt;
    if (answer != nullptr && answer->status == 413) {
        // The carriage return puts the cursor back at the start of the line, so the notice
        // overwrites a line still being drawn there.
        output::print("\rResult    : " + job_id +
                      " final encrypted payload was too large; uploading compact receipt\n");
        receipt = compact_result_metadata(metadata, "result_too_large",
                                          "The final result was too large to upload. Streamed output may be visible "
                                          "above; full logs stayed on the paired computer.");
    } else if (is_invalid_result_metadata_error(first.error())) {
        output::print("\rResult    : " + job_id + " final metadata was rejected; uploading compact receipt\n");
        receipt = compact_result_metadata(metadata, "metadata_rejected",
                                          "The local runner completed, but the full result metadata was rejected by "
                                          "the server. A compact completion receipt was uploaded instead.");
    } else {
        // Other failures, such as a lost connection or a 500 answer, go back to the caller
        // untouched, since a smaller body would not answer them.
        co_return first;
    }
    // The status and error message are the same as in the first attempt; only the metadata is
    // replaced. If this upload fails too, its error is the one returned.
    co_return co_await post_result(client, config, std::move(job_id), std::move(runner_session_id), std::move(status),
                                   std::move(write_authority), std::move(error_message), std::move(receipt));
}

}  // namespace corvane::inbox
