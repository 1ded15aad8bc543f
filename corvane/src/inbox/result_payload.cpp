/*
 * Shapes a run's output for delivery: the two streams are cut to a shared byte budget, put in a
 * JSON record and sealed under the inbox key. Cutting works on raw bytes and comes before
 * decoding, so the budget does not count what decoding adds. For a result that is left out, a
 * receipt is built from chosen metadata fields instead.
 */
#include "corvane/inbox/result_payload.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "corvane/inbox/config.hpp"
#include "corvane/inbox/envelope.hpp"
#include "zenk/text/utf8.hpp"

namespace corvane::inbox {

namespace {

// The most stdout may keep, in bytes, when the output is too long and stderr is not empty; the
// rest of the budget is left for stderr.
constexpr std::size_t kStdoutShareWithStderr = 48000;

}  // namespace

std::string truncate_bytes_preserving_tail(std::string_view bytes, std::size_t max) {
    if (bytes.size() <= max) return std::string(bytes);
    // There is no room for the marker and text together, so the last max bytes are kept without
    // it; a max of 0 gives an empty string.
    if (max <= kTruncationMarker.size()) return std::string(bytes.substr(bytes.size() - max));
    // The end gets about twice as much as the start: with 90 bytes left after the marker, 30 go to
    // the head and 60 to the tail. The tail is found by subtraction, so rounding loses nothing and
    // the result is exactly max bytes.
    std::size_t head = (max - kTruncationMarker.size()) / 3;
    std::size_t tail = max - kTruncationMarker.size() - head;
    std::string out(bytes.substr(0, head));
    out.append(kTruncationMarker);
    out.append(bytes.substr(bytes.size() - tail));
    return out;
}

nlohmann::json result_record(std::string_view stdout_bytes, std::string_view stderr_bytes) {
    bool truncated = stdout_bytes.size() + stderr_bytes.size() > kResultOutputBytes;
    std::string out(stdout_bytes);
    std::string err(stderr_bytes);
    if (truncated) {
        // A short stdout takes just its own size: if it has 1000 bytes, stderr gets all of the
        // budget but 1000.
        std::size_t out_budget =
            stderr_bytes.empty() ? kResultOutputBytes : std::min(kStdoutShareWithStderr, stdout_bytes.size());
        out = truncate_bytes_preserving_tail(stdout_bytes, out_budget);
        // The sizes are unsigned, so subtracting a larger stdout would wrap to a huge budget.
        std::size_t err_budget = kResultOutputBytes > out.size() ? kResultOutputBytes - out.size() : 0;
        err = truncate_bytes_preserving_tail(stderr_bytes, err_budget);
    }
    // A cut can fall inside a UTF-8 character; lossy decoding replaces the broken bytes, which a
    // JSON string could not hold.
    return nlohmann::json{
        {"schema_version", schema_label(schema::kResult)},
        {"stderr", zenk::text::decode_utf8_lossy(err)},
        {"stdout", zenk::text::decode_utf8_lossy(out)},
        {"truncated", truncated},
    };
}

Result<nlohmann::json> encrypt_result_payload(const InboxConfig& config, std::string_view stdout_bytes,
                                              std::string_view stderr_bytes) {
    nlohmann::json record = result_record(stdout_bytes, stderr_bytes);
    auto plaintext = compact_json(record);
    if (!plaintext) return std::unexpected(std::move(plaintext.error()));
    auto envelope = seal_envelope(config.key_b64, schema_label(schema::kResultEnvelope), *plaintext,
                                  "result encryption failed");
    // On success the truncated flag is repeated beside the ciphertext, where it can be read
    // without the key.
    if (!envelope) return envelope;
    (*envelope)["truncated"] = record["truncated"];
    return envelope;
}

nlohmann::json compact_result_metadata(const nlohmann::json& metadata, std::string_view omitted_reason,
                                       std::string_view browser_output_note) {
    // This list is the filter: a metadata key not named here does not reach the receipt.
    static const std::pair<const char*, nlohmann::json> kCopied[] = {
        {"mode", nullptr},
        {"action", nullptr},
        {"runner", nullptr},
        {"runner_model", nullptr},
        {"runner_directory", nullptr},
        {"sandbox", nullptr},
        {"ephemeral", true},
        {"stdout_bytes", nullptr},
        {"stderr_bytes", nullptr},
        {"browser_stdout_bytes", nullptr},
        {"browser_stderr_bytes", nullptr},
        {"exit_code", nullptr},
        {"safe_summary", "completed"},
        {"execution", nullptr},
        {"output_delivery", nullptr},
        {"output_type", nullptr},
        {"context_pack_id", nullptr},
        {"context_pack_mode", nullptr},
        {"context_pack_sources", nullptr},
        {"context_source", nullptr},
        {"source_label", nullptr},
        {"local_audit_written", true},
        {"local_stdout_written", true},
        {"local_stderr_written", true},
    };
    nlohmann::json receipt = nlohmann::json::object();
    // The fallback is for an absent key; a key present with null is copied as null. Metadata of
    // {"exit_code": 1, "note": "x"} gives exit_code 1, no note, and safe_summary "completed".
    for (const auto& [key, fallback] : kCopied) {
        auto it = metadata.is_object() ? metadata.find(key) : metadata.end();
        receipt[key] = metadata.is_object() && it != metadata.end() ? *it : fallback;
    }
    receipt["encrypted_result_omitted"] = true;
    receipt["omitted_reason"] = std::string(omitted_reason);
    receipt["browser_output_note"] = std::string(browser_output_note);
    return receipt;
}

}  // namespace corvane::inbox
