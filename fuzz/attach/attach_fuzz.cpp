// Fuzzes the attach-stream reader: bytes that arrive in chunks of any size
// give the same messages and the same error as bytes that arrive at once, and
// every message read encodes into bytes that read back as the same message
// and nothing more.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/fuzz_input.hpp"
#include "zenk/proto/attach.hpp"

namespace {

using namespace zenk::proto;
using namespace zenk::proto::attach;
using zenk::fuzz::require;

struct Outcome {
    std::vector<AttachMessage> messages;
    std::optional<std::string> error;
};

Outcome read_stream(ByteView bytes, std::size_t chunk) {
    Outcome out;
    AttachFrameDecoder decoder;
    for (std::size_t at = 0; at < bytes.size() && !out.error; at += chunk) {
        decoder.push_bytes(bytes.subspan(at, std::min(chunk, bytes.size() - at)));
        for (;;) {
            auto next = decoder.next_message();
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zenk::fuzz::FuzzInput input(data, size);
    const std::size_t chunk = 1 + input.byte() % 64;
    const std::string_view rest = input.rest();
    const ByteView bytes = as_bytes(rest);

    const Outcome whole = read_stream(bytes, bytes.size() + 1);
    const Outcome pieces = read_stream(bytes, chunk);
    require(whole.messages == pieces.messages, "chunked reading gives other messages");
    require(whole.error == pieces.error, "chunked reading gives another error");
    for (const AttachMessage& m : whole.messages) {
        auto encoded = encode_attach_message(m);
        require(encoded.has_value(), "a message read cannot be written");
        AttachFrameDecoder again;
        again.push_bytes(*encoded);
        auto read = again.next_message();
        require(read && *read && **read == m, "a re-encoded message reads back differently");
        require(again.buffered() == 0, "a re-encoded message leaves bytes behind");
    }
    return 0;
}
