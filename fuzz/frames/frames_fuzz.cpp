// Fuzzes the frame readers of both directions (requests read by the server,
// responses read by clients, also as answers that may come in pieces): bytes
// that arrive in chunks of any size give the same messages and the same
// error as bytes that arrive at once, and every message read encodes into a
// frame (or pieces) that read back as the same message.
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "common/fuzz_input.hpp"
#include "zenk/proto/answer_pieces.hpp"
#include "zenk/proto/frame.hpp"
#include "zenk/proto/request.hpp"
#include "zenk/proto/response.hpp"

namespace {

using namespace zenk::proto;
using zenk::fuzz::require;

template <class Message>
struct Outcome {
    std::vector<Message> messages;
    std::optional<std::string> error;
};

template <class Message, class Decoder = codec::FrameDecoder<Message>>
Outcome<Message> read_frames(ByteView bytes, std::size_t chunk) {
    Outcome<Message> out;
    Decoder decoder;
    for (std::size_t at = 0; at < bytes.size() && !out.error; at += chunk) {
        decoder.push_bytes(bytes.subspan(at, std::min(chunk, bytes.size() - at)));
        for (;;) {
            auto next = decoder.next_frame();
            if (!next) {
                out.error = next.error().message();
                break;
            }
            if (!*next) break;
            out.messages.push_back(std::move(**next));
        }
        require(decoder.buffered() <= bytes.size(), "decoder holds more than it was given");
    }
    return out;
}

template <class Message, class Decoder = codec::FrameDecoder<Message>>
void check(ByteView bytes, std::size_t chunk) {
    const Outcome<Message> whole = read_frames<Message, Decoder>(bytes, bytes.size() + 1);
    const Outcome<Message> pieces = read_frames<Message, Decoder>(bytes, chunk);
    // A value that is not equal to itself (a NaN inside) cannot be compared.
    // It is compared with a copy: a message compared with itself shares its
    // payload and is always equal.
    for (const Message& m : whole.messages)
        if (const Message copy = m; !(copy == m)) return;
    require(whole.messages == pieces.messages, "chunked reading gives other messages");
    require(whole.error == pieces.error, "chunked reading gives another error");
    for (const Message& m : whole.messages) {
        auto frame = codec::encode_frame(m);
        if (!frame) continue;  // only a path that is not UTF-8 fails, and no reader makes one
        codec::FrameDecoder<Message> again;
        again.push_bytes(*frame);
        auto read = again.next_frame();
        require(read && *read && **read == m, "a re-encoded message reads back differently");
        require(again.buffered() == 0, "a re-encoded frame leaves bytes behind");
        if constexpr (std::is_same_v<Decoder, codec::AnswerDecoder>) {
            auto answer = codec::encode_answer(m, true);
            require(answer.has_value(), "an answer that fits a frame cannot be encoded");
            codec::AnswerDecoder joined;
            joined.push_bytes(*answer);
            auto back = joined.next_frame();
            require(back && *back && **back == m, "an encoded answer reads back differently");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zenk::fuzz::FuzzInput input(data, size);
    const std::uint8_t choice = input.byte();
    const std::size_t chunk = 1 + (choice >> 1) % 64;
    const std::string_view rest = input.rest();
    const ByteView bytes = as_bytes(rest);
    if ((choice & 1) == 0) {
        check<Request>(bytes, chunk);
    } else if (choice & 0x80) {
        check<Response, codec::AnswerDecoder>(bytes, chunk);
    } else {
        check<Response>(bytes, chunk);
    }
    return 0;
}
