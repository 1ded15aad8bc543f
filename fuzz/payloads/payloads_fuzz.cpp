// Fuzzes the payload encoding through the records that cross the wire: a
// request, a response, an error value, a session name, a target and the
// handshake. Whatever decodes encodes again, and that encoding is a fixed
// point: it decodes to the same value and encodes to the same bytes.
#include <cstdint>
#include <string>

#include "common/fuzz_input.hpp"
#include "zenk/proto/capabilities.hpp"
#include "zenk/proto/codec.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"
#include "zenk/proto/request.hpp"
#include "zenk/proto/response.hpp"

namespace {

using namespace zenk::proto;
using zenk::fuzz::require;

template <class T>
void round_trip(ByteView bytes) {
    auto decoded = decode_from_bytes<T>(bytes);
    if (!decoded) {
        require(!decoded.error().message().empty(), "a decode error without a message");
        return;
    }
    // NaN inside: not comparable. Compared with a copy, since a message
    // compared with itself shares its payload and is always equal.
    if (const T copy = *decoded; !(copy == *decoded)) return;
    Encoder encoder;
    encode(encoder, *decoded);
    if (encoder.failure()) return;  // only a path that is not UTF-8 fails
    const Bytes once = std::move(encoder).take();
    auto again = decode_from_bytes<T>(once);
    require(again.has_value(), "an encoded value does not decode");
    require(*again == *decoded, "an encoded value decodes to another value");
    require(encode_to_bytes(*again) == once, "encoding is not a fixed point");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zenk::fuzz::FuzzInput input(data, size);
    const std::uint8_t choice = input.byte();
    const std::string_view rest = input.rest();
    const ByteView bytes = as_bytes(rest);
    switch (choice % 6) {
        case 0: round_trip<Request>(bytes); break;
        case 1: round_trip<Response>(bytes); break;
        case 2: round_trip<ZenkError>(bytes); break;
        case 3: round_trip<SessionName>(bytes); break;
        case 4: round_trip<Target>(bytes); break;
        case 5:
            round_trip<HandshakeRequest>(bytes);
            round_trip<HandshakeResponse>(bytes);
            break;
    }
    return 0;
}
