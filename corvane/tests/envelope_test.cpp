/*
 * Checks how chat data is sealed, opened and read from the server's job list. The Seal tests
 * compare the cipher and the envelope built on it with fixed results. The JobPrompt tests seal a
 * prompt as a queued job, spoil one or two parts and expect the error of the first check that
 * fails. The JobList tests parse replies in which single entries may be malformed. The key and iv
 * are the same throughout, so the expected text can be written out in full.
 */
#include "corvane/inbox/envelope.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "browser_peer.hpp"
#include "corvane/crypto.hpp"
#include "corvane/inbox/config.hpp"
#include "corvane/inbox/job_prompt.hpp"
#include "corvane/inbox/job_records.hpp"
#include "corvane/inbox/stream_envelopes.hpp"
#include "corvane/json_record.hpp"

namespace corvane::inbox {
namespace {

using corvane_test::b64;
using corvane_test::unhex;

// Gives the bytes 0, 1, 2 and so on: counting(12) is 00 to 0b, in base64 `AAECAwQFBgcICQoL`. Any
// other length gives a key or iv of the wrong size.
std::string counting(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += static_cast<char>(i);
    return out;
}

// Initialized in order before the tests run; the config and the queued job both build on these
// two, so by default a job opens.
const std::string kEnvelopeKey = counting(32);
const std::string kEnvelopeIv = counting(12);

InboxConfig envelope_config() {
    InboxConfig config;
    config.workspace_id = "ws_repo";
    config.key_b64 = b64(kEnvelopeKey);
    return config;
}

TEST(Seal, KnownAnswersOfTheCipher) {
    // Two of the published AES-256-GCM test cases without associated data.
    EXPECT_EQ(corvane_test::hex(*crypto::aes256gcm_seal(std::string(32, '\0'), std::string(12, '\0'),
                                                        std::string(16, '\0'))),
              "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919");
    std::string key = unhex("feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308");
    std::string iv = unhex("cafebabefacedbaddecaf888");
    std::string plaintext = unhex(
        "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa"
        "0de657ba637b391aafd255");
    // The sealed form is the ciphertext with the 16-byte tag behind it: 64 bytes of plaintext give
    // 80.
    std::string sealed = *crypto::aes256gcm_seal(key, iv, plaintext);
    EXPECT_EQ(corvane_test::hex(sealed),
              "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6"
              "393ba7a0abcc9f662898015adb094dac5d93471bdec1a502270e3cc6c");
    EXPECT_EQ(crypto::aes256gcm_open(key, iv, sealed), plaintext);
    // One flipped bit makes the tag wrong, and then no plaintext is returned at all.
    sealed[3] ^= 1;
    EXPECT_FALSE(crypto::aes256gcm_open(key, iv, sealed));
    // Five bytes are fewer than the tag alone, so the input is refused.
    EXPECT_FALSE(crypto::aes256gcm_open(key, iv, "short"));
    // Without its first byte the key has 31 bytes, and AES-256 needs 32.
    EXPECT_FALSE(crypto::aes256gcm_seal(key.substr(1), iv, plaintext));
}

TEST(Seal, EnvelopeWithAFixedKeyAndIv) {
    std::string plaintext = compact_json(stream_chunk_plaintext(1, "stdout", "hi")).value();
    // Keys are sorted and there is no white space. The ciphertext and digests below depend on
    // these exact bytes, so a change of key order or spacing changes them too.
    EXPECT_EQ(plaintext,
              R"({"kind":"stdout","schema_version":"corvane.chat/chat-stream-chunk-v1","seq":1,"text":"hi","truncated":false})");
    // The iv is passed in only to make the result repeatable. GCM must not use an iv twice under
    // one key; seal_envelope, tested below, takes no iv from its caller.
    auto envelope =
        seal_envelope_with_iv(kEnvelopeKey, kEnvelopeIv, schema_label(schema::kStreamEnvelope), plaintext, "stream encryption failed");
    ASSERT_TRUE(envelope);
    EXPECT_EQ(envelope->dump(),
              R"({"ciphertext":"PCC9cquB4CGvMuPv3pwMT6/09FeYHjIdZxGA924Ab9wjKoyfwLNk+RrBUY7g5lwXjTEB+Xel16ha9kc0e4uAgJsRsEvx/QQSeSWIVN6jLJxd8r1ATEE7Ad/RvLgKhdfuqow8goZ7rnvyb1vPUW0MffESUdU+KNWvxnlu5Q==",)"
              R"("ciphertext_sha256":"ddf744045e1818f6afe6577748005d8f5b2a0e2fecbf573d66e3344b5daa66a1",)"
              R"("iv":"AAECAwQFBgcICQoL",)"
              R"("plaintext_sha256":"2b35662f256cfa7fd82eac8f90ea9efd03417fdbfb15423ac40d016366d15800",)"
              R"("schema_version":"corvane.chat/chat-stream-envelope-v1"})");
}

TEST(Seal, PairingKeyMustDecodeTo32Bytes) {
    // One byte below and one above the required size.
    for (std::size_t size : {31u, 33u}) {
        auto key = decode_pairing_key(b64(counting(size)));
        ASSERT_FALSE(key);
        EXPECT_EQ(key.error().message(), "local pairing key is not 32 bytes");
    }
    // The 32 here is the character code of the space at offset 4, not the key size: white space
    // inside base64 is refused.
    EXPECT_EQ(decode_pairing_key("AAEC AwQF").error().message(), "invalid base64 byte 32, offset 4");
    EXPECT_EQ(decode_base64("AAE").error().message(), "invalid base64 padding");
    // `-` belongs to the URL-safe alphabet; only the standard one is accepted.
    EXPECT_EQ(decode_base64("AA-_").error().message(), "invalid base64 byte 45, offset 2");
    EXPECT_EQ(seal_envelope(b64(counting(31)), "l", "{}", "x").error().message(), "local pairing key is not 32 bytes");
}

// A job as the browser queues it: the prompt sealed under the pairing key.
InboxJob queued(std::string_view prompt, std::string_view iv = kEnvelopeIv) {
    // The prompt digest covers the plaintext and the ciphertext digest the sealed bytes, tag
    // included, before base64. A test that changes the sealed bytes must renew the second digest
    // to get past the hash check.
    std::string sealed = corvane_test::gcm_seal(kEnvelopeKey, iv, prompt);
    return InboxJob{
        .id = "job_1",
        .workspace_id = "ws_repo",
        .mode = "review",
        .prompt_sha256 = corvane_test::sha256_hex(prompt),
        .ciphertext_sha256 = corvane_test::sha256_hex(sealed),
        .target_runner_handle = std::nullopt,
        .ciphertext = b64(sealed),
        .iv = b64(iv),
    };
}

TEST(JobPrompt, OpensWhatTheBrowserSealed) {
    // Blanks at both ends, a newline and a three-byte character would show any trimming or
    // re-encoding.
    std::string prompt = "  fix the build\n\xe2\x9c\x93 ";
    EXPECT_EQ(verify_and_decrypt_job(envelope_config(), queued(prompt)).value(), prompt) << "returned untrimmed";
}

TEST(JobPrompt, RefusalsInTheirOrder) {
    // tamper is a plain function pointer, so the lambdas below can't capture anything and work
    // only on their arguments and the constants above.
    struct Case {
        const char* what;
        void (*tamper)(InboxJob&, InboxConfig&);
        std::string error;
    };
    // Most cases spoil one thing. Two spoil a pair to fix the order of the checks: the ciphertext
    // digest comes before the key is used, and the key's size before the iv is decoded.
    const Case cases[] = {
        {"another workspace", [](InboxJob& j, InboxConfig&) { j.workspace_id = "ws_other"; },
         "workspace mismatch: job=ws_other local=ws_repo"},
        {"another mode", [](InboxJob& j, InboxConfig&) { j.mode = "execute"; },
         "attach mode only supports direct chat jobs in v1"},
        {"unpadded ciphertext",
         [](InboxJob& j, InboxConfig&) {
             while (j.ciphertext.ends_with('=')) j.ciphertext.pop_back();
         },
         "invalid base64 padding"},
        {"upper-case digest",
         [](InboxJob& j, InboxConfig&) {
             // Digests are compared as text, so the same value in upper case doesn't match.
             for (char& c : j.ciphertext_sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         },
         "ciphertext hash mismatch"},
        {"wrong digest before a wrong key",
         [](InboxJob& j, InboxConfig& c) {
             // Swaps the first digit for one that surely differs, whatever the digest is.
             j.ciphertext_sha256[0] = j.ciphertext_sha256[0] == '0' ? '1' : '0';
             c.key_b64 = b64(std::string(32, 'k'));
         },
         "ciphertext hash mismatch"},
        {"31-byte key before the iv",
         [](InboxJob& j, InboxConfig& c) {
             c.key_b64 = b64(counting(31));
             j.iv = "not base64!";
         },
         "local pairing key is not 32 bytes"},
        {"11-byte iv", [](InboxJob& j, InboxConfig&) { j.iv = b64(counting(11)); }, "job iv is not 12 bytes"},
        {"tampered ciphertext with a matching digest",
         [](InboxJob& j, InboxConfig&) {
             // The digest is renewed after the change, so the hash check passes and the tag check
             // has to refuse the job.
             std::string sealed = corvane_test::unb64(j.ciphertext);
             sealed[0] ^= 1;
             j.ciphertext = b64(sealed);
             j.ciphertext_sha256 = corvane_test::sha256_hex(sealed);
         },
         "decrypt failed"},
        {"another key", [](InboxJob&, InboxConfig& c) { c.key_b64 = b64(std::string(32, 'k')); }, "decrypt failed"},
        {"shorter than a tag",
         [](InboxJob& j, InboxConfig&) {
             // Four bytes can't hold a 16-byte tag; the matching digest lets the case get as far
             // as decryption.
             j.ciphertext = b64("tiny");
             j.ciphertext_sha256 = corvane_test::sha256_hex("tiny");
         },
         "decrypt failed"},
        {"wrong prompt digest", [](InboxJob& j, InboxConfig&) { j.prompt_sha256 = corvane_test::sha256_hex("x"); },
         "prompt hash mismatch"},
    };
    for (const Case& c : cases) {
        InboxJob job = queued("hello!");  // 22 sealed bytes: the base64 ends in "=="
        // Job and config are built anew for each case, so no change carries over to the next.
        InboxConfig config = envelope_config();
        c.tamper(job, config);
        auto opened = verify_and_decrypt_job(config, job);
        ASSERT_FALSE(opened) << c.what;
        EXPECT_EQ(opened.error().message(), c.error) << c.what;
    }
}

TEST(JobPrompt, PlaintextMustBeUtf8) {
    // The digests fit these bytes, so only the encoding is at fault: the index 3 points at `\xff`,
    // behind "ok" and the blank.
    auto opened = verify_and_decrypt_job(envelope_config(), queued("ok \xff"));
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message(), "invalid utf-8 sequence of 1 bytes from index 3");
}

TEST(JobList, ReplyRecords) {
    // A null handle is read as absent, and the unknown members `extra` and `next` are ignored.
    auto value = parse_json_strict(R"({"results":[{"id":"j1","workspace_id":"w","mode":"review","ciphertext":"c",
        "iv":"i","prompt_sha256":"p","ciphertext_sha256":"h","target_runner_handle":null,"extra":1}],"next":null})");
    auto reply = JobsResponse::from_json(*value);
    ASSERT_TRUE(reply) << reply.error().report();
    ASSERT_EQ(reply->results.size(), 1u);
    EXPECT_EQ(reply->results[0].id, "j1");
    EXPECT_EQ(reply->results[0].ciphertext, "c");
    EXPECT_EQ(reply->results[0].iv, "i");
    EXPECT_FALSE(reply->results[0].target_runner_handle);

    // A reply without an array of results is refused as a whole, unlike a bad entry inside the
    // array.
    const std::pair<const char*, const char*> refused[] = {
        {R"({})", "missing field `results`"},
        {R"({"results":{}})", "invalid type for `results`: object, expected an array"},
    };
    for (const auto& [text, error] : refused) {
        auto parsed = JobsResponse::from_json(*parse_json_strict(text));
        ASSERT_FALSE(parsed) << text;
        EXPECT_EQ(parsed.error().message(), error);
    }
}

// A malformed entry is refused alone: the jobs beside it are read, and the
// entry keeps what an answer to it needs.
TEST(JobList, AMalformedEntryIsRefusedAlone) {
    const std::string good = R"({"id":"j1","workspace_id":"w","mode":"review","ciphertext":"c","iv":"i",
        "prompt_sha256":"p","ciphertext_sha256":"h"})";
    struct Case {
        const char* entry;
        std::optional<std::string> id;
        const char* mode;
        const char* reason;
    };
    // Shows what is kept of a refused entry: an id that is a string or the whole number 12345, as
    // text, but not -1.5; and the mode, which is empty if it is missing or not a string. The
    // reason names the entry's index and its first fault.
    const Case cases[] = {
        {R"({"id":"j0","workspace_id":"w","mode":"review","ciphertext":"c","prompt_sha256":"p",
            "ciphertext_sha256":"h"})",
         "j0", "review", "results[0]: missing field `iv`"},
        {R"({"id":12345,"workspace_id":"w","mode":"review","ciphertext":"c","iv":"i","prompt_sha256":"p",
            "ciphertext_sha256":"h"})",
         "12345", "review", "results[0]: invalid type for `id`: number, expected a string"},
        {R"({"id":-1.5,"mode":7})", std::nullopt, "", "results[0]: invalid type for `id`: number, expected a string"},
        {R"("not a job")", std::nullopt, "", "results[0]: invalid type: string, expected an object"},
    };
    for (const auto& c : cases) {
        // The bad entry comes first, so reading j1 proves that parsing goes on after a refusal.
        auto parsed = JobsResponse::from_json(*parse_json_strict(std::string(R"({"results":[)") + c.entry + "," +
                                                                  good + "]}"));
        ASSERT_TRUE(parsed) << c.entry << ": " << parsed.error().report();
        ASSERT_EQ(parsed->results.size(), 1u) << c.entry;
        EXPECT_EQ(parsed->results[0].id, "j1");
        ASSERT_EQ(parsed->refused.size(), 1u) << c.entry;
        EXPECT_EQ(parsed->refused[0].id, c.id) << c.entry;
        EXPECT_EQ(parsed->refused[0].mode, c.mode) << c.entry;
        EXPECT_EQ(parsed->refused[0].reason, c.reason) << c.entry;
    }
    // The first and third entries are equal but stand at different places, so the fingerprint must
    // depend on the content and not on the index.
    auto twice = JobsResponse::from_json(*parse_json_strict(R"({"results":[{"id":1},{"id":2},{"id":1}]})"));
    ASSERT_TRUE(twice);
    ASSERT_EQ(twice->refused.size(), 3u);
    EXPECT_EQ(twice->refused[0].fingerprint, twice->refused[2].fingerprint) << "the same entry again";
    EXPECT_NE(twice->refused[0].fingerprint, twice->refused[1].fingerprint);
    EXPECT_FALSE(parse_json_strict(R"({"results":[{"id":"a","id":"b"}]})")) << "a repeated member is refused";
}

}  // namespace
}  // namespace corvane::inbox
