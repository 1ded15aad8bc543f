// Answers larger than a frame.
//
// An answer's payload may outgrow a frame: the capture of a long history, the
// snapshot of a large pane. A client that asks for it in its handshake, by
// requiring the capability `kSplitAnswersCapability`, gets such an answer as
// a run of frames instead of an error. Each of these frames carries one
// piece: the piece tag (the unsigned 32-bit number 0xFFFFFFFF, little-endian,
// which no response tag takes), one byte that is 1 while more pieces follow
// and 0 on the last one, then the piece's bytes. The pieces' bytes joined in
// order are the answer's payload, at most `kMaxSplitAnswer` bytes, decoded as
// one `Response`. Every frame is an ordinary frame of at most 1 MiB
// (frame.hpp), and a client that never asks never sees a piece.
//
// An answer too large to keep whole while it waits for its client (the
// snapshot of a large pane) is made a frame at a time instead: its payload
// comes from an `AnswerSource` as `AnswerFrames` asks for it, and goes out
// in the same frames `encode_answer` would make of it.
//
// `encode_answer` is a pure function. An `AnswerDecoder` belongs to the one
// task or thread that reads a connection, and `AnswerFrames` to the one
// that writes it (neither is thread-safe).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "zenk/proto/codec_fwd.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/frame.hpp"
#include "zenk/proto/request.hpp"
#include "zenk/proto/response.hpp"

namespace zenk::proto::codec {

inline constexpr std::string_view kSplitAnswersCapability = "protocol.split_answers";
inline constexpr std::uint32_t kAnswerPieceTag = 0xFFFFFFFF;
inline constexpr std::size_t kMaxSplitAnswer = 64 * 1048576;
// A piece's bytes before its share of the payload: the piece tag and the
// more-follows byte.
inline constexpr std::size_t kAnswerPieceHeader = 5;

// Appends the frame header of a piece carrying `size` bytes of the payload,
// then its piece tag and whether more pieces follow.
void put_piece_head(Bytes& out, std::size_t size, bool more);
// Whether a frame's payload (at least four bytes) begins with the piece tag.
bool is_answer_piece(ByteView payload);

// A handshake that requires the capability: the client takes answer pieces.
bool asks_for_answer_pieces(const Request& request);

// The frames of one answer: one frame when its payload fits, else (with
// `split`) its pieces, one after another in one buffer. FrameTooLarge
// {payload length, the maximum that applied} when it fits neither way;
// Encode when the encoder fails.
Result<Bytes> encode_answer(const Response& response, bool split);

// An answer's payload written a stretch at a time; its length is known
// before its first byte.
class AnswerSource {
public:
    virtual ~AnswerSource() = default;
    virtual std::size_t payload_length() const = 0;
    // Appends the payload's next bytes to `out`: at least `want` of them,
    // or all that are left.
    virtual void produce(Bytes& out, std::size_t want) = 0;
};

// The frames encode_answer makes of a source's payload, made one at a time
// as the caller asks, so that what waits to be sent is one frame rather
// than the whole answer. Refused before any frame with the errors
// encode_answer gives for that length (and EmptyFrame for no payload).
class AnswerFrames {
public:
    // The source must outlive the frames.
    static Result<AnswerFrames> make(AnswerSource& source, bool split);

    bool done() const { return sent_ == length_; }
    // The next frame (not done() yet): the answer's one frame, or its next
    // piece. Valid until the next call.
    ByteView next();

private:
    AnswerFrames(AnswerSource& source, std::size_t length, bool pieces)
        : source_(&source), length_(length), pieces_(pieces) {}

    AnswerSource* source_;
    std::size_t length_;
    bool pieces_;
    std::size_t sent_ = 0;
    Bytes frame_;
    // Payload the source gave past the last frame.
    Bytes carry_;
};

// Reads the answers of a connection, one frame or a run of pieces each. Its
// errors are those of the frame decoder, and: Decode "answer piece cut
// short" for a piece frame of fewer than five bytes or with a last-piece
// byte other than 0 or 1, Decode "answer pieces interrupted" for an ordinary
// frame between two pieces, FrameTooLarge {joined length, kMaxSplitAnswer}
// for pieces that join beyond the maximum. Stop reading after an error.
class AnswerDecoder {
public:
    AnswerDecoder() = default;

    void push_bytes(ByteView bytes) { raw_.push_bytes(bytes); }
    // Reading in place, a frame at a time (see RawFrameDecoder).
    std::span<std::uint8_t> room(std::size_t n) { return raw_.room(n); }
    void commit(std::size_t n) { raw_.commit(n); }
    std::size_t bytes_missing() const { return raw_.bytes_missing(); }
    // One answer, nothing yet, or an error.
    Result<std::optional<Response>> next_frame();
    // The same answer undecoded: its payload (one frame's, or its pieces
    // joined), valid until this decoder is next used; for a reader that
    // takes what it needs where it lies. The errors are next_frame's, less
    // those of decoding the payload.
    Result<std::optional<ByteView>> next_payload();

    Bytes take_buffered() { return raw_.take_buffered(); }
    std::size_t buffered() const { return raw_.buffered() + joined_.size(); }
    // The bytes read and not taken yet, from the start of the next frame
    // (none of them joined: between answers); valid until the decoder is
    // next used.
    ByteView pending() const { return raw_.pending(); }

private:
    // Drops everything, after an error.
    void clear();

    RawFrameDecoder raw_{kMaxFramePayload};
    Bytes joined_;
    // The last answer joined from pieces, while its view is handed out.
    Bytes whole_;
    bool joining_ = false;
};

}  // namespace zenk::proto::codec
