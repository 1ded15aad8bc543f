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
