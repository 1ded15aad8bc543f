/*
 * Cuts an encoded answer too long for one frame into pieces that each travel as a frame, and joins
 * them again on the receiving side. AnswerFrames pulls payload bytes from an AnswerSource and
 * builds one frame per next() call; encode_answer runs it over an answer already held in memory.
 * AnswerDecoder takes payloads from raw_, passes ordinary ones through and gathers pieces until
 * one says that nothing follows. Pieces carry no index, so they must arrive in order with no other
 * payload between them.
 */
#include "zenk/proto/answer_pieces.hpp"

#include <algorithm>
#include <utility>

#include "zenk/proto/capabilities.hpp"
#include "zenk/proto/codec.hpp"
#include "zenk/proto/request_payload.hpp"
#include "zenk/types/broken_invariant.hpp"

namespace zenk::proto::codec {

namespace {

// The piece header counts as frame payload, so it comes off the frame limit.
constexpr std::size_t kMaxPieceBytes = kMaxFramePayload - kAnswerPieceHeader;

// Low byte first whatever the host's byte order: 0x01020304 goes out as 04 03 02 01.
void put_u32_le(Bytes& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void put_frame_head(Bytes& out, std::size_t payload) {
    out.push_back(kFrameMagic);
    out.push_back(static_cast<std::uint8_t>(kWireVersion));
    put_u32_le(out, static_cast<std::uint32_t>(payload));
}

// The payload of an answer encoded whole.
class EncodedSource final : public AnswerSource {
public:
    // Only a view is kept, so the buffer behind it must outlive the source.
    explicit EncodedSource(ByteView payload) : payload_(payload) {}
    std::size_t payload_length() const override { return payload_.size(); }
    void produce(Bytes& out, std::size_t want) override {
        const ByteView next = payload_.subspan(0, std::min(want, payload_.size()));
        out.insert(out.end(), next.begin(), next.end());
        payload_ = payload_.subspan(next.size());
    }

private:
    ByteView payload_;
};

}  // namespace

void put_piece_head(Bytes& out, std::size_t size, bool more) {
    put_frame_head(out, kAnswerPieceHeader + size);
    put_u32_le(out, kAnswerPieceTag);
    out.push_back(more ? 1 : 0);
}

// Allowing a split changes nothing for an answer that fits one frame: it still goes out whole,
// without a piece header. The source is read during next(), so it must outlive the result.
Result<AnswerFrames> AnswerFrames::make(AnswerSource& source, bool split) {
    const std::size_t length = source.payload_length();
    if (length == 0) return fail(ZenkError::empty_frame());
    if (length > kMaxFramePayload && !split) return fail(ZenkError::frame_too_large(length, kMaxFramePayload));
    if (length > kMaxSplitAnswer) return fail(ZenkError::frame_too_large(length, kMaxSplitAnswer));
    return AnswerFrames(source, length, length > kMaxFramePayload);
}

// The returned view points into frame_, which the next call overwrites.
ByteView AnswerFrames::next() {
    const std::size_t size = pieces_ ? std::min(kMaxPieceBytes, length_ - sent_) : length_;
    frame_.clear();
    if (pieces_) {
        put_piece_head(frame_, size, sent_ + size < length_);
    } else {
        put_frame_head(frame_, size);
    }
    const std::size_t head = frame_.size();
    const std::size_t carried = std::min(size, carry_.size());
    frame_.insert(frame_.end(), carry_.begin(), carry_.begin() + static_cast<std::ptrdiff_t>(carried));
    carry_.erase(carry_.begin(), carry_.begin() + static_cast<std::ptrdiff_t>(carried));
    // The source may write more than asked. With a piece of 100 bytes and 30 carried over, it is
    // asked for 70; if it writes 90, the last 20 move to carry_ and open the next piece.
    if (carried < size) source_->produce(frame_, size - carried);
    if (frame_.size() < head + size) {
        throw BrokenInvariant("answer source must produce the payload length it announced");
    }
    carry_.assign(frame_.begin() + static_cast<std::ptrdiff_t>(head + size), frame_.end());
    frame_.resize(head + size);
    sent_ += size;
    return frame_;
}

// Response kinds stay below 91, so an ordinary answer cannot begin with four 0xFF bytes.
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
    // Zeros hold the place of the frame header, which is why the length below subtracts it.
    Encoder encoder(Bytes(kFrameHeaderLength, 0));
    encode(encoder, response);
    const std::size_t length = encoder.size() - kFrameHeaderLength;
    // One frame, or the errors of one (an encoder failure, FrameTooLarge).
    if (encoder.failure() || length <= kMaxFramePayload || !split) return finish_frame(std::move(encoder));
    const Bytes whole = std::move(encoder).take();
    EncodedSource source(ByteView(whole).subspan(kFrameHeaderLength));
    auto pieces = AnswerFrames::make(source, split);
    if (!pieces) return fail(std::move(pieces).error());
    // Rounds up: with 10-byte pieces, 25 bytes would need (25 + 9) / 10 = 3.
    const std::size_t count = (length + kMaxPieceBytes - 1) / kMaxPieceBytes;
    Bytes frames;
    frames.reserve(length + count * (kFrameHeaderLength + kAnswerPieceHeader));
    while (!pieces->done()) {
        const ByteView frame = pieces->next();
        frames.insert(frames.end(), frame.begin(), frame.end());
    }
    return frames;
}

Result<std::optional<ByteView>> AnswerDecoder::next_payload() {
    using Out = std::optional<ByteView>;
    const auto failed = [&](ZenkError error) -> Result<Out> {
        clear();
        return fail(std::move(error));
    };
    // The view returned by the previous call may point into whole_, so it ends here.
    whole_ = Bytes();
    for (;;) {
        auto payload = raw_.next_payload();
        if (!payload) return fail(std::move(payload).error());
        // joined_ and joining_ keep their state, so a half-received answer resumes on a later
        // call.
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
        // A piece may carry no bytes, so an empty joined_ does not prove that no answer is under
        // way.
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
        // Drops everything buffered, including any later frames already received.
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
