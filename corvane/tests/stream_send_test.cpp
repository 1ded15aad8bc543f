/*
 * Covers the way of runner output to the browser: text is cleaned of terminal controls, split into
 * pieces of at most 12,000 bytes, sealed and sent as numbered frames. A sender that records frames
 * stands in for the WebSocket. The caller passes the first sequence number and gets back the next
 * free one, so successive calls must hand it on.
 */
#include "corvane/inbox/stream_send.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "browser_peer.hpp"
#include "corvane/inbox/approval_pin.hpp"
#include "corvane/inbox/config.hpp"
#include "run_task.hpp"

namespace corvane::inbox {
namespace {

const std::string kSenderKey(32, 'S');

InboxConfig sender_config() {
    InboxConfig config;
    config.device_id = "dev_1";
    config.key_b64 = corvane_test::b64(kSenderKey);
    return config;
}

// Keeps sent frames as parsed JSON, so a frame that is not JSON throws here. With fail set, the
// send returns an error and records nothing.
class RecordingSender : public TextFrameSender {
public:
    Task<Result<void>> send_text(std::string text) override {
        if (fail) co_return std::unexpected(Error("connection reset"));
        sent.push_back(nlohmann::json::parse(text));
        co_return Result<void>{};
    }
    std::vector<nlohmann::json> sent;
    bool fail = false;
};

TEST(SplitStreamText, CutsBetweenCharacters) {
    // Empty text still yields one piece, an empty one.
    EXPECT_EQ(split_stream_text(""), std::vector<std::string>{""});
    EXPECT_EQ(split_stream_text(std::string(12000, 'a')).size(), 1u);
    auto two = split_stream_text(std::string(12001, 'a'));
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[1], "a");
    // A three-byte character that would end at byte 12,001 starts the next piece.
    auto text = std::string(11998, 'a') + "\u20ac" + "b";
    auto cut = split_stream_text(text);
    ASSERT_EQ(cut.size(), 2u);
    // 11,998 bytes plus three would make 12,001, so the piece ends early and the character stays
    // whole, where encrypt_stream_chunk would cut through it.
    EXPECT_EQ(cut[0].size(), 11998u);
    EXPECT_EQ(cut[1], "\u20ac" "b");
}

TEST(CleanStreamText, DropsControls) {
    // Escape sequences go as a whole. The carriage return becomes a newline of its own, so "\r\n"
    // gives two; tab stays.
    EXPECT_EQ(clean_stream_text("\x1b[31mred\x1b[0m\r\nnext\ttab\x07\x7f\u0085end"), "red\n\nnext\ttabend");
}

TEST(SendStreamChunks, ScreenContinuesAsAppendAndBlankPiecesTakeANumber) {
    RecordingSender socket;
    auto next = corvane_test::run_task(send_stream_text_chunks_recorded(socket, sender_config(), nullptr, "job_1", std::nullopt,
                                                                        4, "screen", std::string(20000, 'x')));
    ASSERT_TRUE(next) << next.error().message();
    // 20,000 bytes make pieces of 12,000 and 8,000, numbered 4 and 5, which leaves 6 as the next
    // number.
    EXPECT_EQ(*next, 6u);
    ASSERT_EQ(socket.sent.size(), 2u);
    EXPECT_EQ(socket.sent[0]["kind"], "screen");
    EXPECT_EQ(socket.sent[1]["kind"], "append");
    EXPECT_EQ(socket.sent[1]["seq"], 5);
    EXPECT_EQ(socket.sent[0]["type"], "job.stream");
    EXPECT_EQ(socket.sent[0]["status"], "running");
    EXPECT_EQ(socket.sent[0]["job_id"], "job_1");
    auto opened = nlohmann::json::parse(corvane_test::open_browser_envelope(kSenderKey, socket.sent[0]["encrypted_stream"]));
    EXPECT_EQ(opened.dump().find(std::string(100, 'x')) != std::string::npos, true);

    // Nothing but blanks is left after cleaning. No frame is sent, yet number 6 is used up and 7
    // returned.
    next = corvane_test::run_task(send_stream_text_chunks_recorded(socket, sender_config(), nullptr, "job_1", std::nullopt,
                                                                   6, "stdout", "\x1b[2J\r  \r"));
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, 7u);
    EXPECT_EQ(socket.sent.size(), 2u);
}

TEST(SendStreamChunks, SendFailureNamesTheStream) {
    RecordingSender socket;
    socket.fail = true;
    auto sent = corvane_test::run_task(
        send_stream_chunk_recorded(socket, sender_config(), nullptr, "job_1", std::nullopt, 0, "status", "Running Codex..."));
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().message(), "realtime WebSocket stream send failed: connection reset");
}

}  // namespace
}  // namespace corvane::inbox
