/*
 * Checks how a job's output is cut to size, encrypted and summed up. Output goes through
 * `result_record`, which caps stdout and stderr together, and `encrypt_result_payload` seals such
 * a record with the key from the configuration. The tests open the envelope again with the same
 * key and compare the exact plaintext. `compact_result_metadata` is tested apart from this: it
 * builds the receipt that stands in when the encrypted result is omitted.
 */
#include "corvane/inbox/result_payload.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "browser_peer.hpp"
#include "corvane/inbox/config.hpp"

namespace corvane::inbox {
namespace {

// Exactly 32 bytes, the length the encryption insists on.
const std::string kResultKey(32, 'R');

InboxConfig result_config(std::string key = kResultKey) {
    InboxConfig config;
    config.key_b64 = corvane_test::b64(key);
    return config;
}

// Bytes whose every position is recognisable: "0123456789" repeated.
std::string digits(std::size_t n, char first = '0') {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += static_cast<char>(first + i % 10);
    return out;
}

// The marker counts towards the limit. Up to 52 bytes there is no room for it beside any text, so
// only the tail is kept. Beyond that a third of the remaining room, rounded down, goes to the
// head: a limit of 61 leaves 9, split into 3 and 6, and 53 leaves 1, which goes to the tail.
TEST(ResultCut, KeepsHeadAndTail) {
    std::string bytes = digits(100);
    EXPECT_EQ(truncate_bytes_preserving_tail(bytes, 100), bytes);
    EXPECT_EQ(truncate_bytes_preserving_tail(bytes, 0), "");
    EXPECT_EQ(truncate_bytes_preserving_tail(bytes, 5), "56789");
    EXPECT_EQ(truncate_bytes_preserving_tail(bytes, 52), bytes.substr(48));
    EXPECT_EQ(truncate_bytes_preserving_tail(bytes, 53), std::string(kTruncationMarker) + "9");
    std::string cut = truncate_bytes_preserving_tail(bytes, 61);  // 3 from the head, 6 from the tail
    EXPECT_EQ(cut, "012" + std::string(kTruncationMarker) + "456789");
    EXPECT_EQ(kTruncationMarker.size(), 52u);
}

struct Split {
    std::size_t head;
    std::size_t tail;
};

void expect_cut(const std::string& text, std::size_t original, Split split) {
    // Must stop the helper when it fails, since the offsets below rely on this length.
    ASSERT_EQ(text.size(), split.head + kTruncationMarker.size() + split.tail);
    EXPECT_EQ(text.substr(split.head, kTruncationMarker.size()), kTruncationMarker);
    std::string source = digits(original);
    EXPECT_EQ(text.substr(0, split.head), source.substr(0, split.head));
    EXPECT_EQ(text.substr(text.size() - split.tail), source.substr(original - split.tail));
}

TEST(ResultRecord, Caps) {
    auto whole = result_record(digits(64000), "");
    EXPECT_EQ(whole["truncated"], false);
    EXPECT_EQ(whole["stdout"].get<std::string>().size(), 64000u);

    auto over = result_record(digits(64001), "");
    EXPECT_EQ(over["truncated"], true);
    // 64000 less the 52 of the marker leaves 63948: a third is 21316, and the tail gets 42632.
    expect_cut(over["stdout"], 64001, {21316, 42632});

    auto both = result_record(digits(50000), digits(20000));
    // When both are long, stdout gets 48000 bytes and stderr 16000, markers included.
    expect_cut(both["stdout"], 50000, {15982, 31966});
    expect_cut(both["stderr"], 20000, {5316, 10632});

    auto small_out = result_record(digits(10000), digits(60000));
    EXPECT_EQ(small_out["stdout"], digits(10000));
    // What stdout does not use passes to stderr: 64000 - 10000 = 54000, less 52 for the marker,
    // split into 17982 and 35966.
    expect_cut(small_out["stderr"], 60000, {17982, 35966});
}

TEST(ResultRecord, InvalidUtf8IsReplaced) {
    auto record = result_record("ok\xff", "");
    // The bad byte becomes U+FFFD, three bytes in UTF-8. The JSON library throws when it
    // serializes a string that is not valid UTF-8.
    EXPECT_EQ(record["stdout"], "ok\xef\xbf\xbd");
}

TEST(ResultEnvelope, TheBrowserOpensIt) {
    auto envelope = encrypt_result_payload(result_config(), "out \xe2\x9c\x93", "err");
    ASSERT_TRUE(envelope) << envelope.error().report();
    EXPECT_EQ(envelope->at("schema_version"), "corvane.chat/chat-result-envelope-v1");
    EXPECT_EQ(envelope->at("truncated"), false);
    // The JSON object iterates in key order, so the list is sorted. It is compared in full so that
    // a new member cannot slip into the unencrypted part unnoticed.
    std::vector<std::string> keys;
    for (const auto& [key, value] : envelope->items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"ciphertext", "ciphertext_sha256", "iv", "plaintext_sha256",
                                              "schema_version", "truncated"}));
    EXPECT_EQ(corvane_test::open_browser_envelope(kResultKey, *envelope),
              "{\"schema_version\":\"corvane.chat/chat-result-v1\",\"stderr\":\"err\",\"stdout\":\"out "
              "\xe2\x9c\x93\",\"truncated\":false}");

    // The same input gets a fresh IV each time, so the ciphertext differs while the plaintext hash
    // stays equal.
    auto again = encrypt_result_payload(result_config(), "out \xe2\x9c\x93", "err");
    EXPECT_NE(again->at("iv"), envelope->at("iv"));
    EXPECT_NE(again->at("ciphertext_sha256"), envelope->at("ciphertext_sha256"));
    EXPECT_EQ(again->at("plaintext_sha256"), envelope->at("plaintext_sha256"));

    EXPECT_EQ(encrypt_result_payload(result_config(), std::string(70000, 'x'), "")->at("truncated"), true);
    auto short_key = encrypt_result_payload(result_config(std::string(31, 'R')), "x", "");
    ASSERT_FALSE(short_key);
    EXPECT_EQ(short_key.error().message(), "local pairing key is not 32 bytes");
}

TEST(CompactReceipt, CopiesTheDescriptiveMembersOnly) {
    // Mixes members that are copied with two that must be left out, and includes a null and a
    // false that differ from the defaults.
    nlohmann::json full{{"mode", "review"},     {"exit_code", 0},         {"safe_summary", nullptr},
                        {"ephemeral", false},   {"encrypted_result", {}}, {"hydration_snapshot_sha256", "h"},
                        {"stdout_bytes", 12}};
    auto receipt = compact_result_metadata(full, "result_too_large", "note");
    // The number of members is fixed: those missing from the input are filled with a default or
    // null, as `runner` is.
    EXPECT_EQ(receipt.size(), 27u);
    EXPECT_EQ(receipt["mode"], "review");
    EXPECT_EQ(receipt["exit_code"], 0);
    EXPECT_TRUE(receipt["safe_summary"].is_null()) << "a null is copied as null";
    EXPECT_EQ(receipt["ephemeral"], false);
    EXPECT_EQ(receipt["stdout_bytes"], 12);
    EXPECT_TRUE(receipt["runner"].is_null());
    EXPECT_EQ(receipt["local_audit_written"], true);
    EXPECT_EQ(receipt["encrypted_result_omitted"], true);
    EXPECT_EQ(receipt["omitted_reason"], "result_too_large");
    EXPECT_EQ(receipt["browser_output_note"], "note");
    EXPECT_FALSE(receipt.contains("encrypted_result"));
    EXPECT_FALSE(receipt.contains("hydration_snapshot_sha256"));

    // Input that is not an object is treated like an empty one. A missing `safe_summary` becomes
    // `completed`, whereas the explicit null above was kept.
    auto defaults = compact_result_metadata("not an object", "metadata_rejected", "n");
    EXPECT_EQ(defaults.size(), 27u);
    EXPECT_EQ(defaults["safe_summary"], "completed");
    EXPECT_EQ(defaults["ephemeral"], true);
    EXPECT_EQ(defaults["local_stderr_written"], true);
    EXPECT_TRUE(defaults["context_pack_sources"].is_null());
    EXPECT_EQ(compact_result_metadata(nlohmann::json::object(), "metadata_rejected", "n"), defaults);
}

}  // namespace
}  // namespace corvane::inbox
