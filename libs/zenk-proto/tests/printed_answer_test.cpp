#include "zenk/proto/printed_answer.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace zenk::proto
