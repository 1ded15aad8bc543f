// Printed answers read in place: the bytes a capture printed (capture-pane
// -p), found where they lie in the answer's payload, or handed out as they
// arrive, so that a client can write a long capture out without first
// copying it into a response (or holding it whole); and written in place,
// the server sending them from the response that holds them.
//
// A capture too long to hold whole while its client reads it is made as it
// is sent instead: a PrintedCaptureSource gives the same payload, its
// printed bytes made a stretch at a time.
//
// Pure functions over the payload and the one reader below; they decode
// only the few bytes ahead of the printed ones and read what a full decode
// would. A source belongs to the one writer that sends it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "zenk/proto/answer_pieces.hpp"
#include "zenk/proto/codec_fwd.hpp"
#include "zenk/proto/error.hpp"

namespace zenk::proto {
class Response;
}

namespace zenk::proto::codec {

// The frames encode_answer makes of a printed capture's answer, laid out
// for one gather write that leaves the printed bytes where the response
// holds them: each part is `head_length` bytes of `heads` (the frame's
// header, a piece's header, the answer's head), taken in order, followed by
// a stretch of the printed bytes. Valid while the response is.
struct PrintedFrames {
    struct Part {
        std::size_t head_length = 0;
        ByteView printed;
    };
    Bytes heads;
    std::vector<Part> parts;

    // Bytes of all the frames.
    std::size_t size() const;
};
// None for any other answer and for one encode_answer does not send as it
// is (too large for a frame, or for pieces): the caller encodes those.
std::optional<PrintedFrames> printed_capture_frames(const Response& response, bool split);

// The payload of a printed capture's answer (a capture-pane answer with
// printed bytes and no buffer name) whose `printed` bytes the class made
// from it gives as they are asked for.
class PrintedCaptureSource : public AnswerSource {
public:
    explicit PrintedCaptureSource(std::uint64_t printed) : printed_(printed) {}

    std::size_t payload_length() const final;
    void produce(Bytes& out, std::size_t want) final;

protected:
    // Appends the printed bytes' next ones to `out`: at least `want` of
    // them, or all that are left.
    virtual void produce_printed(Bytes& out, std::size_t want) = 0;

private:
    std::uint64_t printed_;
    bool head_made_ = false;
};

// The printed bytes of a capture-pane answer that carries them and no
// buffer name; none for any other payload (another kind, an error, bytes
// that do not decode), which the caller then decodes whole.
std::optional<ByteView> printed_capture_bytes(ByteView payload);

// What the bytes buffered at the start of an answer's first frame tell.
struct PrintedStart {
    enum class Kind : std::uint8_t {
        // Too few bytes yet.
        Undecided,
        // A capture-pane answer with printed bytes and no buffer name.
        Printed,
        // Any other answer, or bytes that do not frame (which the caller's
        // answer decoder then reports).
        NotPrinted,
    };
    Kind kind = Kind::Undecided;
    // Printed: the answer comes in pieces (answer_pieces.hpp).
    bool pieces = false;
};
PrintedStart printed_capture_start(ByteView buffered);

// Hands out the printed bytes of one capture-pane answer as the
// connection's bytes arrive, from the first byte of its first frame (one
// that printed_capture_start called Printed) through its last piece;
// nothing of the answer is kept. Belongs to one reader; not thread-safe.
class PrintedCaptureReader {
public:
    using Sink = std::function<void(ByteView)>;

    explicit PrintedCaptureReader(bool pieces) : pieces_(pieces) {}

    // Takes the next bytes read; `out` gets the printed bytes among them,
    // in order. Once the answer has ended, the bytes after it (the next
    // answer's) are returned; before, an empty view. Errors: those of the
    // answer decoder for frames that do not read, and Decode "printed
    // capture cut short" for an answer that ends before its printed bytes.
    Result<ByteView> feed(ByteView bytes, const Sink& out);
    bool ended() const { return ended_; }

private:
    // The header of the next frame, complete or not (true when complete).
    Result<bool> take_header(ByteView& bytes);
    // Bytes of the answer's payload (its pieces' bytes joined).
    Result<void> take_payload(ByteView bytes, const Sink& out);

    static constexpr std::size_t kHead = 14;  // tag, two presence flags, length
    static constexpr std::size_t kMaxHeader = 10;  // magic, the longest version, length
    static constexpr std::size_t kPieceHeader = 5;

    bool pieces_;
    bool ended_ = false;
    bool last_piece_ = false;
    // The frame header being read, and the piece header after it.
    std::array<std::uint8_t, kMaxHeader> header_{};
    std::size_t header_len_ = 0;
    std::array<std::uint8_t, kPieceHeader> piece_{};
    std::size_t piece_len_ = 0;
    bool in_frame_ = false;
    std::size_t frame_left_ = 0;
    // The answer's payload: its head, then the printed bytes.
    std::array<std::uint8_t, kHead> head_{};
    std::size_t payload_at_ = 0;
    std::uint64_t printed_ = 0;
};

}  // namespace zenk::proto::codec
