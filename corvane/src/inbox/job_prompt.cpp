/*
 * Turns an encrypted inbox job into its prompt text, or into an error. The workspace and mode are
 * checked first, then come the ciphertext digest, the decryption and the prompt digest, so a job
 * refused early never causes the pairing key to be decoded. Text is returned only after each of
 * these steps has passed.
 */
#include "corvane/inbox/job_prompt.hpp"

#include "corvane/crypto.hpp"
#include "corvane/inbox/config.hpp"
#include "corvane/inbox/digests.hpp"
#include "corvane/inbox/envelope.hpp"
#include "corvane/inbox/job_records.hpp"
#include "zenk/text/utf8.hpp"

namespace corvane::inbox {

Result<void> check_job_workspace(const InboxConfig& config, const InboxJob& job) {
    if (job.workspace_id != config.workspace_id) {
        return fail("workspace mismatch: job=" + job.workspace_id + " local=" + config.workspace_id);
    }
    return {};
}

Result<std::string> decrypt_prompt(const InboxConfig& config, const InboxJob& job, std::string_view ciphertext) {
    auto key = decode_pairing_key(config.key_b64);
    if (!key) return key;
    auto iv = decode_base64(job.iv);
    if (!iv) {
        // The decoded key is in memory from here on, so each way out of the function wipes it
        // first.
        crypto::wipe(*key);
        return iv;
    }
    if (iv->size() != crypto::kGcmIvBytes) {
        crypto::wipe(*key);
        return fail("job iv is not 12 bytes");
    }
    auto plaintext = crypto::aes256gcm_open(*key, *iv, ciphertext);
    crypto::wipe(*key);
    if (!plaintext) return fail("decrypt failed");
    if (auto bad = zenk::text::validate_utf8(*plaintext)) return fail(bad->describe());
    return std::move(*plaintext);
}

Result<std::string> open_job_prompt(const InboxConfig& config, const InboxJob& job) {
    auto ciphertext = decode_base64(job.ciphertext);
    if (!ciphertext) return ciphertext;
    // The digest covers the decoded bytes, not the base64 text, and is compared as an exact
    // string, so the job must spell it just as sha256_hex does.
    if (sha256_hex(*ciphertext) != job.ciphertext_sha256) return fail("ciphertext hash mismatch");
    auto plaintext = decrypt_prompt(config, job, *ciphertext);
    if (!plaintext) return plaintext;
    if (sha256_hex(*plaintext) != job.prompt_sha256) return fail("prompt hash mismatch");
    return plaintext;
}

Result<std::string> verify_and_decrypt_job(const InboxConfig& config, const InboxJob& job) {
    if (auto same = check_job_workspace(config, job); !same) return std::unexpected(std::move(same.error()));
    if (job.mode != "review") return fail("attach mode only supports direct chat jobs in v1");
    return open_job_prompt(config, job);
}

}  // namespace corvane::inbox
