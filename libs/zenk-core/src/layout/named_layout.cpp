// The seven named layouts, built from scratch for a pane count and a window
// size.
#include <algorithm>

#include "zenk/core/layout/layout_tree.hpp"
#include "zenk/core/layout/saturating.hpp"

namespace zenk::core {

namespace {

using proto::LayoutName;

// A run of leaves along `axis`: each leaf takes its size from `sizes` and the
// given extent across the axis, one border between neighbours.
std::vector<LayoutCell> run_of_leaves(Axis axis, const std::vector<std::uint32_t>& sizes,
                                      std::uint32_t across) {
    std::vector<LayoutCell> cells;
    cells.reserve(sizes.size());
    std::uint32_t at = 0;
    for (std::uint32_t size : sizes) {
        LayoutCell cell = axis == Axis::Width ? LayoutCell::leaf(size, across, at, 0)
                                              : LayoutCell::leaf(across, size, 0, at);
        cells.push_back(cell);
        at = sat::add(at, sat::add(size, 1u));
    }
    return cells;
}

LayoutTree even(Axis axis, std::size_t n, std::uint16_t w, std::uint16_t h) {
    const std::uint32_t along = axis == Axis::Width ? w : h;
    const std::uint32_t across = axis == Axis::Width ? h : w;
    const Orientation o = axis == Axis::Width ? Orientation::LeftRight : Orientation::TopBottom;
    return LayoutTree{LayoutCell::split(o, w, h, run_of_leaves(axis, split_axis(along, n), across)),
                      std::nullopt};
}

// The main pane's size along `axis` (width for main-vertical) and the size
// left to the others.
std::pair<std::uint32_t, std::uint32_t> main_sizes(std::uint32_t total,
                                                   std::optional<std::uint16_t> wanted,
                                                   std::uint32_t default_size) {
    const std::uint32_t f = sat::sub(total, 1);
    const std::uint32_t g = f < 3 ? (total > 1 ? 1 : 0) : f - 1;
    const std::uint32_t m = std::min<std::uint32_t>(f, wanted ? *wanted : default_size);
    const std::uint32_t main = m + 1 < f ? m : g;
    const std::uint32_t other = total > main ? total - main - 1 : 0;
    return {main, other};
}

std::vector<std::size_t> mirrored_order(std::size_t n) {
    std::vector<std::size_t> order;
    order.reserve(n);
    order.push_back(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i) order.push_back(i);
    return order;
}

// Main pane beside (axis Width) or above (axis Height) the others.
LayoutTree build_main(Axis axis, std::size_t n, std::uint16_t w, std::uint16_t h,
                      std::optional<std::uint16_t> wanted, bool mirrored) {
    if (n <= 1) return LayoutTree::single(w, h);
    const bool beside = axis == Axis::Width;
    const std::uint32_t total = beside ? w : h;
    const std::uint32_t across = beside ? h : w;
    const auto [main, other] = main_sizes(total, wanted, beside ? 80 : 24);
    const Axis cross = beside ? Axis::Height : Axis::Width;

    LayoutCell main_leaf = beside ? LayoutCell::leaf(main, across) : LayoutCell::leaf(across, main);
    LayoutCell others = beside ? LayoutCell::leaf(other, across) : LayoutCell::leaf(across, other);
    if (n > 2) {
        const Orientation o = beside ? Orientation::TopBottom : Orientation::LeftRight;
        others = LayoutCell::split(o, others.width, others.height,
                                   run_of_leaves(cross, split_axis(across, n - 1), other));
    }
    const Orientation root_o = beside ? Orientation::LeftRight : Orientation::TopBottom;
    std::vector<LayoutCell> kids;
    if (mirrored)
        kids = {std::move(others), std::move(main_leaf)};
    else
        kids = {std::move(main_leaf), std::move(others)};
    LayoutTree tree{LayoutCell::split(root_o, w, h, std::move(kids)), std::nullopt};
    if (mirrored) tree.leaf_order = mirrored_order(n);
    tree.root.fix_offsets(0, 0);
    return tree;
}

std::pair<std::size_t, std::size_t> tiled_grid(std::size_t n, std::optional<std::uint16_t> max) {
    std::size_t rows = 1;
    std::size_t cols = 1;
    if (max && *max != 0) {
        const std::size_t m = *max;
        rows = 2;
        for (;;) {
            if (rows * cols < n && cols < m) ++cols;
            if (rows * cols < n)
                ++rows;
            else
                break;
        }
        cols = std::max<std::size_t>(std::min(m, cols), 1);
        rows = (n + cols - 1) / cols;
    } else {
        do {
            ++rows;
            if (rows * cols < n) ++cols;
        } while (rows * cols < n);
    }
    return {rows, cols};
}

LayoutTree tiled(std::size_t n, std::uint16_t w, std::uint16_t h,
                 std::optional<std::uint16_t> max_columns) {
    const auto [r, c] = tiled_grid(n, max_columns);
    const auto cell_size = [](std::uint32_t total, std::size_t count) {
        const std::uint64_t borders = count - 1;
        const std::uint64_t space = total > borders ? total - borders : 0;
        return static_cast<std::uint32_t>(std::max<std::uint64_t>(space / count, 1));
    };
    const std::uint32_t cw = cell_size(w, c);
    const std::uint32_t ch = cell_size(h, r);
    std::vector<LayoutCell> rows;
    std::size_t left = n;
    std::uint32_t y = 0;
    while (rows.size() < r && left > 0) {
        const std::size_t k = std::min(c, left);
        LayoutCell row = LayoutCell::leaf(w, ch, 0, y);
        if (k > 1) {
            row = LayoutCell::split(Orientation::LeftRight, w, ch,
                                    run_of_leaves(Axis::Width, std::vector<std::uint32_t>(k, cw), ch));
            row.y = y;
            const std::uint64_t used = (static_cast<std::uint64_t>(cw) + 1) * k - 1;
            if (used < w)
                row.children->back().resize_adjust(Axis::Width, sat::to_i32(w - static_cast<std::int64_t>(used)));
        }
        rows.push_back(std::move(row));
        left -= k;
        y = sat::add(y, sat::add(ch, 1u));
    }
    const std::uint64_t height_used = std::min<std::uint64_t>(
        static_cast<std::uint64_t>(ch) * r + (r - 1), sat::u32_max);
    if (height_used < h && !rows.empty())
        rows.back().resize_adjust(Axis::Height, sat::to_i32(h - static_cast<std::int64_t>(height_used)));
    return LayoutTree{LayoutCell::split(Orientation::TopBottom, w, h, std::move(rows)), std::nullopt};
}

}  // namespace

LayoutTree LayoutTree::build_main_vertical(std::size_t panes, std::uint16_t width,
                                           std::uint16_t height,
                                           std::optional<std::uint16_t> main_width,
                                           bool mirrored) {
    return build_main(Axis::Width, panes, width, height, main_width, mirrored);
}

LayoutTree LayoutTree::build_main_horizontal(std::size_t panes, std::uint16_t width,
                                             std::uint16_t height,
                                             std::optional<std::uint16_t> main_height,
                                             bool mirrored) {
    return build_main(Axis::Height, panes, width, height, main_height, mirrored);
}

LayoutTree LayoutTree::named(LayoutName layout, std::size_t n, std::uint16_t w, std::uint16_t h,
                             const NamedLayoutParams& params) {
    if (n <= 1) return single(w, h);
    LayoutTree tree;
    switch (layout) {
        case LayoutName::EvenHorizontal: tree = even(Axis::Width, n, w, h); break;
        case LayoutName::EvenVertical: tree = even(Axis::Height, n, w, h); break;
        case LayoutName::Tiled: tree = tiled(n, w, h, params.tiled_max_columns); break;
        case LayoutName::MainVertical:
            tree = build_main_vertical(n, w, h, params.main_pane_width, false);
            break;
        case LayoutName::MainVerticalMirrored:
            tree = build_main_vertical(n, w, h, params.main_pane_width, true);
            break;
        case LayoutName::MainHorizontal:
            tree = build_main_horizontal(n, w, h, params.main_pane_height, false);
            break;
        case LayoutName::MainHorizontalMirrored:
            tree = build_main_horizontal(n, w, h, params.main_pane_height, true);
            break;
    }
    tree.root.fix_offsets(0, 0);
    return tree;
}

}  // namespace zenk::core
