#include "zenk/core/capture/capture_stream.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "capture/capture_buffer.hpp"
#include "capture/line_render.hpp"
#include "grid/frozen_codec.hpp"

namespace zenk::core {

namespace {

// Room a stretch is given at once: what is asked for (up to a limit, past
// which the buffer grows as it must) and more for the line that ends it,
// so that the buffer is seldom made larger for one line.
constexpr std::size_t kLineRoom = 64 * 1024;
constexpr std::size_t kMostRoom = 1048576;

// The hyperlink numbers a line's cells refer to.
void add_links(const FrozenLine& line, std::vector<std::uint32_t>& out) {
    const auto bytes = line.bytes();
    frozen::decode(bytes.data(), bytes.data() + bytes.size(),
                   [&](const Pen& style, bool run_start, std::uint8_t, std::uint8_t, bool, char32_t, std::string_view) {
                       if (run_start && style.link != 0 && (out.empty() || out.back() != style.link)) {
                           out.push_back(style.link);
                       }
                   });
}

}  // namespace

CaptureStream::CaptureStream(const Grid& grid, const Hyperlinks* hyperlinks, const CaptureRange& range,
                             RenderOptions options)
    : width_(grid.width()), options_(options) {
    const auto lines = range.resolve(grid.history_size(), grid.height());
    if (lines) *this = CaptureStream(grid, hyperlinks, lines->first, lines->second, options, {}, RenderState{});
}

CaptureStream::CaptureStream(const Grid& grid, const Hyperlinks* hyperlinks, std::size_t first, std::size_t last,
                             RenderOptions options, std::vector<std::uint8_t> made, const RenderState& state)
    : made_(std::move(made)),
      made_size_(made_.size()),
      width_(grid.width()),
      options_(options),
      state_(state),
      last_byte_(made_.empty() ? 0 : made_.back()),
      count_state_(state) {
    const std::size_t history = grid.history_size();
    if (first < history && first <= last) {
        history_ = grid.history().share(first, std::min(last + 1, history) - first);
    }
    const std::size_t from = std::max(first, history);
    if (from <= last) {
        // Blocks of about the lines there are (LineRing sizes them from a
        // limit sixteen times the lines a block holds).
        const std::size_t count = last + 1 - from;
        screen_ = LineRing(std::uint64_t{count} * 16);
        grid.freeze_lines(from, count, screen_);
    }
    lines_ = history_.size() + screen_.size();
    // Only a capture with sequences writes hyperlinks; it keeps those of
    // its lines as they are now.
    if (options.has(RenderOptions::kEscapeSequences) && hyperlinks != nullptr && hyperlinks->size() > 0) {
        std::vector<std::uint32_t> used;
        for (std::size_t i = 0; i < lines_; ++i) add_links(line(i), used);
        links_ = hyperlinks->subset(used);
    }
}

void CaptureStream::count_rest() {
    // Each line is rendered over the one before it and only counted.
    std::vector<std::uint8_t> scratch;
    capture_buffer::BytesOut out(scratch);
    const capture_lines::CaptureLines how(options_, width_);
    for (; counted_lines_ < lines_; ++counted_lines_) {
        capture_lines::render_captured_line(line(counted_lines_), how, count_state_, hyperlinks(), out);
        counted_bytes_ += out.size();
        if (out.size() > 0) last_byte_ = static_cast<std::uint8_t>(out[out.size() - 1]);
        out.resize(0);
    }
}

std::size_t CaptureStream::size() {
    if (counted_lines_ < lines_) count_rest();
    return made_size_ + counted_bytes_;
}

bool CaptureStream::ends_line() { return size() > 0 && last_byte_ == '\n'; }

void CaptureStream::produce(std::vector<std::uint8_t>& out, std::size_t want) {
    const std::size_t goal = out.size() + std::min(want, std::numeric_limits<std::size_t>::max() - out.size());
    if (made_at_ < made_.size()) {
        const std::size_t n = std::min(goal - out.size(), made_.size() - made_at_);
        out.insert(out.end(), made_.begin() + static_cast<std::ptrdiff_t>(made_at_),
                   made_.begin() + static_cast<std::ptrdiff_t>(made_at_ + n));
        made_at_ += n;
        if (made_at_ < made_.size()) return;
        // Given back now: a vector assigned {} would keep its room.
        made_ = std::vector<std::uint8_t>();
        made_at_ = 0;
    }
    {
        capture_buffer::BytesOut bytes(out);
        if (next_ < lines_ && bytes.size() < goal) bytes.reserve(std::min(goal - bytes.size(), kMostRoom) + kLineRoom);
        const capture_lines::CaptureLines how(options_, width_);
        for (; next_ < lines_ && bytes.size() < goal; ++next_) {
            capture_lines::render_captured_line(line(next_), how, state_, hyperlinks(), bytes);
        }
    }
    if (done() && counted_lines_ == lines_) {
        // Nothing of the lines is needed any more.
        history_ = LineRing();
        screen_ = LineRing();
        links_.reset();
    }
}

}  // namespace zenk::core
