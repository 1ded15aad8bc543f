#include "zenk/proto/printed_answer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "zenk/proto/answer_pieces.hpp"
#include "zenk/proto/codec.hpp"
#include "zenk/proto/response_payload.hpp"

namespace zenk::proto {
namespace {

Bytes payload_of(const Response& response) {
    Encoder encoder;
    encode(encoder, response);
    return std::move(encoder).take();
}

Response printed(std::string text) {
    CapturePaneResponse capture;
    capture.output = CommandOutput{Bytes(text.begin(), text.end())};
    return Response::from(std::move(capture));
}

// Whatever the payload, the bytes found in place are those a full decode
// gives the printed capture, and only a printed capture has them.
TEST(ProtoPrintedAnswer, OnlyAPrintedCaptureIsReadInPlace) {
    CapturePaneResponse to_buffer;
    to_buffer.buffer_name = "buffer0";
    CapturePaneResponse both = to_buffer;
    both.output = CommandOutput{Bytes{'a'}};
    struct Case {
        const char* what;
        Response response;
        bool in_place;
    };
    const Case cases[] = {
        {"printed", printed("line 1\nline 2\n"), true},
        {"printed, empty", printed(""), true},
        {"printed, binary bytes", printed(std::string("\0\xff\x1b[m\n", 6)), true},
        {"kept in a buffer", Response::from(to_buffer), false},
        {"a buffer name and output", Response::from(both), false},
        {"neither", Response::from(CapturePaneResponse{}), false},
        {"another answer with output", Response::from(ShowBufferResponse{CommandOutput{Bytes{'x', '\n'}}}), false},
        {"an error", Response::from(ErrorResponse{ZenkError::server("no such pane")}), false},
    };
    for (const Case& c : cases) {
        const Bytes payload = payload_of(c.response);
        const auto bytes = codec::printed_capture_bytes(payload);
        ASSERT_EQ(bytes.has_value(), c.in_place) << c.what;
        if (!bytes) continue;
        const Bytes found(bytes->begin(), bytes->end());
        EXPECT_EQ(found, c.response.command_output()->stdout) << c.what;
        EXPECT_GE(bytes->data(), payload.data()) << c.what << ": read where it lies";
        EXPECT_LE(bytes->data() + bytes->size(), payload.data() + payload.size()) << c.what;
    }
    // Cut anywhere, a printed capture is not read in place (the full decode
    // reports the cut).
    const Bytes whole = payload_of(printed("abc\n"));
    for (std::size_t n = 0; n < whole.size(); ++n)
        EXPECT_FALSE(codec::printed_capture_bytes(ByteView(whole).first(n))) << "cut at " << n;
}

// A capture beyond a frame comes in pieces; their joined payload is read in
// place the same way, as is an ordinary answer right behind it.
TEST(ProtoPrintedAnswer, PiecesJoinedAreReadInPlace) {
    std::string large(3 * 1048576 + 17, 'x');
    for (std::size_t i = 0; i < large.size(); i += 4099) large[i] = static_cast<char>('0' + i % 10);
    Bytes stream = *codec::encode_answer(printed(large), true);
    const Bytes next = *codec::encode_answer(printed("small\n"), true);
    stream.insert(stream.end(), next.begin(), next.end());
    codec::AnswerDecoder decoder;
    std::vector<std::string> got;
    for (std::size_t at = 0; at < stream.size(); at += 65536) {
        decoder.push_bytes(ByteView(stream).subspan(at, std::min<std::size_t>(65536, stream.size() - at)));
        for (;;) {
            auto payload = decoder.next_payload();
            ASSERT_TRUE(payload) << payload.error().message();
            if (!*payload) break;
            const auto bytes = codec::printed_capture_bytes(**payload);
            ASSERT_TRUE(bytes);
            got.emplace_back(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        }
    }
    ASSERT_EQ(got.size(), 2u);
    EXPECT_TRUE(got[0] == large);
    EXPECT_EQ(got[1], "small\n");
}

// Streams read a byte at a time, in odd and in large reads: a printed
// capture's bytes come out whole and in order, whether its answer is one
// frame or pieces, and the next answer's bytes are handed back untouched.
TEST(ProtoPrintedAnswer, AStreamedCaptureGivesItsBytesAndLeavesTheNextAnswer) {
    std::string large(3 * 1048576 + 17, 'x');
    for (std::size_t i = 0; i < large.size(); i += 4099) large[i] = static_cast<char>('0' + i % 10);
    const std::string near_frame(1048576 - 40, 'y');
    struct Case {
        const char* what;
        std::string text;
        bool pieces;
    };
    const Case cases[] = {
        {"short", "line 1\nline 2\n", false},
        {"empty", "", false},
        {"one frame, nearly full", near_frame, false},
        {"pieces", large, true},
    };
    const Bytes next = *codec::encode_answer(printed("next\n"), true);
    for (const Case& c : cases) {
        Bytes stream = *codec::encode_answer(printed(c.text), true);
        const std::size_t answer_size = stream.size();
        stream.insert(stream.end(), next.begin(), next.end());
        const auto start = codec::printed_capture_start(stream);
        ASSERT_EQ(start.kind, codec::PrintedStart::Kind::Printed) << c.what;
        EXPECT_EQ(start.pieces, c.pieces) << c.what;
        for (const std::size_t read : {std::size_t{1}, std::size_t{7}, std::size_t{4093}, stream.size()}) {
            if (read < 10 && c.text.size() > 65536) continue;
            codec::PrintedCaptureReader reader(start.pieces);
            std::string got;
            Bytes rest;
            for (std::size_t at = 0; at < stream.size() && !reader.ended(); at += read) {
                const auto fed = reader.feed(ByteView(stream).subspan(at, std::min(read, stream.size() - at)),
                                             [&](ByteView bytes) { got.append(bytes.begin(), bytes.end()); });
                ASSERT_TRUE(fed) << c.what << ", reads of " << read << ": " << fed.error().message();
                if (reader.ended()) {
                    rest.assign(fed->begin(), fed->end());
                    const std::size_t after = std::min(at + read, stream.size());
                    rest.insert(rest.end(), stream.begin() + static_cast<std::ptrdiff_t>(after), stream.end());
                }
            }
            ASSERT_TRUE(reader.ended()) << c.what << ", reads of " << read;
            EXPECT_TRUE(got == c.text) << c.what << ", reads of " << read << ": " << got.size() << " bytes";
            EXPECT_EQ(rest, Bytes(stream.begin() + static_cast<std::ptrdiff_t>(answer_size), stream.end()))
                << c.what << ", reads of " << read;
        }
    }
}

// Only a printed capture is streamed; too few bytes decide nothing.
TEST(ProtoPrintedAnswer, TheStartOfAnAnswerSaysWhetherItIsAPrintedCapture) {
    using Kind = codec::PrintedStart::Kind;
    CapturePaneResponse to_buffer;
    to_buffer.buffer_name = "buffer0";
    const Bytes capture = *codec::encode_answer(printed("abc\n"), true);
    for (std::size_t n = 0; n < capture.size(); ++n) {
        const Kind kind = codec::printed_capture_start(ByteView(capture).first(n)).kind;
        EXPECT_EQ(kind, n < 6 + 14 ? Kind::Undecided : Kind::Printed) << "the first " << n << " bytes";
    }
    const Response others[] = {
        Response::from(to_buffer),
        Response::from(CapturePaneResponse{}),
        Response::from(ShowBufferResponse{CommandOutput{Bytes{'x', '\n'}}}),
        Response::from(ErrorResponse{ZenkError::server("no such pane")}),
    };
    for (const Response& other : others) {
        const Bytes frame = *codec::encode_answer(other, true);
        EXPECT_EQ(codec::printed_capture_start(frame).kind, Kind::NotPrinted) << frame.size() << " bytes";
    }
    EXPECT_EQ(codec::printed_capture_start(Bytes{'x', 1, 0, 0, 0, 0}).kind, Kind::NotPrinted) << "not a frame";
}

// Pieces that stop before the printed bytes end, or an ordinary frame
// among them, are errors of the stream, as they are of the answer decoder.
TEST(ProtoPrintedAnswer, AStreamThatBreaksOffIsAnError) {
    const std::string text(2 * 1048576, 'z');
    const Bytes whole = *codec::encode_answer(printed(text), true);
    // The first piece ends the answer: its more-follows byte cleared.
    Bytes cut(whole.begin(), whole.begin() + 6 + 1048576);
    cut[6 + 4] = 0;
    // An ordinary frame where the second piece should be.
    Bytes interrupted(whole.begin(), whole.begin() + 6 + 1048576);
    const Bytes other = *codec::encode_answer(printed("x"), true);
    interrupted.insert(interrupted.end(), other.begin(), other.end());
    const std::pair<const char*, const Bytes*> cases[] = {{"printed capture cut short", &cut},
                                                          {"answer pieces interrupted", &interrupted}};
    for (const auto& [message, stream] : cases) {
        codec::PrintedCaptureReader reader(true);
        const auto fed = reader.feed(*stream, [](ByteView) {});
        ASSERT_FALSE(fed) << message;
        EXPECT_NE(fed.error().message().find(message), std::string::npos) << fed.error().message();
    }
}

// A printed capture's bytes made as they are asked for, in stretches of
// whole lines longer than asked.
class LineSource final : public codec::PrintedCaptureSource {
public:
    explicit LineSource(std::string text) : PrintedCaptureSource(text.size()), text_(std::move(text)) {}

private:
    void produce_printed(Bytes& out, std::size_t want) override {
        const std::size_t n = std::min(want + 4099, text_.size() - at_);
        out.insert(out.end(), text_.begin() + static_cast<std::ptrdiff_t>(at_),
                   text_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
        at_ += n;
    }

    std::string text_;
    std::size_t at_ = 0;
};

// A printed capture written in place, or made a frame at a time from its
// source, is byte for byte the frames the encoder makes of it, on each
// side of every frame and piece boundary, with and without pieces; what
// the encoder refuses is left to it, and refused from the source alike.
TEST(ProtoPrintedAnswer, FramesWrittenInPlaceAreTheEncodedAnswer) {
    constexpr std::size_t kHead = 14;                      // tag, two presence flags, length
    constexpr std::size_t kPiece = codec::kMaxFramePayload - 5;  // payload bytes a piece carries
    const std::size_t sizes[] = {0,
                                 1,
                                 4099,
                                 codec::kMaxFramePayload - kHead - 1,
                                 codec::kMaxFramePayload - kHead,
                                 codec::kMaxFramePayload - kHead + 1,
                                 kPiece - kHead,
                                 kPiece - kHead + 1,
                                 2 * kPiece - kHead,
                                 2 * kPiece - kHead + 1,
                                 3 * 1048576 + 17};
    for (const std::size_t size : sizes) {
        std::string text(size, 'x');
        for (std::size_t i = 0; i < text.size(); i += 4099) text[i] = static_cast<char>('0' + i % 10);
        const Response response = printed(text);
        for (const bool split : {false, true}) {
            const auto encoded = codec::encode_answer(response, split);
            LineSource source(text);
            auto made = codec::AnswerFrames::make(source, split);
            ASSERT_EQ(made.has_value(), encoded.has_value()) << size << " bytes, split " << split;
            if (made) {
                Bytes sent;
                while (!made->done()) {
                    const ByteView frame = made->next();
                    sent.insert(sent.end(), frame.begin(), frame.end());
                }
                EXPECT_TRUE(sent == *encoded) << "made from a source: " << size << " bytes, split " << split;
            } else {
                EXPECT_EQ(made.error(), encoded.error()) << size << " bytes, split " << split;
            }
            const auto frames = codec::printed_capture_frames(response, split);
            ASSERT_EQ(frames.has_value(), encoded.has_value()) << size << " bytes, split " << split;
            if (!frames) continue;
            Bytes joined;
            std::size_t at = 0;
            for (const auto& part : frames->parts) {
                joined.insert(joined.end(), frames->heads.begin() + static_cast<std::ptrdiff_t>(at),
                              frames->heads.begin() + static_cast<std::ptrdiff_t>(at + part.head_length));
                joined.insert(joined.end(), part.printed.begin(), part.printed.end());
                at += part.head_length;
                const auto* held = response.command_output()->stdout.data();
                EXPECT_TRUE(part.printed.empty() ||
                            (part.printed.data() >= held && part.printed.data() + part.printed.size() <=
                                                                held + response.command_output()->stdout.size()))
                    << "printed bytes are sent from the response";
            }
            EXPECT_EQ(at, frames->heads.size()) << size << " bytes, split " << split;
            EXPECT_EQ(frames->size(), joined.size()) << size << " bytes, split " << split;
            EXPECT_TRUE(joined == *encoded) << size << " bytes, split " << split;
        }
    }
    CapturePaneResponse to_buffer;
    to_buffer.buffer_name = "buffer0";
    CapturePaneResponse both = to_buffer;
    both.output = CommandOutput{Bytes{'a'}};
    const Response others[] = {
        Response::from(to_buffer),
        Response::from(both),
        Response::from(CapturePaneResponse{}),
        Response::from(ShowBufferResponse{CommandOutput{Bytes{'x', '\n'}}}),
        Response::from(ErrorResponse{ZenkError::server("no such pane")}),
    };
    for (const Response& other : others) EXPECT_FALSE(codec::printed_capture_frames(other, true));
}

}  // namespace
}  // namespace zenk::proto
