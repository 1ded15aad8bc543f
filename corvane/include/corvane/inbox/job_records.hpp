// The chat daemon's records of one job as they cross into the journal and
// the runners: the claimed job, its decrypted and parsed prompt, and the
// outcome of the run.
//
// Only the fields those readers use; the daemon fills them. Plain values;
// safe to move between threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "corvane/error.hpp"

namespace corvane::inbox {

// A job as listed and claimed from the service. Every member is a string;
// only `target_runner_handle` may be missing or null.
struct InboxJob {
    std::string id;  // untrusted: check_job_id (audit.hpp) before using it in a path
    std::string workspace_id;
    std::string mode;               // only "review" runs
    std::string prompt_sha256;      // the advertised digest of the plaintext prompt
    std::string ciphertext_sha256;  // the advertised digest of the ciphertext
    std::optional<std::string> target_runner_handle;
    std::string ciphertext = {};  // standard base64 of the encrypted prompt, tag last
    std::string iv = {};          // standard base64 of its 12-byte IV

    // Fails with the reader's message: a missing member ("missing field
    // `iv`") or one of the wrong type. Unknown members are ignored.
    static Result<InboxJob> from_json(const nlohmann::json& value);
};

// An entry of the job list that is not a job: refused on its own, so the
// jobs beside it still run.
struct RefusedJobEntry {
    // The entry's `id` when the service could route an answer to it: a
    // string, or a whole number as its decimal digits. Still untrusted
    // (check_job_id).
    std::optional<std::string> id;
    std::string mode;    // the entry's `mode` when it is a string
    std::string reason;  // "results[0]: invalid type for `id`: …"
    // Tells the same entry listed again from another, so it is reported once.
    std::size_t fingerprint = 0;
};

// The reply of the job list: `results`, required. A malformed entry goes to
// `refused` rather than failing the whole reply.
struct JobsResponse {
    std::vector<InboxJob> results;
    std::vector<RefusedJobEntry> refused;

    // Taken by value: a caller that moves its reply in has each job's part
    // of it let go as soon as the job is read, so a long list is not held
    // twice.
    static Result<JobsResponse> from_json(nlohmann::json value);
};

// One message of earlier conversation that travels with a prompt; also the
// form of every context message the journal hands out.
struct PromptContextMessage {
    std::string role;  // "user" or "assistant"
    std::string text;

    friend bool operator==(const PromptContextMessage&, const PromptContextMessage&) = default;
};

// The orchestration part of a prompt document.
struct PromptOrchestration {
    std::optional<std::string> orchestration_id;
    std::optional<std::string> kind;
    std::optional<std::vector<std::string>> target_runners;
    std::optional<std::string> target_runner_handle;
};

// A job's prompt after decryption and parsing.
struct ParsedPrompt {
    std::string thread_id = "default";  // never empty
    std::string prompt;                 // empty when the document had none
    std::vector<PromptContextMessage> context;
    std::optional<std::string> browser_key_id;
    std::optional<PromptOrchestration> orchestration;
};

// The outcome of a run as the daemon journals and posts it.
struct LocalRunnerOutput {
    std::string stdout_text;
    std::string stderr_text;
    std::optional<std::int32_t> exit_code;
    bool success = false;
};

}  // namespace corvane::inbox
