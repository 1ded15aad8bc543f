/*
 * Seals stream chunks and control documents under a shared 32-byte key and opens them again, with
 * the browser_peer helpers acting as the other end. Chunks go one way, from encrypt_stream_chunk
 * to the peer; control envelopes are tested in both directions. On top of that sits the realtime
 * path: a message is matched by type and job, its envelope is opened, and the document inside is
 * classified as an interrupt, a queued prompt or nothing. Results come in three forms that must
 * stay apart: an error, success with no control, and success with a control.
 */
#include "corvane/inbox/stream_envelopes.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "browser_peer.hpp"
#include "corvane/inbox/config.hpp"
#include "corvane/json_record.hpp"

namespace corvane::inbox {
namespace {

using corvane_test::b64;

// Must be 32 bytes long, since decrypt_control_payload refuses other lengths; Refusals tries 31.
const std::string kStreamKey(32, 'K');
// Twelve bytes, the length the opener demands. Fixing it keeps the peer's envelopes the same from
// run to run, while encrypt_stream_chunk picks its own IV.
const std::string kStreamIv = "0123456789ab";

InboxConfig stream_config() {
    InboxConfig config;
    config.key_b64 = b64(kStreamKey);
    return config;
}

// Opens a chunk as the peer would and parses the plaintext. The parse throws on text that is not
// JSON, which also fails the calling test.
nlohmann::json opened_chunk(const nlohmann::json& envelope) {
    return nlohmann::json::parse(corvane_test::open_browser_envelope(kStreamKey, envelope));
}

TEST(StreamChunk, TheBrowserOpensIt) {
    auto envelope = encrypt_stream_chunk(stream_config(), 7, "stderr", "line \xe2\x9c\x93\n");
    ASSERT_TRUE(envelope) << envelope.error().report();
    EXPECT_EQ(envelope->at("schema_version"), "corvane.chat/chat-stream-envelope-v1");
    std::string plaintext = corvane_test::open_browser_envelope(kStreamKey, *envelope);
    // Compared as text, not as parsed JSON, to pin the exact bytes: members in sorted order, no
    // blanks, the check mark as raw UTF-8 and the newline escaped.
    EXPECT_EQ(plaintext,
              "{\"kind\":\"stderr\",\"schema_version\":\"corvane.chat/chat-stream-chunk-v1\",\"seq\":7,"
              "\"text\":\"line \xe2\x9c\x93\\n\",\"truncated\":false}");

    // Sealing the same chunk twice must use a new IV, so the ciphertext changes too. The plaintext
    // digest stays equal because it depends on the plaintext alone.
    auto again = encrypt_stream_chunk(stream_config(), 7, "stderr", "line \xe2\x9c\x93\n");
    EXPECT_NE(again->at("iv"), envelope->at("iv"));
    EXPECT_NE(again->at("ciphertext"), envelope->at("ciphertext"));
    EXPECT_EQ(again->at("plaintext_sha256"), envelope->at("plaintext_sha256"));
}

TEST(StreamChunk, TextIsCutAt12000Bytes) {
    // The limit is inclusive: 12,000 bytes pass whole and unmarked, and one byte more loses that
    // byte and sets truncated.
    auto exact = opened_chunk(*encrypt_stream_chunk(stream_config(), 1, "stdout", std::string(12000, 'a')));
    EXPECT_EQ(exact["text"].get<std::string>().size(), 12000u);
    EXPECT_EQ(exact["truncated"], false);

    auto cut = opened_chunk(*encrypt_stream_chunk(stream_config(), 1, "stdout", std::string(12001, 'a')));
    EXPECT_EQ(cut["text"], std::string(12000, 'a'));
    EXPECT_EQ(cut["truncated"], true);

    // A four-byte character straddling the cut: its first two bytes are
    // kept and read as one replacement character.
    std::string text = std::string(11998, 'a') + "\xf0\x9f\x98\x80" + "tail";
    auto split = opened_chunk(*encrypt_stream_chunk(stream_config(), 1, "stdout", text));
    // The limit counts input bytes, so the result may be longer: 11,998 letters plus the
    // three-byte replacement character make 12,001 bytes. "tail" lies wholly past the cut.
    EXPECT_EQ(split["text"], std::string(11998, 'a') + "\xef\xbf\xbd");
    EXPECT_EQ(split["truncated"], true);
}

TEST(ControlEnvelope, SealedForTheBrowser) {
    // The members are given as b, a but sealed as a, b, because nlohmann::json keeps object
    // members sorted by name.
    auto envelope = encrypt_control_payload(stream_config(), {{"b", 1}, {"a", "x"}});
    ASSERT_TRUE(envelope);
    EXPECT_EQ(envelope->at("schema_version"), "corvane.chat/chat-control-envelope-v1");
    EXPECT_EQ(corvane_test::open_browser_envelope(kStreamKey, *envelope), R"({"a":"x","b":1})");
    EXPECT_EQ(decrypt_control_payload(stream_config().key_b64, *envelope).value(), (nlohmann::json{{"a", "x"}, {"b", 1}}));
}

TEST(ControlEnvelope, OpensWhatTheBrowserSealed) {
    // The label is arbitrary here and opening still succeeds, so decrypt_control_payload does not
    // insist on the label that encrypt_control_payload writes.
    auto envelope = corvane_test::browser_envelope(kStreamKey, kStreamIv, "any label", R"({"action":"interrupt"})");
    EXPECT_EQ(decrypt_control_payload(b64(kStreamKey), envelope).value(), (nlohmann::json{{"action", "interrupt"}}));
    // Digests are compared when present, as the two mismatch cases in Refusals show, but their
    // absence is no error.
    envelope.erase("ciphertext_sha256");
    envelope.erase("plaintext_sha256");
    EXPECT_TRUE(decrypt_control_payload(b64(kStreamKey), envelope)) << "the digests are optional";
}

TEST(ControlEnvelope, Refusals) {
    const nlohmann::json good = corvane_test::browser_envelope(kStreamKey, kStreamIv, "l", R"({"a":1})");
    // One way to spoil an envelope or its key, with the whole error message expected for it.
    struct Case {
        const char* what;
        nlohmann::json envelope;
        std::string key_b64;
        std::string error;
    };
    // Changes one member of a fresh copy, so good stays intact and the cases do not affect each
    // other.
    auto with = [&](const char* member, nlohmann::json value) {
        nlohmann::json copy = good;
        copy[member] = std::move(value);
        return copy;
    };
    std::string sealed = corvane_test::unb64(good["ciphertext"].get<std::string>());
    // Flips the lowest bit of the first ciphertext byte. The digest is then recomputed below,
    // since a stale one would end the call with "control ciphertext hash mismatch" before
    // decryption is reached.
    sealed[0] ^= 1;
    nlohmann::json tampered = with("ciphertext", b64(sealed));
    tampered["ciphertext_sha256"] = corvane_test::sha256_hex(sealed);
    // The messages also pin the order of checks. The bad base64 case still carries the digest of
    // the good ciphertext, yet reports the decoding error: byte 10 is the newline, at offset 2 of
    // "AA\nA".
    const Case cases[] = {
        {"not an object", "text", b64(kStreamKey), "control envelope missing ciphertext"},
        {"ciphertext not a string", with("ciphertext", 5), b64(kStreamKey), "control envelope missing ciphertext"},
        {"no iv", nlohmann::json{{"ciphertext", "AAAA"}}, b64(kStreamKey), "control envelope missing iv"},
        {"bad base64", with("ciphertext", "AA\nA"), b64(kStreamKey), "invalid base64 byte 10, offset 2"},
        {"wrong ciphertext digest", with("ciphertext_sha256", std::string(64, '0')), b64(kStreamKey),
         "control ciphertext hash mismatch"},
        {"short key", good, b64(std::string(31, 'K')), "local pairing key is not 32 bytes"},
        {"short iv", with("iv", b64("12345678901")), b64(kStreamKey), "control iv is not 12 bytes"},
        {"tampered", tampered, b64(kStreamKey), "control decrypt failed"},
        {"wrong plaintext digest", with("plaintext_sha256", std::string(64, '0')), b64(kStreamKey),
         "control plaintext hash mismatch"},
    };
    for (const Case& c : cases) {
        auto opened = decrypt_control_payload(c.key_b64, c.envelope);
        ASSERT_FALSE(opened) << c.what;
        EXPECT_EQ(opened.error().message(), c.error) << c.what;
    }
    // Decrypts correctly but holds no JSON, so the refusal comes from the last step, parsing. The
    // wording of that error is left open.
    auto not_json = corvane_test::browser_envelope(kStreamKey, kStreamIv, "l", "not json");
    EXPECT_FALSE(decrypt_control_payload(b64(kStreamKey), not_json));
}

// Builds the outer realtime message around a document sealed with the key of stream_config. With
// the default arguments it is one that a runner of job_1 must act on.
std::string stream_control_message(const nlohmann::json& document, const std::string& job_id = "job_1",
                            const std::string& type = "job.control") {
    return nlohmann::json{{"type", type},
                          {"job_id", job_id},
                          {"encrypted_control", corvane_test::browser_envelope(kStreamKey, kStreamIv, "l", document.dump())}}
        .dump();
}

TEST(RunnerControlMessage, WhatTheBrowserAsks) {
    const std::string label = "corvane.chat/chat-runner-control-v1";
    // An expected nullopt means the call succeeds and there is nothing to do, which differs from a
    // failed call.
    struct Case {
        nlohmann::json document;
        std::optional<RunnerControlPrompt> expected;
    };
    // An unrecognized action falls through to the prompt. Prompts are trimmed and matched with
    // case, so "/cancel" with blanks around it interrupts but "/Cancel" does not. "/queue" needs
    // text after it, and another schema version disables even a valid interrupt.
    const Case cases[] = {
        {{{"schema_version", label}, {"action", "interrupt"}}, InterruptControl{}},
        {{{"schema_version", label}, {"prompt", "  /cancel \n"}}, InterruptControl{}},
        {{{"schema_version", label}, {"prompt", "/Cancel"}}, std::nullopt},
        {{{"schema_version", label}, {"action", "other"}, {"prompt", "/queue    two words "}},
         QueueControl{"two words"}},
        {{{"schema_version", label}, {"prompt", "/queue"}}, std::nullopt},
        {{{"schema_version", label}, {"prompt", "/queue    "}}, std::nullopt},
        {{{"schema_version", label}, {"prompt", "plain text"}}, std::nullopt},
        {{{"schema_version", label}, {"prompt", 5}}, std::nullopt},
        {{{"schema_version", "corvane.chat/chat-runner-control-v2"}, {"action", "interrupt"}}, std::nullopt},
    };
    for (const Case& c : cases) {
        auto control = parse_runner_realtime_control(stream_config(), stream_control_message(c.document), "job_1");
        // Tests for success of the call, not for a control: it also holds when the value inside is
        // nullopt.
        ASSERT_TRUE(control) << c.document.dump() << ": " << control.error().report();
        EXPECT_EQ(*control, c.expected) << c.document.dump();
    }
}

TEST(RunnerControlMessage, OtherMessagesAreNotOpened) {
    // The envelope of these could not be opened: had they been decrypted,
    // the call would fail.
    nlohmann::json broken{{"type", "job.control"}, {"job_id", "job_2"}, {"encrypted_control", {{"iv", "x"}}}};
    EXPECT_EQ(parse_runner_realtime_control(stream_config(), broken.dump(), "job_1").value(), std::nullopt);
    // Now the job matches but the type does not. Either mismatch alone must be enough to leave the
    // envelope closed.
    broken["job_id"] = "job_1";
    broken["type"] = "job.queued";
    EXPECT_EQ(parse_runner_realtime_control(stream_config(), broken.dump(), "job_1").value(), std::nullopt);
    EXPECT_EQ(parse_runner_realtime_control(stream_config(), "not json", "job_1").value(), std::nullopt);
    EXPECT_EQ(parse_runner_realtime_control(stream_config(), R"({"type":"job.control","job_id":"job_1"})", "job_1").value(),
              std::nullopt);

    // With type and job both matching, the same envelope is opened and fails. This proves that the
    // earlier nullopt results came from the message being skipped.
    broken["type"] = "job.control";
    auto failed = parse_runner_realtime_control(stream_config(), broken.dump(), "job_1");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "control envelope missing ciphertext");
}

TEST(RunnerControlPrompt, Classification) {
    EXPECT_EQ(classify_runner_control_prompt("/interrupt"), RunnerControlPrompt{InterruptControl{}});
    EXPECT_EQ(classify_runner_control_prompt("\t/ctrl-c\n"), RunnerControlPrompt{InterruptControl{}});
    EXPECT_EQ(classify_runner_control_prompt("/queue  next step "), RunnerControlPrompt{QueueControl{"next step"}});
    // The command must end after "/queue"; a longer word that merely starts with it is no command.
    EXPECT_EQ(classify_runner_control_prompt("/queued x"), std::nullopt);
    EXPECT_EQ(classify_runner_control_prompt("/INTERRUPT"), std::nullopt);
    EXPECT_EQ(classify_runner_control_prompt(""), std::nullopt);
}

}  // namespace
}  // namespace corvane::inbox
