// The line renderers of capture.hpp over either capture buffer
// (capture_buffer.hpp); render.cpp instantiates them for both.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "zenk/core/capture/capture.hpp"

namespace zenk::core::capture_lines {

// render_with_options.
template <class Buffer>
void render_cells(std::span<const GridCell> cells, RenderOptions options, RenderState& state,
                  const Hyperlinks* hyperlinks, Buffer& out);

// render_stored_line.
template <class Buffer>
void render_stored(std::span<const std::uint8_t> stored, std::uint32_t width, RenderOptions options,
                   RenderState& state, const Hyperlinks* hyperlinks, Buffer& out);

// A stored line as plain text (no sequences, no escapes), read run by run:
// its characters, U+0000 as a blank, then blanks to `width` unless
// `trim`, which drops every space that ends the line instead. The bytes
// render_stored writes when trimming spaces or keeping trailing blanks,
// where blanks that were never written and spaces that were look alike.
template <class Buffer>
void render_stored_plain(std::span<const std::uint8_t> stored, std::uint32_t width, bool trim, Buffer& out);

#define ZENK_CAPTURE_LINES_EXTERN(Buffer)                                                                         \
    extern template void render_cells<Buffer>(std::span<const GridCell>, RenderOptions, RenderState&,               \
                                              const Hyperlinks*, Buffer&);                                          \
    extern template void render_stored<Buffer>(std::span<const std::uint8_t>, std::uint32_t, RenderOptions,         \
                                               RenderState&, const Hyperlinks*, Buffer&);                           \
    extern template void render_stored_plain<Buffer>(std::span<const std::uint8_t>, std::uint32_t, bool, Buffer&);
ZENK_CAPTURE_LINES_EXTERN(std::string)
ZENK_CAPTURE_LINES_EXTERN(std::vector<std::uint8_t>)
#undef ZENK_CAPTURE_LINES_EXTERN

}  // namespace zenk::core::capture_lines
