/*
 * Turns attach-stream messages into bytes and back. Every message starts with a one-byte tag,
 * which settles the layout: the tag alone, the tag and a four-byte terminal size, or the tag, a
 * four-byte length and a body. encode_attach_message writes these layouts and AttachFrameDecoder
 * reads them from its buffer, so a change to one side needs the same change in the other. The
 * decoder looks at the tag first and consumes bytes only once a message is complete, returning an
 * empty optional until then.
 */
#include "zenk/proto/attach.hpp"

namespace zenk::proto::attach {

namespace {

constexpr std::string_view kStructuredPrefix = "invalid attach structured frame: ";

// Least significant byte first, the order codec::frame_length reads: 300 becomes 44, 1, 0, 0. Only
// the low 32 bits are written, so the limit has to be checked before this call.
void put_length(Bytes& out, std::size_t length) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
}

// Tag, length, body; FrameTooLarge when the body is over the limit.
Result<Bytes> length_message(AttachTag tag, ByteView body) {
    if (body.size() > kMaxAttachLength) return fail(ZenkError::frame_too_large(body.size(), kMaxAttachLength));
    Bytes out;
    // Five bytes precede the body: one for the tag and four for the length.
    out.reserve(5 + body.size());
    out.push_back(static_cast<std::uint8_t>(tag));
    put_length(out, body.size());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Result<Bytes> structured(AttachTag tag, const AttachShellCommand& command) {
    Encoder e;
    encode(e, command);
    // encode() reports nothing itself; a failure stays in the encoder and must be looked at before
    // its bytes are used.
    if (auto failure = e.failure()) {
        return fail(ZenkError::encode(std::string(kStructuredPrefix) + std::string(message(*failure))));
    }
    return length_message(tag, e.bytes());
}

}  // namespace

// Accepts any tag, but the decoder reads an AttachShellCommand body only under LockShellCommand
// and DetachExecShellCommand.
Result<Bytes> encode_structured_message(AttachTag tag, const AttachShellCommand& command) {
    return structured(tag, command);
}

Result<Bytes> encode_attach_message(const AttachMessage& message) {
    auto single = [](AttachTag tag) { return Result<Bytes>(Bytes{static_cast<std::uint8_t>(tag)}); };
    return std::visit(
        [&](const auto& m) -> Result<Bytes> {
            using M = std::decay_t<decltype(m)>;
            if constexpr (std::is_same_v<M, Data>) {
                return length_message(AttachTag::Data, m.bytes);
            } else if constexpr (std::is_same_v<M, Resize>) {
                // The encoder starts out holding the tag, and no length follows, since the decoder
                // takes the size from a fixed four bytes.
                Encoder e(Bytes{static_cast<std::uint8_t>(AttachTag::Resize)});
                encode(e, m.size);
                return std::move(e).take();
            } else if constexpr (std::is_same_v<M, Lock>) {
                return length_message(AttachTag::Lock, as_bytes(m.command));
            } else if constexpr (std::is_same_v<M, Unlock>) {
                return single(AttachTag::Unlock);
            } else if constexpr (std::is_same_v<M, Suspend>) {
                return single(AttachTag::Suspend);
            } else if constexpr (std::is_same_v<M, DetachKill>) {
                return single(AttachTag::DetachKill);
            } else if constexpr (std::is_same_v<M, DetachExec>) {
                return length_message(AttachTag::DetachExec, as_bytes(m.command));
            } else if constexpr (std::is_same_v<M, Keystroke>) {
                // The body is itself an encoded byte string inside the outer length, unlike Data,
                // whose bytes are the body. The decoder undoes this with get_bytes().
                Encoder e;
                e.put_bytes(m.bytes);
                return length_message(AttachTag::Keystroke, e.bytes());
            } else if constexpr (std::is_same_v<M, KeyDispatchAck>) {
                // The fields carry no names on the wire, so the decoder must read the length and
                // then the result in this same order.
                Encoder e;
                e.put_u32(m.length);
                e.put_bool(m.result);
                return length_message(AttachTag::KeyDispatchAck, e.bytes());
            } else if constexpr (std::is_same_v<M, LockShellCommand>) {
                return structured(AttachTag::LockShellCommand, m.command);
            } else {
                // Stops the build if a new message type is added without a branch, instead of
                // letting it be encoded as this one.
                static_assert(std::is_same_v<M, DetachExecShellCommand>);
                return structured(AttachTag::DetachExecShellCommand, m.command);
            }
        },
        message.value);
}

// Reads a tag, length and body message and returns the body as a view into the buffer. The view
// has to be copied or decoded before more bytes are pushed, because that can move or reallocate
// the storage.
Result<std::optional<ByteView>> AttachFrameDecoder::next_data_like_message() {
    using Out = std::optional<ByteView>;
    ByteView bytes = buf_.pending();
    if (bytes.size() < 5) return Out{};
    // The dereference relies on the size check above: after the tag at least four bytes remain,
    // which is all frame_length asks for.
    std::uint32_t length = *codec::frame_length(bytes.subspan(1));
    // Checked before waiting for the body, so an oversized message is refused from its first five
    // bytes rather than collected. The pending bytes are dropped with it.
    if (length > max_length_) {
        buf_.clear();
        return fail(ZenkError::frame_too_large(length, max_length_));
    }
    // With a length of 3, six pending bytes give 6 - 5 = 1, so the call waits; with eight it goes
    // on and consumes all eight. The subtraction cannot wrap, as five bytes are known to be there.
    if (bytes.size() - 5 < length) return Out{};
    buf_.consume(5 + length);
    return Out(bytes.subspan(5, length));
}

// Decodes a body whose frame has already been consumed, so an error here leaves the buffer at the
// start of the next message.
Result<AttachMessage> AttachFrameDecoder::next_structured_message(AttachTag tag, ByteView payload) {
    Decoder d(payload);
    auto failed = [](const DecodeError& error) {
        return fail(ZenkError::decode(std::string(kStructuredPrefix) + error.message()));
    };
    switch (tag) {
    case AttachTag::Keystroke: {
        auto bytes = d.get_bytes();
        if (!bytes) return failed(bytes.error());
        return AttachMessage{Keystroke{std::move(*bytes)}};
    }
    case AttachTag::KeyDispatchAck: {
        auto length = d.get_u32();
        if (!length) return failed(length.error());
        auto result = d.get_bool();
        if (!result) return failed(result.error());
        return AttachMessage{KeyDispatchAck{*length, *result}};
    }
    // Both tags carry the same body type; only the tag tells which message to build.
    case AttachTag::LockShellCommand:
    case AttachTag::DetachExecShellCommand: {
        auto command = d.get<AttachShellCommand>();
        if (!command) return failed(command.error());
        if (tag == AttachTag::LockShellCommand) return AttachMessage{LockShellCommand{std::move(*command)}};
        return AttachMessage{DetachExecShellCommand{std::move(*command)}};
    }
    default:
        break;
    }
    return fail(ZenkError::decode("unknown attach-stream message tag " + std::to_string(static_cast<int>(tag))));
}

Result<std::optional<AttachMessage>> AttachFrameDecoder::next_message() {
    using Out = std::optional<AttachMessage>;
    ByteView bytes = buf_.pending();
    if (bytes.empty()) return Out{};
    // The tag is only looked at here. It stays in the buffer so that a later call can start over
    // when the message is still incomplete.
    std::uint8_t tag = bytes[0];
    switch (static_cast<AttachTag>(tag)) {
    case AttachTag::Resize: {
        if (bytes.size() < 5) return Out{};
        Decoder d(bytes.subspan(1, 4));
        // Dereferenced without a check, which requires that a TerminalSize can be decoded from any
        // four bytes.
        TerminalSize size = *d.get<TerminalSize>();
        buf_.consume(5);
        return Out(AttachMessage{Resize{size}});
    }
    case AttachTag::Unlock:
        buf_.consume(1);
        return Out(AttachMessage{Unlock{}});
    case AttachTag::Suspend:
        buf_.consume(1);
        return Out(AttachMessage{Suspend{}});
    case AttachTag::DetachKill:
        buf_.consume(1);
        return Out(AttachMessage{DetachKill{}});
    case AttachTag::Data:
    case AttachTag::Lock:
    case AttachTag::DetachExec:
    case AttachTag::Keystroke:
    case AttachTag::KeyDispatchAck:
    case AttachTag::LockShellCommand:
    case AttachTag::DetachExecShellCommand: {
        auto body = next_data_like_message();
        if (!body) return fail(std::move(body).error());
        if (!*body) return Out{};
        ByteView payload = **body;
        // Used for the two plain-text commands. The conversion has no error path, so malformed
        // UTF-8 does not fail the message.
        auto as_text = [&] {
            return text::decode_utf8_lossy({reinterpret_cast<const char*>(payload.data()), payload.size()});
        };
        switch (static_cast<AttachTag>(tag)) {
        case AttachTag::Data:
            // Copies the bytes, because the payload view does not outlive later changes to the
            // buffer.
            return Out(AttachMessage{Data{Bytes(payload.begin(), payload.end())}});
        case AttachTag::Lock:
            return Out(AttachMessage{Lock{as_text()}});
        case AttachTag::DetachExec:
            return Out(AttachMessage{DetachExec{as_text()}});
        default: {
            auto message = next_structured_message(static_cast<AttachTag>(tag), payload);
            if (!message) return fail(std::move(message).error());
            return Out(std::move(*message));
        }
        }
    }
    }
    // An unknown tag gives no layout, so the start of the next message cannot be found and
    // everything pending is dropped.
    buf_.clear();
    return fail(ZenkError::decode("unknown attach-stream message tag " + std::to_string(tag)));
}

}  // namespace zenk::proto::attach
