// The line renderers of capture.hpp over an appender to either capture
// buffer (capture_buffer.hpp); render.cpp instantiates them for both.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "capture/capture_buffer.hpp"
#include "zenk/core/capture/capture.hpp"

namespace zenk::core::capture_lines {

// render_with_options.
template <class Out>
void render_cells(std::span<const GridCell> cells, RenderOptions options, RenderState& state,
                  const Hyperlinks* hyperlinks, Out& out);

// render_stored_line.
template <class Out>
void render_stored(std::span<const std::uint8_t> stored, std::uint32_t width, RenderOptions options,
                   RenderState& state, const Hyperlinks* hyperlinks, Out& out);

// A stored line as plain text (no sequences, no escapes), read run by run:
// its characters, U+0000 as a blank, then blanks to `width` unless
// `trim`, which drops every space that ends the line instead. The bytes
// render_stored writes when trimming spaces or keeping trailing blanks,
// where blanks that were never written and spaces that were look alike.
template <class Out>
void render_stored_plain(std::span<const std::uint8_t> stored, std::uint32_t width, bool trim, Out& out);

// Whether a line renders as its plain text, trimmed of its trailing spaces
// or kept to the width: no sequences or escapes to write, and no need to
// tell blanks that were never written from spaces that were (both go when
// trimming spaces, both stay when keeping trailing blanks).
inline bool is_plain_text(RenderOptions options) {
    return !options.has(RenderOptions::kEscapeSequences) && !options.has(RenderOptions::kOctalEscapes) &&
           (options.has(RenderOptions::kTrimSpaces) || options.has(RenderOptions::kKeepTrailing));
}

// What every line of a capture is rendered with, told once from its
// options and its grid's width.
struct CaptureLines {
    CaptureLines(RenderOptions render, std::uint32_t grid_width)
        : options(render),
          width(grid_width),
          plain(is_plain_text(render)),
          trim(render.has(RenderOptions::kTrimSpaces)),
          join(render.has(RenderOptions::kJoinWrapped)) {}

    RenderOptions options;
    std::uint32_t width;
    bool plain;
    bool trim;
    bool join;
};

// A stored line as a capture writes it: its text, then a newline unless it
// is wrapped and wrapped lines are joined.
template <class Out>
void render_captured_line(const FrozenLine& line, const CaptureLines& how, RenderState& state,
                          const Hyperlinks* hyperlinks, Out& out) {
    if (how.plain)
        render_stored_plain(line.bytes(), how.width, how.trim, out);
    else
        render_stored(line.bytes(), how.width, how.options, state, hyperlinks, out);
    if (!(how.join && line.wrapped())) capture_buffer::put(out, '\n');
}

#define ZENK_CAPTURE_LINES_EXTERN(Out)                                                                         \
    extern template void render_cells<Out>(std::span<const GridCell>, RenderOptions, RenderState&,               \
                                              const Hyperlinks*, Out&);                                          \
    extern template void render_stored<Out>(std::span<const std::uint8_t>, std::uint32_t, RenderOptions,         \
                                               RenderState&, const Hyperlinks*, Out&);                           \
    extern template void render_stored_plain<Out>(std::span<const std::uint8_t>, std::uint32_t, bool, Out&);
ZENK_CAPTURE_LINES_EXTERN(capture_buffer::TextOut)
ZENK_CAPTURE_LINES_EXTERN(capture_buffer::BytesOut)
#undef ZENK_CAPTURE_LINES_EXTERN

}  // namespace zenk::core::capture_lines
