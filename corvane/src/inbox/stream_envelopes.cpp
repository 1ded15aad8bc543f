/*
 * Seals stream chunks and control documents for the realtime channel, and opens control messages
 * that arrive on it. Each kind of envelope carries its own schema label. An incoming message is
 * matched to the job, then decrypted, then checked for its schema and read as an interrupt or a
 * prompt command. A message that does not concern the job yields nothing, while a matching one
 * that cannot be opened yields an error.
 */
#include "corvane/inbox/stream_envelopes.hpp"

#include <nlohmann/json.hpp>

#include "corvane/crypto.hpp"
#include "corvane/inbox/config.hpp"
#include "corvane/inbox/digests.hpp"
#include "corvane/inbox/envelope.hpp"
#include "corvane/json_record.hpp"
#include "zenk/text/utf8.hpp"

namespace corvane::inbox {

namespace {

// The member when it is a string; nothing otherwise (a non-object has none).
std::optional<std::string> string_member(const nlohmann::json& value, const char* key) {
    if (!value.is_object()) return std::nullopt;
    auto it = value.find(key);
    if (it == value.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

nlohmann::json stream_chunk_plaintext(std::uint64_t seq, std::string_view kind, std::string_view text) {
    // The limit counts raw bytes, so the cut can split a character; the lossy decoding below
    // replaces the broken piece.
    bool truncated = text.size() > kStreamChunkTextBytes;
    if (truncated) text = text.substr(0, kStreamChunkTextBytes);
    return nlohmann::json{
        {"kind", zenk::text::decode_utf8_lossy(kind)},
        {"schema_version", schema_label(schema::kStreamChunk)},
        {"seq", seq},
        {"text", zenk::text::decode_utf8_lossy(text)},
        {"truncated", truncated},
    };
}

// seq and kind are sealed along with the text; send_stream_chunk_recorded also puts them in the
// open part of its message.
Result<nlohmann::json> encrypt_stream_chunk(const InboxConfig& config, std::uint64_t seq, std::string_view kind,
                                            std::string_view text) {
    auto plaintext = compact_json(stream_chunk_plaintext(seq, kind, text));
    if (!plaintext) return std::unexpected(std::move(plaintext.error()));
    return seal_envelope(config.key_b64, schema_label(schema::kStreamEnvelope), *plaintext,
                         "stream encryption failed");
}

Result<nlohmann::json> encrypt_control_payload(const InboxConfig& config, const nlohmann::json& document) {
    auto plaintext = compact_json(document);
    if (!plaintext) return std::unexpected(std::move(plaintext.error()));
    return seal_envelope(config.key_b64, schema_label(schema::kControlEnvelope), *plaintext,
                         "control encryption failed");
}

Result<nlohmann::json> decrypt_control_payload(std::string_view key_b64, const nlohmann::json& envelope) {
    auto ciphertext_b64 = string_member(envelope, "ciphertext");
    if (!ciphertext_b64) return fail("control envelope missing ciphertext");
    auto iv_b64 = string_member(envelope, "iv");
    if (!iv_b64) return fail("control envelope missing iv");
    auto ciphertext = decode_base64(*ciphertext_b64);
    if (!ciphertext) return std::unexpected(std::move(ciphertext.error()));
    // The hash is compared when the envelope has one as a string, and passed over otherwise. A
    // mismatch ends here, before the key is decoded.
    if (auto advertised = string_member(envelope, "ciphertext_sha256");
        advertised && *advertised != sha256_hex(*ciphertext)) {
        return fail("control ciphertext hash mismatch");
    }
    auto key = decode_pairing_key(key_b64);
    if (!key) return std::unexpected(std::move(key.error()));
    auto iv = decode_base64(*iv_b64);
    // The key is already decoded at this point, so it has to be wiped before either error is
    // returned.
    if (!iv || iv->size() != crypto::kGcmIvBytes) {
        crypto::wipe(*key);
        if (!iv) return std::unexpected(std::move(iv.error()));
        return fail("control iv is not 12 bytes");
    }
    auto plaintext = crypto::aes256gcm_open(*key, *iv, *ciphertext);
    // Wiped before the result is examined, so success and failure both pass through it.
    crypto::wipe(*key);
    if (!plaintext) return fail("control decrypt failed");
    if (auto advertised = string_member(envelope, "plaintext_sha256");
        advertised && *advertised != sha256_hex(*plaintext)) {
        return fail("control plaintext hash mismatch");
    }
    return parse_json(*plaintext);
}

Result<std::optional<RunnerControlPrompt>> parse_runner_realtime_control(const InboxConfig& config, std::string_view message,
                                                                   std::string_view job_id) {
    auto value = parse_json(message);
    // Text that is not JSON is ignored, not reported as an error.
    if (!value) return std::nullopt;
    // A missing or non-string field gives nothing, which is unequal to any string, so a message
    // that is not an object is turned away here too.
    if (string_member(*value, "type") != "job.control" || string_member(*value, "job_id") != job_id ||
        !value->contains("encrypted_control")) {
        return std::nullopt;
    }
    auto document = decrypt_control_payload(config.key_b64, (*value)["encrypted_control"]);
    if (!document) return std::unexpected(std::move(document.error()));
    // The version lies inside the ciphertext, so it can be tested only after decryption; a
    // document of another schema is ignored.
    if (string_member(*document, "schema_version") != schema_label(schema::kRunnerControl)) return std::nullopt;
    if (string_member(*document, "action") == "interrupt") return InterruptControl{};
    // A missing prompt becomes empty text, which classifies as nothing. "/queue run tests" comes
    // back as a queue request for "run tests".
    return classify_runner_control_prompt(string_member(*document, "prompt").value_or(""));
}

}  // namespace corvane::inbox
