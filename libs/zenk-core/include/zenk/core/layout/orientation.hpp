// Orientation, axis and split direction of layout cells.
//
// `Orientation` is how a split shares its area; `Axis` the dimension a size or
// change is measured along (0 width, 1 height); a split runs along the axis
// whose number equals its orientation's. `SplitDirection` is the direction
// field of the pane requests (0 for -v, stacked; 1 for -h, side by side),
// whose value is the opposite of the orientation's. Plain values.
#pragma once

#include <cstdint>

namespace zenk::core {

enum class Orientation : std::uint8_t { LeftRight = 0, TopBottom = 1 };

enum class Axis : std::uint8_t { Width = 0, Height = 1 };

enum class SplitDirection : std::uint8_t { Vertical = 0, Horizontal = 1 };

constexpr Axis axis_of(Orientation o) {
    return o == Orientation::LeftRight ? Axis::Width : Axis::Height;
}

constexpr Orientation orientation_of(SplitDirection d) {
    return d == SplitDirection::Vertical ? Orientation::TopBottom : Orientation::LeftRight;
}

}  // namespace zenk::core
