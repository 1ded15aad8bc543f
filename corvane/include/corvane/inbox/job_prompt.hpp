// Opening a queued job's prompt: the job must belong to the paired
// workspace, its ciphertext must hash to the advertised digest before
// anything is decrypted, and the decrypted prompt must hash to its advertised
// digest. Advertised digests are compared exactly (lower-case hexadecimal).
//
// `verify_and_decrypt_job` is the whole check as `chat attach` runs it;
// the daemon runs `check_job_workspace`, its own mode policy, then
// `open_job_prompt`.
//
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "corvane/error.hpp"

namespace corvane::inbox {

struct InboxConfig;
struct InboxJob;

// "workspace mismatch: job={job's} local={configured}" unless equal.
Result<void> check_job_workspace(const InboxConfig& config, const InboxJob& job);

// Decrypts the job's ciphertext (already decoded): the key's error, the
// IV's decoder error, "job iv is not 12 bytes", "decrypt failed", or the
// UTF-8 check's error. The text comes back untrimmed.
Result<std::string> decrypt_prompt(const InboxConfig& config, const InboxJob& job, std::string_view ciphertext);

// Decodes the ciphertext, checks its digest ("ciphertext hash mismatch"),
// decrypts it and checks the prompt's digest ("prompt hash mismatch").
Result<std::string> open_job_prompt(const InboxConfig& config, const InboxJob& job);

// The workspace check, the mode check ("attach mode only supports direct
// chat jobs in v1" for any mode but "review"), then `open_job_prompt`.
Result<std::string> verify_and_decrypt_job(const InboxConfig& config, const InboxJob& job);

}  // namespace corvane::inbox
