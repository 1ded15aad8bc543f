// Structural changes of a layout tree: splits, removals, spreads and border
// moves, plus fitting the tree to a window and writing it onto panes.
#include <algorithm>

#include "zenk/core/layout/layout_tree.hpp"
#include "zenk/core/layout/saturating.hpp"
#include "zenk/core/window/pane.hpp"

namespace zenk::core {

namespace {

// Edits a split tree in place. A leaf index is turned into a path of child indices, the path leads
// to the split that holds the leaf, and space moves between siblings there before the offsets are
// refreshed from the root. Along a split, the children's sizes plus one border cell between
// neighbours make up the split's own size, and the edits keep that sum. Splits and removals
// renumber leaves, so they drop leaf_order, while resizes and spreads keep it. Border and pane
// resizes end in resize_layout. Panes keep their old geometry until apply_to_panes runs.
LayoutCell& cell_at(LayoutCell& root, std::span<const std::size_t> path) {
    LayoutCell* cell = &root;
    for (std::size_t i : path) cell = &(*cell->children)[i];
    return *cell;
}

// Compares the distance from the cell's edge, which cannot wrap after the first test, instead of
// adding position and size, which could overflow. A cell at 0 with width 40 holds 39 but not 40,
// where the border lies.
bool cell_holds(const LayoutCell& cell, std::uint32_t x, std::uint32_t y) {
    return x >= cell.x && x - cell.x < cell.width && y >= cell.y && y - cell.y < cell.height;
}

// The border of `cell`'s subtree whose line holds (x, y): the lines between
// a split's children run across the whole split, one cell wide.
std::optional<LayoutBorder> border_within(const LayoutCell& cell, std::uint32_t x, std::uint32_t y,
                                          LeafPath& path) {
    if (cell.is_leaf()) return std::nullopt;
    const auto& kids = *cell.children;
    const Axis axis = axis_of(cell.orientation);
    for (std::size_t j = 0; j < kids.size(); ++j) {
        const LayoutCell& kid = kids[j];
        if (cell_holds(kid, x, y)) {
            // The path names the split being searched, so the child's index is on it just for the
            // recursive call.
            path.push_back(j);
            auto found = border_within(kid, x, y, path);
            path.pop_back();
            // Returned even when empty: a point inside this child cannot also lie on a line
            // between the children.
            return found;
        }
        if (j + 1 == kids.size()) continue;
        const bool on_line = axis == Axis::Width
                                 ? x == kid.x + kid.width && y >= cell.y && y - cell.y < cell.height
                                 : y == kid.y + kid.height && x >= cell.x && x - cell.x < cell.width;
        // j is the child before the line. Children of width 40 and 39 starting at 0 have their
        // line at x 40, along the full height of the split.
        if (on_line) return LayoutBorder{path, j, axis};
    }
    return std::nullopt;
}

}  // namespace

LayoutTree LayoutTree::single(std::uint16_t width, std::uint16_t height) {
    return LayoutTree{LayoutCell::leaf(width, height), std::nullopt};
}

// Pane i takes leaf i unless leaf_order names another one. Positions beyond the end of leaf_order
// fall back to i.
void LayoutTree::apply_to_panes(std::span<Pane> panes) const {
    const auto leaves = root.collect_leaf_geometries();
    for (std::size_t i = 0; i < panes.size(); ++i) {
        const std::size_t leaf = leaf_order && i < leaf_order->size() ? (*leaf_order)[i] : i;
        if (leaf >= leaves.size()) continue;  // broken one-leaf-per-pane invariant
        const LeafGeometry& g = leaves[leaf];
        panes[i].x = sat::to_u16(g.x);
        panes[i].y = sat::to_u16(g.y);
        panes[i].width = sat::to_u16(g.width);
        panes[i].height = sat::to_u16(g.height);
    }
}

// Fits the two axes one after the other. Growth is not limited, but shrinking stops at what
// resize_check allows: from 80 to a wanted 20 with 50 to give, the root ends at 30 and stays
// larger than the window.
void LayoutTree::resize(std::uint16_t width, std::uint16_t height) {
    for (Axis axis : {Axis::Width, Axis::Height}) {
        const std::int64_t wanted = axis == Axis::Width ? width : height;
        std::int64_t change = wanted - static_cast<std::int64_t>(root.size(axis));
        if (change < 0)
            change = std::max<std::int64_t>(change, -static_cast<std::int64_t>(root.resize_check(axis)));
        if (change != 0) root.resize_adjust(axis, sat::to_i32(change));
    }
    root.fix_offsets(0, 0);
}

// Returns false with the tree unchanged if the leaf does not exist or split_leaf_cell yields no
// pair.
bool LayoutTree::split_leaf(std::size_t leaf, Orientation orientation, bool /*before*/) {
    const auto paths = root.collect_leaf_paths();
    if (leaf >= paths.size()) return false;
    const LeafPath& path = paths[leaf];
    if (!path.empty()) {
        LayoutCell& parent = cell_at(root, std::span(path).first(path.size() - 1));
        // When the parent already runs the same way, the two halves become its direct children
        // instead of a nested split: A, B with A split turns into A1, A2, B.
        if (parent.orientation == orientation) {
            const std::size_t at = path.back();
            const LayoutCell old = (*parent.children)[at];
            auto pair = split_leaf_cell(old, orientation);
            if (!pair) return false;
            auto& kids = *parent.children;
            kids[at] = (*pair->children)[0];
            kids.insert(kids.begin() + static_cast<std::ptrdiff_t>(at) + 1, (*pair->children)[1]);
            leaf_order.reset();
            root.fix_offsets(0, 0);
            return true;
        }
    }
    LayoutCell& cell = cell_at(root, path);
    auto replaced = split_leaf_cell(cell, orientation);
    if (!replaced) return false;
    cell = std::move(*replaced);
    leaf_order.reset();
    root.fix_offsets(0, 0);
    return true;
}

// Puts a new leaf across the full extent of the window, before or after the whole old tree. The
// outer size and position stay as they were.
bool LayoutTree::split_root(Orientation orientation, bool before) {
    const Axis axis = axis_of(orientation);
    const std::uint32_t n = root.size(axis);
    const auto shares = split_axis(n, 2);
    const std::uint32_t a = shares[0];
    const std::uint32_t b = shares[1];
    if (a == 0 || b == 0) return false;
    // The old tree must be able to give up the new leaf's room; shrinking a
    // cell further than its leaves allow would leave its sizes inconsistent.
    const std::uint32_t give = n - (before ? b : a);
    if (root.resize_check(axis) < give) return false;
    // Works on a copy, as the root's size and position are still read below.
    LayoutCell old = root;
    // Widened to signed 64 bits because the result is negative, which unsigned arithmetic would
    // wrap.
    old.resize_adjust(axis, sat::to_i32(static_cast<std::int64_t>(before ? b : a) - n));
    LayoutCell fresh = LayoutCell::leaf(root.width, root.height);
    fresh.set_size(axis, before ? a : b);
    std::vector<LayoutCell> kids;
    if (before) {
        kids = {std::move(fresh), std::move(old)};
    } else {
        kids = {std::move(old), std::move(fresh)};
    }
    LayoutCell top = LayoutCell::split(orientation, root.width, root.height, std::move(kids));
    top.x = root.x;
    top.y = root.y;
    root = std::move(top);
    leaf_order.reset();
    root.fix_offsets(0, 0);
    return true;
}

// A root that is itself a leaf has an empty path and is refused, so the tree keeps at least one
// leaf.
bool LayoutTree::remove_leaf(std::size_t leaf) {
    const auto paths = root.collect_leaf_paths();
    if (leaf >= paths.size() || paths[leaf].empty()) return false;
    const LeafPath& path = paths[leaf];
    LayoutCell& parent = cell_at(root, std::span(path).first(path.size() - 1));
    auto& kids = *parent.children;
    const std::size_t c = path.back();
    const Axis axis = axis_of(parent.orientation);
    // The leaf's size plus the border that goes with it, read before the erase. With siblings 40
    // and 39, removing the second frees 40 and the first grows to 80. The sibling before takes the
    // space, or the next one if the first child was removed.
    const std::uint32_t freed = sat::add(kids[c].size(axis), 1u);
    kids.erase(kids.begin() + static_cast<std::ptrdiff_t>(c));
    if (c > 0)
        kids[c - 1].resize_adjust(axis, sat::to_i32(freed));
    else if (!kids.empty())
        kids.front().resize_adjust(axis, sat::to_i32(freed));
    leaf_order.reset();
    // Removing one of two siblings leaves a split with a single child. References into the tree
    // taken above must not be used after this call.
    collapse_single_child(root);
    root.fix_offsets(0, 0);
    return true;
}

// Tries the leaf's nearest split first, then moves outward, and evens out the direct children of
// the first split where that changes a size. Returns false if no split qualifies.
bool LayoutTree::spread_from_leaf(std::size_t leaf) {
    const auto paths = root.collect_leaf_paths();
    if (leaf >= paths.size()) return false;
    const LeafPath& path = paths[leaf];
    for (std::size_t depth = path.size(); depth-- > 0;) {
        LayoutCell& split = cell_at(root, std::span(path).first(depth));
        if (split.is_leaf()) continue;
        const std::size_t c = split.children->size();
        const Axis axis = axis_of(split.orientation);
        const std::uint64_t s = split.size(axis);
        // The second test keeps the subtraction below from wrapping.
        if (c < 2 || s < c - 1) continue;
        const std::uint64_t space = s - (c - 1);
        if (space < c) continue;
        // The remainder goes one cell each to the first children: size 81 with three children
        // leaves 79 cells after two borders, shared as 27, 26, 26.
        const std::uint64_t each = space / c;
        const std::uint64_t extra = space % c;
        // A child that cannot shrink to its share (its leaves are already
        // at their smallest) rules this split out.
        bool feasible = true;
        // Checks the children before touching one, so a refused split is not left half changed.
        for (std::size_t i = 0; i < c; ++i) {
            const LayoutCell& child = (*split.children)[i];
            const std::uint64_t share = each + (i < extra ? 1 : 0);
            if (child.size(axis) > share && child.size(axis) - share > child.resize_check(axis))
                feasible = false;
        }
        if (!feasible) continue;
        bool changed = false;
        for (std::size_t i = 0; i < c; ++i) {
            LayoutCell& child = (*split.children)[i];
            const std::int64_t share = static_cast<std::int64_t>(each + (i < extra ? 1 : 0));
            const std::int64_t current = child.size(axis);
            if (share != current) {
                child.resize_adjust(axis, sat::to_i32(share - current));
                changed = true;
            }
        }
        // A split that is already even changes nothing, and the search goes on to the next one
        // outward.
        if (changed) {
            root.fix_offsets(0, 0);
            return true;
        }
    }
    return false;
}

// Moves the border after child n. A positive change grows child n and a negative one grows child n
// + 1. Space comes from the nearest sibling that can give, and further ones follow when it runs
// out: for a change of 10 with givers of 4 and 9, the first gives 4 and the second 6. Returns true
// even if just part of the change was possible.
bool LayoutTree::resize_layout(const LeafPath& split_path, std::size_t n, Axis axis,
                               std::int32_t change_in) {
    if (change_in == 0) return false;
    std::int64_t change = change_in;
    bool moved = false;
    // Walks the path again with bounds checks, and gives null if it no longer leads to a split
    // along this axis with more than need children.
    auto split_along = [&](std::size_t need) -> std::vector<LayoutCell>* {
        LayoutCell* cell = &root;
        for (std::size_t i : split_path) {
            if (cell->is_leaf() || i >= cell->children->size()) return nullptr;
            cell = &(*cell->children)[i];
        }
        if (cell->is_leaf() || !cell->runs_along(axis) || cell->children->size() <= need)
            return nullptr;
        return &*cell->children;
    };
    while (change > 0) {
        auto* kids = split_along(n);
        if (!kids) break;
        std::optional<std::size_t> giver;
        // Looks at the children after n first, then backwards from n - 1.
        for (std::size_t j = n + 1; j < kids->size() && !giver; ++j)
            if ((*kids)[j].resize_check(axis) > 0) giver = j;
        for (std::size_t j = n; j-- > 0 && !giver;)
            if ((*kids)[j].resize_check(axis) > 0) giver = j;
        if (!giver) break;
        const std::uint32_t amount = static_cast<std::uint32_t>(
            std::min<std::int64_t>(change, (*kids)[*giver].resize_check(axis)));
        resize_children(*kids, n, *giver, axis, amount);
        change -= amount;
        moved = true;
    }
    while (change < 0) {
        auto* kids = split_along(n + 1);
        if (!kids) break;
        std::optional<std::size_t> giver;
        // Starts at child n itself and goes back to the first child, because the border moves
        // towards them.
        for (std::size_t j = n + 1; j-- > 0 && !giver;)
            if ((*kids)[j].resize_check(axis) > 0) giver = j;
        if (!giver) break;
        const std::uint32_t amount = static_cast<std::uint32_t>(
            std::min<std::int64_t>(-change, (*kids)[*giver].resize_check(axis)));
        resize_children(*kids, n + 1, *giver, axis, amount);
        change += amount;
        moved = true;
    }
    if (moved) root.fix_offsets(0, 0);
    return moved;
}

// Without leaf_order the position comes back unchecked, so callers compare the result with the
// number of leaves.
std::optional<std::size_t> LayoutTree::leaf_for_position(std::size_t position) const {
    if (!leaf_order) return position;
    if (position >= leaf_order->size()) return std::nullopt;
    return (*leaf_order)[position];
}

std::optional<LayoutBorder> LayoutTree::border_at(std::uint32_t x, std::uint32_t y) const {
    LeafPath path;
    return border_within(root, x, y, path);
}

// Checks each step of the path because the border may have been found before the tree changed.
// There must also be a child after the border.
std::optional<std::uint32_t> LayoutTree::border_position(const LayoutBorder& border) const {
    const LayoutCell* cell = &root;
    for (std::size_t i : border.split) {
        if (cell->is_leaf() || i >= cell->children->size()) return std::nullopt;
        cell = &(*cell->children)[i];
    }
    if (cell->is_leaf() || !cell->runs_along(border.axis) || border.before + 1 >= cell->children->size()) {
        return std::nullopt;
    }
    const LayoutCell& before = (*cell->children)[border.before];
    return border.axis == Axis::Width ? before.x + before.width : before.y + before.height;
}

// The distance is signed: from 40 to 45 is +5, and from 40 to 37 is -3. A border already at the
// target returns false, as nothing moves.
bool LayoutTree::move_border(const LayoutBorder& border, std::uint32_t to) {
    const auto at = border_position(border);
    if (!at) return false;
    const std::int64_t change = static_cast<std::int64_t>(to) - *at;
    return resize_layout(border.split, border.before, border.axis, sat::to_i32(change));
}

// Moves a border of the nearest ancestor along the axis that has at least two children. A change
// of zero succeeds before the position is looked at.
bool LayoutTree::resize_pane_by(std::size_t position, Axis axis, std::int32_t change) {
    if (change == 0) return true;
    const auto leaf = leaf_for_position(position);
    if (!leaf) return false;
    const auto paths = root.collect_leaf_paths();
    if (*leaf >= paths.size() || paths[*leaf].empty()) return false;
    const LeafPath path = paths[*leaf];
    for (std::size_t depth = path.size(); depth-- > 0;) {
        const LeafPath prefix(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(depth));
        const LayoutCell& ancestor = cell_at(root, prefix);
        const std::size_t i = path[depth];
        if (!ancestor.runs_along(axis) || ancestor.children->size() <= 1) continue;
        // The last child has no border after it, so the one before it moves in the same direction.
        // With 40 and 39, a change of 5 on the last pane gives 45 and 34, which shrinks that pane.
        const bool last = i + 1 == ancestor.children->size();
        return resize_layout(prefix, last ? i - 1 : i, axis, change);
    }
    return false;
}

// Sets the size of the ancestor's child that contains the pane, which can be a whole nested split.
// Returns false if the size is already right.
bool LayoutTree::resize_pane_to(std::size_t position, Axis axis, std::uint16_t size) {
    const auto leaf = leaf_for_position(position);
    if (!leaf) return false;
    const auto paths = root.collect_leaf_paths();
    if (*leaf >= paths.size() || paths[*leaf].empty()) return false;
    const LeafPath path = paths[*leaf];
    for (std::size_t depth = path.size(); depth-- > 0;) {
        const LeafPath prefix(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(depth));
        const LayoutCell& ancestor = cell_at(root, prefix);
        if (!ancestor.runs_along(axis)) continue;
        const std::size_t i = path[depth];
        const std::int64_t current = (*ancestor.children)[i].size(axis);
        const std::int64_t target = size;  // 16-bit, far below the 2^31 - 1 limit
        // For the last child the sign is reversed, since moving the border before it forward makes
        // it smaller: from 39 to a target of 30 the change is +9.
        if (i + 1 == ancestor.children->size()) {
            // A lone child has no border to move, and i - 1 would wrap.
            if (i == 0) return false;
            return resize_layout(prefix, i - 1, axis, sat::to_i32(current - target));
        }
        return resize_layout(prefix, i, axis, sat::to_i32(target - current));
    }
    return false;
}

}  // namespace zenk::core
