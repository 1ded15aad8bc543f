#include "zenk/proto/answer_pieces.hpp"

#include <algorithm>
#include <utility>

#include "zenk/proto/capabilities.hpp"
#include "zenk/proto/codec.hpp"
#include "zenk/proto/request_payload.hpp"

namespace zenk::proto::codec {

namespace {

constexpr std::size_t kMaxPieceBytes = kMaxFramePayload - kAnswerPieceHeader;

void put_u32_le(Bytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

void put_piece_head(Bytes& out, std::size_t size, bool more) {
    out.push_back(kFrameMagic);
    out.push_back(static_cast<std::uint8_t>(kWireVersion));
    put_u32_le(out, static_cast<std::uint32_t>(kAnswerPieceHeader + size));
    put_u32_le(out, kAnswerPieceTag);
    out.push_back(more ? 1 : 0);
}

bool is_answer_piece(ByteView payload) {
    return payload.size() >= 4 && std::all_of(payload.begin(), payload.begin() + 4, [](std::uint8_t byte) {
               return byte == 0xFF;
           });
}

bool asks_for_answer_pieces(const Request& request) {
    const auto* handshake = request.get_if<RequestKind::Handshake>();
    if (handshake == nullptr) return false;
    const auto& required = handshake->required_capabilities;
    return std::find(required.begin(), required.end(), kSplitAnswersCapability) != required.end();
}

Result<Bytes> encode_answer(const Response& response, bool split) {
    Encoder encoder(Bytes(kFrameHeaderLength, 0));
    encode(encoder, response);
    const std::size_t length = encoder.size() - kFrameHeaderLength;
    // One frame, or the errors of one (an encoder failure, FrameTooLarge).
    if (encoder.failure() || length <= kMaxFramePayload || !split) return finish_frame(std::move(encoder));
    if (length > kMaxSplitAnswer) return fail(ZenkError::frame_too_large(length, kMaxSplitAnswer));
    const Bytes whole = std::move(encoder).take();
    const ByteView payload = ByteView(whole).subspan(kFrameHeaderLength);
    const std::size_t pieces = (length + kMaxPieceBytes - 1) / kMaxPieceBytes;
    Bytes frames;
    frames.reserve(length + pieces * (kFrameHeaderLength + kAnswerPieceHeader));
    for (std::size_t at = 0; at < length; at += kMaxPieceBytes) {
        const std::size_t size = std::min(kMaxPieceBytes, length - at);
        put_piece_head(frames, size, at + size < length);
        frames.insert(frames.end(), payload.begin() + static_cast<std::ptrdiff_t>(at),
                      payload.begin() + static_cast<std::ptrdiff_t>(at + size));
    }
    return frames;
}

Result<std::optional<ByteView>> AnswerDecoder::next_payload() {
    using Out = std::optional<ByteView>;
    const auto failed = [&](ZenkError error) -> Result<Out> {
        clear();
        return fail(std::move(error));
    };
    whole_ = Bytes();
    for (;;) {
        auto payload = raw_.next_payload();
        if (!payload) return fail(std::move(payload).error());
        if (!*payload) return Out{};
        const ByteView bytes = **payload;
        if (!is_answer_piece(bytes)) {
            if (joining_) return failed(ZenkError::decode("answer pieces interrupted"));
            return Out(bytes);
        }
        if (bytes.size() < kAnswerPieceHeader || bytes[4] > 1) return failed(ZenkError::decode("answer piece cut short"));
        const std::size_t size = bytes.size() - kAnswerPieceHeader;
        if (joined_.size() + size > kMaxSplitAnswer) {
            return failed(ZenkError::frame_too_large(joined_.size() + size, kMaxSplitAnswer));
        }
        joined_.insert(joined_.end(), bytes.begin() + kAnswerPieceHeader, bytes.end());
        joining_ = true;
        if (bytes[4] == 1) continue;
        whole_ = std::exchange(joined_, Bytes());
        joining_ = false;
        return Out(ByteView(whole_));
    }
}

Result<std::optional<Response>> AnswerDecoder::next_frame() {
    auto payload = next_payload();
    if (!payload) return fail(std::move(payload).error());
    if (!*payload) return std::optional<Response>{};
    auto message = decode_payload<Response>(**payload);
    if (!message) {
        clear();
        return fail(std::move(message).error());
    }
    return std::optional<Response>(std::move(*message));
}

void AnswerDecoder::clear() {
    raw_.clear();
    joined_ = Bytes();
    whole_ = Bytes();
    joining_ = false;
}

}  // namespace zenk::proto::codec
