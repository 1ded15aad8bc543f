/*
 * Writes and reads frames made of a magic byte, a varint wire version, a four-byte little-endian
 * length and a payload. finish_frame and encode_frame_payload share the same length check and
 * header writer. On the reading side, frame_header parses a header without consuming anything, and
 * RawFrameDecoder builds on it to take payloads out of a buffer. Results that hold an optional
 * tell three outcomes apart: an error, an empty optional when more bytes are needed, and a value.
 */
#include "zenk/proto/frame.hpp"

namespace zenk::proto::envelope {

// Writes seven bits per byte, low bits first, with the top bit set while more follow. 300 becomes
// 0xAC, 0x02; zero still writes one byte.
void encode_varint_u32(std::uint32_t value, Bytes& out) {
    while (value >= 0x80) {
        out.push_back(static_cast<std::uint8_t>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(value));
}

Result<std::optional<Varint>> decode_varint_u32(ByteView bytes) {
    std::uint32_t value = 0;
    for (std::size_t k = 0; k < 5; ++k) {
        if (k >= bytes.size()) return std::optional<Varint>{};
        std::uint8_t byte = bytes[k];
        // Four bytes supply 28 bits, so the fifth is the last that can fit in 32 and may not
        // announce another.
        if (k == 4) {
            if (byte & 0x80) return fail(ZenkError::decode("wire-version varint exceeds u32 length"));
            value |= static_cast<std::uint32_t>(byte & 0x0F) << 28;
            return std::optional<Varint>(Varint{value, 5});
        }
        // For 0xAC, 0x02 the first byte gives 44 and the second 2 << 7 = 256, which makes 300 with
        // a length of 2.
        value |= static_cast<std::uint32_t>(byte & 0x7F) << (7 * k);
        if (!(byte & 0x80)) return std::optional<Varint>(Varint{value, k + 1});
    }
    return std::optional<Varint>{};  // not reached
}

}  // namespace zenk::proto::envelope

namespace zenk::proto::codec {

Result<void> ensure_supported_version(std::uint32_t version) {
    if (version >= kMinimumWireVersion && version <= kMaximumWireVersion) return {};
    return fail(ZenkError::unsupported_wire_version(version, kMinimumWireVersion, kMaximumWireVersion));
}

Result<std::uint32_t> frame_length(ByteView bytes) {
    if (bytes.size() < 4) return fail(ZenkError::incomplete_frame(4, bytes.size()));
    // Each byte is widened before its shift, because a plain uint8_t would become a signed int and
    // a high top byte would reach the sign bit. Bytes after the fourth are ignored.
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

namespace {

// Overwrites the first six bytes, which must already exist, and expects a length that
// check_payload_length has accepted.
void write_header(Bytes& frame, std::size_t payload_length) {
    frame[0] = kFrameMagic;
    frame[1] = static_cast<std::uint8_t>(kWireVersion);  // LEB128 of 1 is one byte
    for (int i = 0; i < 4; ++i) frame[2 + i] = static_cast<std::uint8_t>(payload_length >> (8 * i));
}

Result<void> check_payload_length(std::size_t length) {
    if (length == 0) return fail(ZenkError::empty_frame());
    if (length > kMaxFramePayload) return fail(ZenkError::frame_too_large(length, kMaxFramePayload));
    return {};
}

}  // namespace

// The encoder's bytes must begin with kFrameHeaderLength reserved bytes, which the header then
// overwrites. This way the payload is framed in place, where encode_frame_payload has to copy it.
Result<Bytes> finish_frame(Encoder&& encoder) {
    if (auto failure = encoder.failure()) return fail(ZenkError::encode(message(*failure)));
    Bytes frame = std::move(encoder).take();
    std::size_t payload_length = frame.size() - kFrameHeaderLength;
    if (auto ok = check_payload_length(payload_length); !ok) return fail(ok.error());
    write_header(frame, payload_length);
    return frame;
}

Result<Bytes> encode_frame_payload(ByteView payload) {
    if (auto ok = check_payload_length(payload.size()); !ok) return fail(ok.error());
    Bytes frame(kFrameHeaderLength + payload.size());
    write_header(frame, payload.size());
    std::copy(payload.begin(), payload.end(), frame.begin() + kFrameHeaderLength);
    return frame;
}

Result<std::optional<FrameHeader>> frame_header(ByteView bytes) {
    using Out = std::optional<FrameHeader>;
    if (bytes.empty()) return Out{};
    if (bytes[0] != kFrameMagic) return fail(ZenkError::bad_frame_magic(bytes[0]));
    auto version = envelope::decode_varint_u32(bytes.subspan(1));
    if (!version) return fail(std::move(version).error());
    if (!*version) return Out{};
    if (auto ok = ensure_supported_version((*version)->value); !ok) return fail(ok.error());
    // The header size follows the varint: a one-byte version gives 1 + 1 + 4 = 6.
    const std::size_t header = 1 + (*version)->length + 4;
    if (bytes.size() < header) return Out{};
    return Out(FrameHeader{header, *frame_length(bytes.subspan(1 + (*version)->length))});
}

// Tells how many payload bytes are still to come. With a 6-byte header, a payload of 100 and 50
// bytes pending, 44 have arrived and 56 are missing. Zero does not mean that a frame is ready: it
// is also the answer for an incomplete or bad header and for a payload over the limit.
std::size_t RawFrameDecoder::bytes_missing() const {
    const ByteView bytes = buf_.pending();
    const auto header = frame_header(bytes);
    if (!header || !*header) return 0;
    const auto [length, payload] = **header;
    if (payload > max_payload_ || bytes.size() - length >= payload) return 0;
    return payload - (bytes.size() - length);
}

Result<std::optional<ByteView>> RawFrameDecoder::next_payload() {
    using Out = std::optional<ByteView>;
    ByteView bytes = buf_.pending();
    if (bytes.empty()) return Out{};
    if (bytes[0] != kFrameMagic) {
        // Copied out first, because bytes is a view of the buffer about to be cleared.
        std::uint8_t found = bytes[0];
        clear();
        return fail(ZenkError::bad_frame_magic(found));
    }
    auto parsed = frame_header(bytes);
    if (!parsed) return fail(std::move(parsed).error());
    if (!*parsed) return Out{};
    const std::size_t header = (*parsed)->length;
    const std::uint32_t length = (*parsed)->payload;
    if (length == 0) {
        // Skips just the header, so the frames after an empty one can still be read.
        buf_.consume(header);
        return fail(ZenkError::empty_frame());
    }
    if (length > max_payload_) {
        clear();
        return fail(ZenkError::frame_too_large(length, max_payload_));
    }
    if (bytes.size() - header < length) return Out{};
    // The returned payload is a view into the buffer, to be used before more input is added.
    buf_.consume(header + length);
    return Out(bytes.subspan(header, length));
}

}  // namespace zenk::proto::codec
