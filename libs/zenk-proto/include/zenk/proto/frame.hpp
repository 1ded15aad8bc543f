// Frames: how one request or response travels over a connection.
//
// A frame is the magic byte 0x5A, the wire version as an unsigned LEB128
// number (this system writes 1, one byte), the payload length as an unsigned
// 32-bit little-endian number, then the payload (one message in the payload
// encoding of codec.hpp). Payloads are at most 1 MiB.
//
// `codec::encode_frame` is a pure function. A `FrameDecoder` belongs to the
// one task that reads a connection (not thread-safe): it buffers what was
// read, returns one message per call and keeps the bytes that follow for the
// next call, and hands them over when the connection changes protocol
// (attach stream, control mode). An announced length is checked before any
// payload byte is buffered, and no memory is reserved from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "zenk/proto/codec.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/read_buffer.hpp"

namespace zenk::proto::envelope {

// Appends the unsigned LEB128 form of `value` (one to five bytes).
void encode_varint_u32(std::uint32_t value, Bytes& out);

struct Varint {
    std::uint32_t value = 0;
    std::size_t length = 0;  // bytes used
    friend bool operator==(const Varint&, const Varint&) = default;
};

// Nothing while the number is not complete; Decode "wire-version varint
// exceeds u32 length" when a fifth byte announces a sixth.
Result<std::optional<Varint>> decode_varint_u32(ByteView bytes);

}  // namespace zenk::proto::envelope

namespace zenk::proto::codec {

inline constexpr std::uint8_t kFrameMagic = 0x5A;
inline constexpr std::uint32_t kWireVersion = 1;
inline constexpr std::uint32_t kMinimumWireVersion = 1;
inline constexpr std::uint32_t kMaximumWireVersion = 1;
inline constexpr std::size_t kMaxFramePayload = 1048576;
// Header of every frame this system writes: magic, version byte, length.
inline constexpr std::size_t kFrameHeaderLength = 6;

// Success for version 1, otherwise UnsupportedWireVersion {version, 1, 1}.
Result<void> ensure_supported_version(std::uint32_t version);

// The little-endian number in the first four bytes, or IncompleteFrame
// {4, bytes given}.
Result<std::uint32_t> frame_length(ByteView bytes);

// The header of the frame at the front of `bytes`: how many bytes it takes
// and the payload length it announces (not checked against a maximum);
// nothing while it is incomplete. Errors: BadFrameMagic, the version
// varint's Decode error, UnsupportedWireVersion.
struct FrameHeader {
    std::size_t length = 0;
    std::uint32_t payload = 0;
};
Result<std::optional<FrameHeader>> frame_header(ByteView bytes);

// Wraps a ready payload in a frame: EmptyFrame for an empty payload,
// FrameTooLarge beyond 1 MiB.
Result<Bytes> encode_frame_payload(ByteView payload);

// Completes a frame whose payload was encoded after `kFrameHeaderLength`
// bytes of room (see `encode_frame`); Encode for an encoder failure.
Result<Bytes> finish_frame(Encoder&& encoder);

// Encodes `message` into one frame; the payload is written once, in place.
template <class Message>
Result<Bytes> encode_frame(const Message& message) {
    Encoder encoder(Bytes(kFrameHeaderLength, 0));
    encode(encoder, message);
    return finish_frame(std::move(encoder));
}

// Reads one message from a payload; trailing bytes are ignored. Failures
// become ZenkError::Decode with the reader's message.
template <class Message>
Result<Message> decode_payload(ByteView payload) {
    Decoder decoder(payload);
    Message message{};
    if (auto status = decode(decoder, message); !status) return fail(status.error().to_zenk_error());
    return message;
}

// The framing half of a decoder, independent of the message type.
class RawFrameDecoder {
public:
    explicit RawFrameDecoder(std::size_t max_payload = kMaxFramePayload) : max_payload_(max_payload) {}

    void push_bytes(ByteView bytes) { buf_.push(bytes); }
    // Reading in place (see ReadBuffer::room).
    std::span<std::uint8_t> room(std::size_t n) { return buf_.room(n); }
    void commit(std::size_t n) { buf_.commit(n); }
    // The bytes still to come of the frame at the front, once its header is
    // in and its length allowed; else 0. A reader sizes its next read by it,
    // so a large frame lands in one buffer that never moves.
    std::size_t bytes_missing() const;

    // The next complete payload (valid until this decoder is next used),
    // nothing if more bytes are needed, or a frame error. After an error the
    // buffer is as the framing rules say (emptied for a bad magic byte or an
    // oversize length, header dropped for an empty frame, unchanged for a
    // version error).
    Result<std::optional<ByteView>> next_payload();

    // Drops everything buffered.
    void clear() { buf_.clear(); }
    // See ReadBuffer::release_spare; the last payload's view ends here.
    void release_spare_storage() { buf_.release_spare(); }
    // Hands over the bytes not yet consumed and empties the buffer.
    Bytes take_buffered() { return buf_.take(); }
    std::size_t buffered() const { return buf_.size(); }
    // The bytes not consumed yet, valid until the decoder is next used.
    ByteView pending() const { return buf_.pending(); }
    std::size_t max_payload() const { return max_payload_; }

private:
    ReadBuffer buf_;
    std::size_t max_payload_;
};

// Decodes frames of one message type (`Request` on the server, `Response`
// on clients); the type needs a `decode(Decoder&, Message&)` overload.
template <class Message>
class FrameDecoder {
public:
    explicit FrameDecoder(std::size_t max_payload = kMaxFramePayload) : raw_(max_payload) {}

    void push_bytes(ByteView bytes) { raw_.push_bytes(bytes); }
    std::span<std::uint8_t> room(std::size_t n) { return raw_.room(n); }
    void commit(std::size_t n) { raw_.commit(n); }
    std::size_t bytes_missing() const { return raw_.bytes_missing(); }

    // One message, nothing yet, or an error. A payload that cannot be read
    // drops the frame and everything after it. Stop reading after an error.
    Result<std::optional<Message>> next_frame() {
        auto payload = raw_.next_payload();
        if (!payload) return fail(std::move(payload).error());
        if (!*payload) return std::optional<Message>{};
        auto message = decode_payload<Message>(**payload);
        if (!message) {
            raw_.clear();
            return fail(std::move(message).error());
        }
        return std::optional<Message>(std::move(*message));
    }

    Bytes take_buffered() { return raw_.take_buffered(); }
    std::size_t buffered() const { return raw_.buffered(); }
    void release_spare_storage() { raw_.release_spare_storage(); }

private:
    RawFrameDecoder raw_;
};

}  // namespace zenk::proto::codec
