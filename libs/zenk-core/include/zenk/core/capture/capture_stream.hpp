// CaptureStream: a capture taken at one moment and rendered a stretch at a
// time, for a printed capture too long to hold whole while its reader
// takes it (capture-pane -p of a long history, to a client that reads
// slowly or not at all). Its bytes are those capture_grid_output gives for
// the same range at the moment it was taken, whatever the grid does
// meanwhile: it holds the history's lines in the history's own blocks
// (LineRing::share: nothing is copied while the history keeps them), the
// screen's lines frozen as they would scroll into the history, and, when
// the capture writes hyperlinks, the ones its lines refer to.
//
// Taken under the grid's lock (the pane's transcript lock); then it needs
// none, and belongs to one reader at a time (not thread-safe).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "zenk/core/capture/capture.hpp"
#include "zenk/core/grid/line_ring.hpp"

namespace zenk::core {

struct PrintedCapture;

class CaptureStream {
public:
    CaptureStream(const Grid& grid, const Hyperlinks* hyperlinks, const CaptureRange& range, RenderOptions options);

    // The bytes of the whole capture, and whether the last of them ends a
    // line (false for none). The first call renders what has not been
    // rendered yet to count it: it needs no lock, so is best made once the
    // grid's is let go.
    std::size_t size();
    bool ends_line();

    // Appends the capture's next bytes to `out`: at least `want` of them
    // (whole lines once past those rendered before it was taken), or all
    // that are left.
    void produce(std::vector<std::uint8_t>& out, std::size_t want);
    bool done() const { return made_at_ == made_.size() && next_ == lines_; }

private:
    friend PrintedCapture capture_grid_printed(const Grid&, const Hyperlinks*, const CaptureRange&, RenderOptions,
                                               std::size_t);
    // Lines first .. last, after `made`: the bytes the capture's lines
    // before them were rendered to, leaving the render state `state`.
    CaptureStream(const Grid& grid, const Hyperlinks* hyperlinks, std::size_t first, std::size_t last,
                  RenderOptions options, std::vector<std::uint8_t> made, const RenderState& state);

    FrozenLine line(std::size_t i) const { return i < history_.size() ? history_[i] : screen_[i - history_.size()]; }
    const Hyperlinks* hyperlinks() const { return links_ ? &*links_ : nullptr; }
    void count_rest();

    // What was rendered before the stream was taken, and how much of it
    // has been handed out.
    std::vector<std::uint8_t> made_;
    std::size_t made_at_ = 0;
    std::size_t made_size_ = 0;
    // The lines left to render: the history's, then the screen's.
    std::size_t lines_ = 0;
    LineRing history_;
    LineRing screen_;
    std::uint32_t width_;
    RenderOptions options_;
    std::optional<Hyperlinks> links_;
    // Lines made into bytes, and the state the next starts from.
    std::size_t next_ = 0;
    RenderState state_;
    // The count of the lines' bytes: the lines counted, their bytes, the
    // capture's last byte so far, the state the next line counted starts
    // from.
    std::size_t counted_lines_ = 0;
    std::size_t counted_bytes_ = 0;
    std::uint8_t last_byte_ = 0;
    RenderState count_state_;
};

// The output of a printed capture (capture_grid_output): whole, when it is
// at most `most` bytes; otherwise, once more than that are rendered, taken
// as a stream that begins with them.
struct PrintedCapture {
    std::vector<std::uint8_t> whole;
    std::optional<CaptureStream> stream;
};
PrintedCapture capture_grid_printed(const Grid& grid, const Hyperlinks* hyperlinks, const CaptureRange& range,
                                    RenderOptions options, std::size_t most);

}  // namespace zenk::core
