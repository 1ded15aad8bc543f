/*
 * Builds and reads a capture answer that has an output and no buffer name, passing its printed
 * bytes along in slices. On the way out, PrintedCaptureSource produces the payload bit by bit, and
 * printed_capture_frames lays out frames whose printed parts are slices of the response. On the
 * way in, printed_capture_start judges the first buffered bytes, and PrintedCaptureReader then
 * takes chunks of any size and hands printed bytes to a sink. The reader does not look at the tag
 * or the presence flags, so printed_capture_start must have accepted the stream first.
 */
#include "zenk/proto/printed_answer.hpp"

#include <algorithm>

#include "zenk/proto/answer_pieces.hpp"
#include "zenk/proto/codec.hpp"
#include "zenk/proto/frame.hpp"
#include "zenk/proto/response.hpp"
#include "zenk/proto/response_payload.hpp"

namespace zenk::proto::codec {

namespace {

// The fields of CapturePaneResponse in wire order: the buffer name (an
// optional text), then the output (an optional CommandOutput, whose one
// field is its bytes). The head is the tag, both presence flags and the
// length of the bytes.
constexpr std::size_t kCaptureHead = 14;

// A read past the end counts as no match. A buffer name is refused because its text would follow
// the first flag and shift everything after it.
bool is_printed_head(ByteView head) {
    Decoder d(head);
    const auto tag = d.get_u32();
    if (!tag || *tag != static_cast<std::uint32_t>(ResponseKind::CapturePane)) return false;
    const auto has_buffer_name = d.get_u8();
    if (!has_buffer_name || *has_buffer_name != 0) return false;
    const auto has_output = d.get_u8();
    return has_output && *has_output == 1;
}

// The length follows the tag and two flags, at bytes 6 to 13, low byte first: 05 01 and six zeros
// give 5 + 256 = 261. The head must hold all 14 bytes, as no size is checked here.
std::uint64_t printed_length(ByteView head) {
    std::uint64_t length = 0;
    for (std::size_t i = 0; i < 8; ++i) length |= std::uint64_t{head[6 + i]} << (8 * i);
    return length;
}

void put_le(Bytes& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// put_le drops the bits above the four bytes written, so callers must first hold the payload to
// kMaxFramePayload.
void put_frame_header(Bytes& out, std::size_t payload) {
    out.push_back(kFrameMagic);
    out.push_back(static_cast<std::uint8_t>(kWireVersion));
    put_le(out, payload, 4);
}

// The answer's head: its tag, no buffer name, an output of so many bytes.
void put_printed_head(Bytes& out, std::uint64_t printed) {
    put_le(out, static_cast<std::uint32_t>(ResponseKind::CapturePane), 4);
    out.push_back(0);
    out.push_back(1);
    put_le(out, printed, 8);
}

}  // namespace

std::size_t PrintedCaptureSource::payload_length() const { return kCaptureHead + printed_; }

// The first call puts out the whole head even when want is below 14; min keeps the unsigned want
// from wrapping. A want of 100 leaves 86 for produce_printed.
void PrintedCaptureSource::produce(Bytes& out, std::size_t want) {
    if (!head_made_) {
        put_printed_head(out, printed_);
        head_made_ = true;
        want -= std::min(want, kCaptureHead);
    }
    produce_printed(out, want);
}

// Takes a payload without its frame header and returns a view into it. The size test comes first
// so that the subtraction below cannot wrap; bytes after the printed ones are ignored.
std::optional<ByteView> printed_capture_bytes(ByteView payload) {
    if (payload.size() < kCaptureHead || !is_printed_head(payload)) return std::nullopt;
    const std::uint64_t length = printed_length(payload);
    if (length > payload.size() - kCaptureHead) return std::nullopt;
    return payload.subspan(kCaptureHead, static_cast<std::size_t>(length));
}

std::size_t PrintedFrames::size() const {
    std::size_t total = heads.size();
    for (const Part& part : parts) total += part.printed.size();
    return total;
}

// The slices point into the response, which must outlive the frames. Nothing is returned for
// another kind, a buffer name, a missing output or a length over the limit that split selects.
std::optional<PrintedFrames> printed_capture_frames(const Response& response, bool split) {
    const auto* capture = response.get_if<ResponseKind::CapturePane>();
    if (capture == nullptr || capture->buffer_name || !capture->output) return std::nullopt;
    const ByteView printed(capture->output->stdout);
    const std::size_t length = kCaptureHead + printed.size();
    if (length > kMaxFramePayload && (!split || length > kMaxSplitAnswer)) return std::nullopt;
    Bytes head;
    put_printed_head(head, printed.size());
    PrintedFrames frames;
    if (length <= kMaxFramePayload) {
        put_frame_header(frames.heads, length);
        frames.heads.insert(frames.heads.end(), head.begin(), head.end());
        frames.parts.push_back({frames.heads.size(), printed});
        return frames;
    }
    // Pieces (answer_pieces.hpp): each frame its piece tag, whether more
    // follow, then the next bytes of the payload, the first piece's
    // beginning with the head.
    constexpr std::size_t kPieceBytes = kMaxFramePayload - kAnswerPieceHeader;
    // Counts printed bytes already handed out; it trails the payload offset by the 14 head bytes.
    // If a piece held 100 bytes, 186 printed bytes would make a payload of 200: the first piece
    // takes 86 of them, the second the other 100.
    std::size_t taken = 0;
    for (std::size_t at = 0; at < length; at += kPieceBytes) {
        const std::size_t size = std::min(kPieceBytes, length - at);
        const std::size_t before = frames.heads.size();
        put_piece_head(frames.heads, size, at + size < length);
        std::size_t from_printed = size;
        if (at == 0) {
            frames.heads.insert(frames.heads.end(), head.begin(), head.end());
            from_printed -= kCaptureHead;
        }
        // The number counts this frame's header bytes alone, not a running total over heads.
        frames.parts.push_back({frames.heads.size() - before, printed.subspan(taken, from_printed)});
        taken += from_printed;
    }
    return frames;
}

// NotPrinted is final, while the default result asks for more bytes. Tests on the declared length
// therefore precede those on the buffered bytes: a frame of 3 bytes can never hold a tag, but 3
// buffered bytes of a longer frame may still grow.
PrintedStart printed_capture_start(ByteView buffered) {
    using Kind = PrintedStart::Kind;
    const auto parsed = frame_header(buffered);
    if (!parsed) return {Kind::NotPrinted};
    if (!*parsed) return {};
    const auto [header, length] = **parsed;
    if (length == 0 || length > kMaxFramePayload) return {Kind::NotPrinted};
    const ByteView payload = buffered.subspan(header, std::min<std::size_t>(buffered.size() - header, length));
    if (length < 4) return {Kind::NotPrinted};
    if (payload.size() < 4) return {};
    const bool pieces = is_answer_piece(payload);
    const std::size_t head_at = pieces ? kAnswerPieceHeader : 0;
    if (length < head_at + kCaptureHead) return {Kind::NotPrinted};
    if (payload.size() < head_at + kCaptureHead) return {};
    if (pieces && payload[4] > 1) return {Kind::NotPrinted};
    const ByteView head = payload.subspan(head_at, kCaptureHead);
    if (!is_printed_head(head)) return {Kind::NotPrinted};
    // One frame holds the whole answer: its printed bytes must fit in it.
    if (!pieces && printed_length(head) > length - kCaptureHead) return {Kind::NotPrinted};
    // With pieces the printed length may exceed this frame, so it is left to the reader to compare
    // it with what arrives.
    return {Kind::Printed, pieces};
}

// Moves bytes past what it used and returns false when they run out; the partial header stays in
// header_ for the next call.
Result<bool> PrintedCaptureReader::take_header(ByteView& bytes) {
    for (;;) {
        // A byte at a time: the header is complete with its last byte.
        auto header = frame_header(ByteView(header_.data(), header_len_));
        if (!header) return fail(std::move(header).error());
        if (*header) {
            const std::uint32_t length = (*header)->payload;
            if (length == 0) return fail(ZenkError::empty_frame());
            if (length > kMaxFramePayload) return fail(ZenkError::frame_too_large(length, kMaxFramePayload));
            frame_left_ = length;
            header_len_ = 0;
            return true;
        }
        if (bytes.empty()) return false;
        header_[header_len_++] = bytes[0];
        bytes = bytes.subspan(1);
    }
}

// payload_at_ runs over the whole answer, across frames and without piece headers, so the head
// itself may arrive split between calls.
Result<void> PrintedCaptureReader::take_payload(ByteView bytes, const Sink& out) {
    if (pieces_ && payload_at_ + bytes.size() > kMaxSplitAnswer) {
        return fail(ZenkError::frame_too_large(payload_at_ + bytes.size(), kMaxSplitAnswer));
    }
    if (payload_at_ < kHead) {
        const std::size_t n = std::min(kHead - payload_at_, bytes.size());
        std::copy_n(bytes.begin(), n, head_.begin() + static_cast<std::ptrdiff_t>(payload_at_));
        payload_at_ += n;
        bytes = bytes.subspan(n);
        if (payload_at_ < kHead) return {};
        printed_ = printed_length(ByteView(head_.data(), head_.size()));
        // This bound also keeps kHead + printed_ from overflowing.
        if (printed_ > kMaxSplitAnswer) return fail(ZenkError::decode("printed capture cut short"));
    }
    const std::uint64_t printed_end = kHead + printed_;
    // With printed_end at 114 and payload_at_ at 110, a chunk of 10 gives 4 bytes to the sink and
    // 6 are only counted.
    if (payload_at_ < printed_end && !bytes.empty()) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(printed_end - payload_at_, bytes.size()));
        out(bytes.first(n));
        payload_at_ += n;
        bytes = bytes.subspan(n);
    }
    // What follows the printed bytes is read past, as a full decode does.
    payload_at_ += bytes.size();
    return {};
}

// Returns the bytes after the answer's end, or an empty view while the answer is unfinished. Once
// ended, it gives its input back unchanged.
Result<ByteView> PrintedCaptureReader::feed(ByteView bytes, const Sink& out) {
    while (!ended_ && !bytes.empty()) {
        if (!in_frame_) {
            auto complete = take_header(bytes);
            if (!complete) return fail(std::move(complete).error());
            if (!*complete) break;
            in_frame_ = true;
            piece_len_ = 0;
            continue;
        }
        if (pieces_ && piece_len_ < kPieceHeader) {
            const std::size_t n = std::min({kPieceHeader - piece_len_, frame_left_, bytes.size()});
            std::copy_n(bytes.begin(), n, piece_.begin() + static_cast<std::ptrdiff_t>(piece_len_));
            piece_len_ += n;
            frame_left_ -= n;
            bytes = bytes.subspan(n);
            if (piece_len_ < kPieceHeader) {
                if (frame_left_ == 0) return fail(ZenkError::decode("answer piece cut short"));
                continue;
            }
            if (!is_answer_piece(ByteView(piece_.data(), piece_.size()))) {
                return fail(ZenkError::decode("answer pieces interrupted"));
            }
            if (piece_[4] > 1) return fail(ZenkError::decode("answer piece cut short"));
            last_piece_ = piece_[4] == 0;
        }
        // This may be 0 when a frame ends right after its piece header; the empty take_payload
        // call is harmless and the end of the frame is still handled in this pass.
        const std::size_t n = std::min(frame_left_, bytes.size());
        if (auto taken = take_payload(bytes.first(n), out); !taken) return fail(std::move(taken).error());
        frame_left_ -= n;
        bytes = bytes.subspan(n);
        if (frame_left_ > 0) continue;
        in_frame_ = false;
        if (pieces_ && !last_piece_) continue;
        if (payload_at_ < kHead + printed_) return fail(ZenkError::decode("printed capture cut short"));
        ended_ = true;
    }
    return ended_ ? bytes : ByteView{};
}

}  // namespace zenk::proto::codec
