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

// `split_axis` when every share gets at least one cell; otherwise one cell
// each, and the run is wider than `total`.
std::vector<std::uint32_t> shares_of_at_least_one(std::uint32_t total, std::size_t count) {
    if (static_cast<std::uint64_t>(total) + 1 >= 2 * static_cast<std::uint64_t>(count))
        return split_axis(total, count);
    return std::vector<std::uint32_t>(count, 1);
}

// The size of a run of cells with one border between neighbours.
std::uint32_t run_size(const std::vector<std::uint32_t>& sizes) {
    std::uint32_t total = 0;
    for (std::uint32_t size : sizes) total = sat::add(total, sat::add(size, 1u));
    return total == 0 ? 0 : total - 1;
}

// A split of the given orientation around `kids`, sized by them.
LayoutCell split_of(Orientation o, std::uint32_t along, std::uint32_t across,
                    std::vector<LayoutCell> kids) {
    return o == Orientation::LeftRight ? LayoutCell::split(o, along, across, std::move(kids))
                                       : LayoutCell::split(o, across, along, std::move(kids));
}

// A window too small for its panes still gets one cell per pane in each
// direction, plus the borders: the tree is then larger than the window, as a
// tree that cannot shrink further stays after a resize.
LayoutTree even(Axis axis, std::size_t n, std::uint16_t w, std::uint16_t h) {
    const std::uint32_t along = axis == Axis::Width ? w : h;
    const std::uint32_t across = std::max<std::uint32_t>(axis == Axis::Width ? h : w, 1);
    const Orientation o = axis == Axis::Width ? Orientation::LeftRight : Orientation::TopBottom;
    const auto sizes = shares_of_at_least_one(along, n);
    return LayoutTree{split_of(o, run_size(sizes), across, run_of_leaves(axis, sizes, across)),
                      std::nullopt};
}

// The main pane's size along `axis` (width for main-vertical) and the size
// left to the others.
std::pair<std::uint32_t, std::uint32_t> main_sizes(std::uint32_t total,
                                                   std::optional<std::uint16_t> wanted,
                                                   std::uint32_t default_size) {
    // Below three cells there is no room for two panes and a border: both
    // get one cell and the tree is larger than the window.
    if (total < 3) return {1, 1};
    const std::uint32_t f = total - 1;
    const std::uint32_t g = f < 3 ? 1 : f - 1;
    // A main pane of no cells would be no pane.
    const std::uint32_t m =
        std::max<std::uint32_t>(std::min<std::uint32_t>(f, wanted ? *wanted : default_size), 1);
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
    const auto [main, other] = main_sizes(total, wanted, beside ? 80 : 24);
    const Axis cross = beside ? Axis::Height : Axis::Width;
    const Orientation cross_o = beside ? Orientation::TopBottom : Orientation::LeftRight;
    const Orientation root_o = beside ? Orientation::LeftRight : Orientation::TopBottom;

    // The other panes share the extent across the main axis; the main pane
    // has all of it.
    std::uint32_t across = std::max<std::uint32_t>(beside ? h : w, 1);
    std::optional<LayoutCell> others;
    if (n > 2) {
        const auto sizes = shares_of_at_least_one(across, n - 1);
        across = run_size(sizes);
        others = split_of(cross_o, across, other, run_of_leaves(cross, sizes, other));
    } else {
        others = beside ? LayoutCell::leaf(other, across) : LayoutCell::leaf(across, other);
    }
    LayoutCell main_leaf = beside ? LayoutCell::leaf(main, across) : LayoutCell::leaf(across, main);
    std::vector<LayoutCell> kids;
    if (mirrored)
        kids = {std::move(*others), std::move(main_leaf)};
    else
        kids = {std::move(main_leaf), std::move(*others)};
    const std::uint32_t along = sat::add(sat::add(main, other), 1u);
    LayoutTree tree{split_of(root_o, along, across, std::move(kids)), std::nullopt};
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
    // Cells keep at least one cell each; a window too narrow for a full row
    // makes every row as wide as a full row needs.
    const std::uint32_t full_row = c > 1 ? run_size(std::vector<std::uint32_t>(c, cw)) : 1;
    const std::uint32_t width = std::max<std::uint32_t>({w, full_row, 1});
    std::vector<LayoutCell> rows;
    std::size_t left = n;
    std::uint32_t y = 0;
    while (rows.size() < r && left > 0) {
        const std::size_t k = std::min(c, left);
        LayoutCell row = LayoutCell::leaf(width, ch, 0, y);
        if (k > 1) {
            row = LayoutCell::split(Orientation::LeftRight, width, ch,
                                    run_of_leaves(Axis::Width, std::vector<std::uint32_t>(k, cw), ch));
            row.y = y;
            const std::uint64_t used = (static_cast<std::uint64_t>(cw) + 1) * k - 1;
            if (used < width)
                row.children->back().resize_adjust(Axis::Width, sat::to_i32(width - static_cast<std::int64_t>(used)));
        }
        rows.push_back(std::move(row));
        left -= k;
        y = sat::add(y, sat::add(ch, 1u));
    }
    const std::uint32_t height_used = run_size(std::vector<std::uint32_t>(rows.size(), ch));
    if (height_used < h && !rows.empty())
        rows.back().resize_adjust(Axis::Height, sat::to_i32(h - static_cast<std::int64_t>(height_used)));
    const std::uint32_t height = std::max<std::uint32_t>(h, height_used);
    return LayoutTree{LayoutCell::split(Orientation::TopBottom, width, height, std::move(rows)),
                      std::nullopt};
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
