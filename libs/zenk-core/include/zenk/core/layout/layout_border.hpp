// LayoutBorder: one border of a window's layout, the line between two
// neighbouring cells of a split, as a mouse drag takes hold of it.
//
// It names the split by its path of child indexes from the root, the cell
// before the border, and the axis along which the border moves. It stays
// good while the tree keeps its shape (sizes may change); the tree checks
// it again at every use. Plain value.
#pragma once

#include <cstddef>
#include <vector>

#include "zenk/core/layout/orientation.hpp"

namespace zenk::core {

struct LayoutBorder {
    std::vector<std::size_t> split;
    std::size_t before = 0;
    Axis axis = Axis::Width;

    friend bool operator==(const LayoutBorder&, const LayoutBorder&) = default;
};

}  // namespace zenk::core
