// Internals of styled format drawing shared by the reader and the layout:
// the eight buckets a line is read into and the canvas they are copied onto.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "zenk/core/style/style.hpp"
#include "zenk/core/utf8/utf8_config.hpp"
#include "zenk/render/renderer/format_draw.hpp"

namespace zenk::render::format_draw {

enum Bucket : std::uint8_t { Left, Centre, Right, AbsoluteCentre, List, LeftMarker, RightMarker, AfterList };
inline constexpr std::size_t kBucketCount = 8;

struct DrawBucket {
    std::vector<DrawCell> cells;
    std::size_t width = 0;

    void push(DrawCell cell) {
        width += cell.width;
        cells.push_back(std::move(cell));
    }
    // The cells lying wholly inside columns [skip, skip + width).
    DrawBucket slice(std::size_t skip, std::size_t width) const;
    void extend(const DrawBucket& other);
};

struct ParsedFormatDraw {
    std::array<DrawBucket, kBucketCount> buckets;
    std::optional<std::size_t> focus_start;  // columns inside the list bucket
    std::optional<std::size_t> focus_end;
    std::optional<core::Colour> fill;
    core::StyleAlign list_align = core::StyleAlign::None;
};

ParsedFormatDraw parse_expanded_styles(std::string_view text, const core::Style& base,
                                       const core::Utf8Config& utf8);

class Canvas {
public:
    Canvas(std::size_t width, const core::Style& blank);

    std::size_t width() const { return cells_.size(); }
    // Empties the whole character that covers the column.
    void clear_column(std::size_t column);
    // Writes a character with its first column at `column` (which, with its
    // width, must lie inside the canvas).
    void place(std::size_t column, const DrawCell& cell);
    std::vector<FormatRange> ranges() const;

    std::vector<CanvasCell> take_cells() && { return std::move(cells_); }

private:
    std::vector<CanvasCell> cells_;
};

// Lays the parsed buckets onto the canvas.
void layout(ParsedFormatDraw parsed, Canvas& canvas);

// The ranges of laid-out cells.
std::vector<FormatRange> canvas_ranges(const std::vector<CanvasCell>& cells);

}  // namespace zenk::render::format_draw
