/*
 * Checks how answers are cut into frames for sending and joined again by the reader. The helpers
 * build an answer of a chosen size, split a byte stream at its frame headers, and feed a decoder
 * in chunks until it gives no more or fails. Encoded answers then go through both directions, and
 * a source-driven encoder that makes one frame at a time is held to the bytes of the one that
 * encodes the whole answer. Hand-built piece frames cover what a well-behaved encoder does not
 * send, and the last test ties splitting to a capability named in the handshake.
 */
#include "zenk/proto/answer_pieces.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "zenk/proto/capabilities.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/proto/response_payload.hpp"

namespace zenk::proto {
namespace {

using codec::AnswerDecoder;

// A capture whose printed output is `size` bytes.
Response printed_answer(std::size_t size) {
    CapturePaneResponse capture;
    capture.output = CommandOutput{Bytes(size, 'x')};
    // Every 4099th byte becomes a digit, '0' at 0, '9' at 4099, '8' at 8198, so that a piece lost,
    // repeated or joined in the wrong order compares unequal. A run of nothing but 'x' would hide
    // such a swap.
    for (std::size_t i = 0; i < size; i += 4099) capture.output->stdout[i] = static_cast<std::uint8_t>('0' + i % 10);
    return Response::from(std::move(capture));
}

// The frames in `bytes`, each as its payload length.
std::vector<std::size_t> frame_lengths(const Bytes& bytes) {
    std::vector<std::size_t> lengths;
    // A header is six bytes, two fixed ones and a four-byte length at offset 2, so the walk stops
    // when fewer than six are left. The length counts the payload only, hence the step of 6 +
    // length.
    for (std::size_t at = 0; at + 6 <= bytes.size();) {
        const std::size_t length = *codec::frame_length(ByteView(bytes).subspan(at + 2, 4));
        lengths.push_back(length);
        at += 6 + length;
    }
    return lengths;
}

// Every answer read from `bytes`, given `chunk` bytes at a time, then the
// error that ended the reading (empty for none).
std::pair<std::vector<Response>, std::string> read_answers(const Bytes& bytes, std::size_t chunk) {
    std::vector<Response> answers;
    AnswerDecoder decoder;
    // The chunk must not be zero, or the position would stand still. The last chunk is cut to what
    // is left.
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        decoder.push_bytes(ByteView(bytes).subspan(at, std::min(chunk, bytes.size() - at)));
        // One push can complete several frames, or none, so the decoder is drained until it
        // returns an empty optional before more bytes go in. An error ends the reading at once,
        // and the answers read before it are still returned.
        for (;;) {
            auto next = decoder.next_frame();
            if (!next) return {std::move(answers), next.error().message()};
            if (!*next) break;
            answers.push_back(std::move(**next));
        }
    }
    return {std::move(answers), ""};
}

// A frame carrying one piece.
Bytes piece_frame(std::uint8_t more, const Bytes& piece) {
    Bytes frame{0x5A, 0x01};
    // The payload is the piece plus five bytes: four of 0xFF that mark a piece, and the
    // more-follows byte. A piece of 10 bytes gives a length of 15, written low byte first as 0F 00
    // 00 00.
    const std::uint32_t length = static_cast<std::uint32_t>(piece.size() + 5);
    for (int i = 0; i < 4; ++i) frame.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    frame.insert(frame.end(), {0xFF, 0xFF, 0xFF, 0xFF, more});
    frame.insert(frame.end(), piece.begin(), piece.end());
    return frame;
}

TEST(ProtoAnswerPieces, AnAnswerThatFitsIsOneOrdinaryFrame) {
    const Response small = printed_answer(1000);
    for (bool split : {false, true}) {
        auto encoded = codec::encode_answer(small, split);
        ASSERT_TRUE(encoded) << encoded.error().message();
        // Allowing pieces must not change the bytes of an answer that fits, so both settings are
        // compared with the plain frame.
        EXPECT_EQ(*encoded, *codec::encode_frame(small));
    }
}

TEST(ProtoAnswerPieces, ALargerAnswerGoesInPiecesOfAtMostAFrame) {
    const Response large = printed_answer(3 * 1048576);
    auto refused = codec::encode_answer(large, false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), ZenkError::Kind::FrameTooLarge);
    EXPECT_EQ(refused.error().maximum(), 1048576u);

    auto pieces = codec::encode_answer(large, true);
    ASSERT_TRUE(pieces) << pieces.error().message();
    const std::vector<std::size_t> lengths = frame_lengths(*pieces);
    // A frame's 1048576 bytes include the five bytes of piece header, which leaves 1048571 for the
    // answer. Three frames hold at most 3145713, less than the 3145728 bytes of printed output
    // alone, so a fourth is needed.
    ASSERT_EQ(lengths.size(), 4u);
    for (std::size_t length : lengths) EXPECT_LE(length, 1048576u);
    // Read whole, a byte at a time would take too long: in odd chunks, and
    // with an ordinary answer right behind.
    Bytes stream = *pieces;
    const Bytes next = *codec::encode_frame(printed_answer(5));
    stream.insert(stream.end(), next.begin(), next.end());
    // The first pass gives both answers in a single push. In the second the first frame, 1048582
    // bytes with its header, ends 3274 bytes into the 133rd chunk, so one push carries the end of
    // a frame and the start of the next.
    for (std::size_t chunk : {stream.size(), std::size_t{7919}}) {
        auto [answers, error] = read_answers(stream, chunk);
        EXPECT_EQ(error, "");
        ASSERT_EQ(answers.size(), 2u);
        EXPECT_TRUE(answers[0] == large);
        EXPECT_TRUE(answers[1] == printed_answer(5));
    }
}

// A payload handed out in stretches longer than asked for, as a source that
// makes whole rows at a time does.
class OvershootingSource final : public codec::AnswerSource {
public:
    OvershootingSource(Bytes payload, std::size_t extra) : payload_(std::move(payload)), extra_(extra) {}
    std::size_t payload_length() const override { return payload_.size(); }
    void produce(Bytes& out, std::size_t want) override {
        // Clipped to what is left, so the last call hands out less than asked for and a call after
        // the end adds nothing. With extra_ at 4099, a request for 1000 bytes gets 5099 while that
        // many remain.
        const std::size_t n = std::min(want + extra_, payload_.size() - at_);
        out.insert(out.end(), payload_.begin() + static_cast<std::ptrdiff_t>(at_),
                   payload_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
        at_ += n;
    }

private:
    Bytes payload_;
    std::size_t extra_;
    // How much has been handed out. It only moves forward, so a source serves one pass, and the
    // test makes a new one for each run.
    std::size_t at_ = 0;
};

// Made a frame at a time from a source, an answer goes out in the frames
// encode_answer makes of it whole, and is refused where it is refused.
TEST(ProtoAnswerPieces, AnswerMadeAFrameAtATimeIsTheWholeAnswersFrames) {
    struct Case {
        std::size_t printed;
        bool split;
    };
    // The output of 1048576 - 20 bytes sits just under the frame limit, leaving 20 bytes for the
    // fields encoded around it. The last case is too large and may not be split, so both encoders
    // must refuse it.
    const Case cases[] = {{1000, false}, {1000, true}, {1048576 - 20, true}, {3 * 1048576, true},
                          {3 * 1048576, false}};
    for (const auto& [printed, split] : cases) {
        const Response answer = printed_answer(printed);
        Encoder encoder;
        encode(encoder, answer);
        // The source hands out the bare encoded answer. The frame headers, and the piece headers
        // where needed, are added by AnswerFrames.
        const Bytes payload = std::move(encoder).take();
        auto whole = codec::encode_answer(answer, split);
        for (std::size_t extra : {std::size_t{0}, std::size_t{4099}}) {
            OvershootingSource source(payload, extra);
            auto frames = codec::AnswerFrames::make(source, split);
            // Both must succeed or both fail. The assertion stops the test otherwise, so the code
            // below may look at whole alone before it reads either one's error or frames.
            ASSERT_EQ(frames.has_value(), whole.has_value()) << printed << " " << split;
            if (!whole) {
                EXPECT_EQ(frames.error(), whole.error()) << printed << " " << split;
                continue;
            }
            Bytes made;
            std::size_t largest = 0;
            while (!frames->done()) {
                const ByteView next = frames->next();
                largest = std::max(largest, next.size());
                made.insert(made.end(), next.begin(), next.end());
            }
            EXPECT_TRUE(made == *whole) << printed << " " << split << " " << extra;
            // An overshooting source must not make a frame longer: what it gives beyond the
            // request has to wait for a later frame. The 6 is the frame header, which next()
            // includes.
            EXPECT_LE(largest, 6 + 1048576u);
        }
    }
    // Past the largest answer in pieces, and with nothing to send.
    for (std::size_t length : {std::size_t{64 * 1048576 + 1}, std::size_t{0}}) {
        // Claims a length without having any bytes. The refusal must come from payload_length()
        // alone, and a call to produce() fails the test.
        struct Claimed final : codec::AnswerSource {
            std::size_t length;
            std::size_t payload_length() const override { return length; }
            void produce(Bytes&, std::size_t) override { ADD_FAILURE() << "nothing is made of a refused answer"; }
        } claimed;
        claimed.length = length;
        auto frames = codec::AnswerFrames::make(claimed, true);
        ASSERT_FALSE(frames) << length;
        EXPECT_EQ(frames.error(), length == 0 ? ZenkError::empty_frame()
                                              : ZenkError::frame_too_large(length, 64 * 1048576)) << length;
    }
}

// Pieces from a server that breaks the rules end the reading with an error,
// and the decoder never joins more than the maximum answer.
TEST(ProtoAnswerPieces, BadPiecesAreRefused) {
    const Bytes payload = *codec::encode_frame(printed_answer(10));
    // Without its six-byte header the frame is the bare answer, which is then cut after 10 bytes
    // to be sent as two pieces.
    const Bytes body(payload.begin() + 6, payload.end());
    const Bytes half(body.begin(), body.begin() + 10);
    const Bytes rest(body.begin() + 10, body.end());
    struct Case {
        const char* why;
        Bytes bytes;
        std::string error;
    };
    Bytes interrupted = piece_frame(1, half);
    interrupted.insert(interrupted.end(), payload.begin(), payload.end());
    Bytes joined = piece_frame(1, half);
    const Bytes last = piece_frame(0, rest);
    joined.insert(joined.end(), last.begin(), last.end());
    // Only the first case is well formed. In the third the length of 4 covers the marker alone, so
    // the frame is complete but lacks its more-follows byte.
    const Case cases[] = {
        {"two pieces", joined, ""},
        {"an ordinary frame between pieces", interrupted, "failed to decode frame payload: answer pieces interrupted"},
        {"no more-follows byte", Bytes{0x5A, 0x01, 4, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF},
         "failed to decode frame payload: answer piece cut short"},
        {"a more-follows byte of 2", piece_frame(2, half), "failed to decode frame payload: answer piece cut short"},
    };
    for (const Case& c : cases) {
        auto [answers, error] = read_answers(c.bytes, c.bytes.size());
        EXPECT_EQ(error, c.error) << c.why;
        if (c.error.empty()) {
            ASSERT_EQ(answers.size(), 1u) << c.why;
            EXPECT_TRUE(answers[0] == printed_answer(10));
        }
    }

    // With the five bytes of piece header this fills a frame to exactly 1048576, so no single
    // frame is refused for its own size.
    const Bytes megabyte(1048571, 'x');
    const Bytes frame = piece_frame(1, megabyte);
    AnswerDecoder decoder;
    std::string error;
    // After 64 pieces the answer holds 67108544 bytes, 320 below the maximum. The 65th would bring
    // it to 68157115, the length named in the error, so the loop needs no more rounds than that.
    for (int i = 0; i < 65 && error.empty(); ++i) {
        decoder.push_bytes(frame);
        auto next = decoder.next_frame();
        if (!next) error = next.error().message();
    }
    EXPECT_EQ(error, "codec frame length 68157115 exceeds maximum 67108864");
    // The pieces gathered so far are released with the error.
    EXPECT_EQ(decoder.buffered(), 0u);
}

TEST(ProtoAnswerPieces, OnlyAHandshakeRequiringTheCapabilityAsksForPieces) {
    auto handshake = [](std::vector<std::string> required) {
        return Request::from(HandshakeRequest{1, 1, std::move(required)});
    };
    EXPECT_TRUE(codec::asks_for_answer_pieces(handshake({"sdk.waits", "protocol.split_answers"})));
    EXPECT_FALSE(codec::asks_for_answer_pieces(handshake({"sdk.waits"})));
    // A request of another kind cannot ask for pieces.
    EXPECT_FALSE(codec::asks_for_answer_pieces(Request::make<RequestKind::KillServer>(NoPayload{})));
    // A client can require only what the server offers, so the name tested above must also be in
    // the supported list.
    const auto& offered = supported_capabilities();
    EXPECT_NE(std::find(offered.begin(), offered.end(), "protocol.split_answers"), offered.end());
}

}  // namespace
}  // namespace zenk::proto
