// Recursive operations on one layout cell and its subtree.
#include <algorithm>

#include "zenk/core/layout/layout_tree.hpp"
#include "zenk/core/layout/saturating.hpp"

namespace zenk::core {

LayoutCell LayoutCell::leaf(std::uint32_t width, std::uint32_t height, std::uint32_t x,
                            std::uint32_t y) {
    LayoutCell cell;
    cell.width = width;
    cell.height = height;
    cell.x = x;
    cell.y = y;
    return cell;
}

// Takes the sizes as given and neither sets positions nor adjusts the children; split_leaf_cell,
// for instance, fills in the offsets itself.
LayoutCell LayoutCell::split(Orientation orientation, std::uint32_t width, std::uint32_t height,
                             std::vector<LayoutCell> children) {
    LayoutCell cell;
    cell.orientation = orientation;
    cell.width = width;
    cell.height = height;
    cell.children = std::move(children);
    return cell;
}

std::size_t LayoutCell::leaf_count() const {
    if (is_leaf()) return 1;
    std::size_t count = 0;
    for (const auto& child : *children) count += child.leaf_count();
    return count;
}

// Places the subtree from its sizes, which must already be right and are not changed. One cell is
// left between neighbours for the separator: children of widths 40 and 39 starting at x 0 land at
// 0 and 41.
void LayoutCell::fix_offsets(std::uint32_t at_x, std::uint32_t at_y) {
    x = at_x;
    y = at_y;
    if (is_leaf()) return;
    std::uint32_t offset = 0;
    const Axis axis = axis_of(orientation);
    for (auto& child : *children) {
        if (axis == Axis::Width)
            child.fix_offsets(sat::add(at_x, offset), at_y);
        else
            child.fix_offsets(at_x, sat::add(at_y, offset));
        offset = sat::add(offset, sat::add(child.size(axis), 1u));
    }
}

// Tells how many cells the subtree can give up along the axis while every leaf keeps at least one.
// Children lying along the axis add up; children lying across it must shrink together, so the one
// with the least to give sets the limit.
std::uint32_t LayoutCell::resize_check(Axis axis) const {
    if (is_leaf()) return sat::sub(size(axis), 1);
    if (runs_along(axis)) {
        std::uint32_t total = 0;
        for (const auto& child : *children) total = sat::add(total, child.resize_check(axis));
        return total;
    }
    // Without this, a split with no children would report the largest possible number.
    if (children->empty()) return 0;
    std::uint32_t least = sat::u32_max;
    for (const auto& child : *children) least = std::min(least, child.resize_check(axis));
    return least;
}

namespace {

// The effect of `steps` successive changes of one cell each (growing when
// `grow`): a split running along the axis puts every single-cell growth into
// its first child and takes every single-cell shrink from its first child
// that can still give one; a split running across passes each to every child.
void adjust_by_cells(LayoutCell& cell, Axis axis, std::uint32_t steps, bool grow) {
    if (steps == 0) return;
    // Widened to 64 bits so that a negated 32-bit step count fits.
    const std::int64_t delta = grow ? std::int64_t{steps} : -std::int64_t{steps};
    cell.set_size(axis, sat::offset(cell.size(axis), delta));
    if (cell.is_leaf() || cell.children->empty()) return;
    if (!cell.runs_along(axis)) {
        for (auto& child : *cell.children) adjust_by_cells(child, axis, steps, grow);
        return;
    }
    if (grow) {
        adjust_by_cells(cell.children->front(), axis, steps, true);
        return;
    }
    std::uint32_t left = steps;
    for (auto& child : *cell.children) {
        if (left == 0) break;
        // Bounded by what the child can give, so the nested call does not push a leaf below one
        // cell.
        const std::uint32_t take = std::min(left, child.resize_check(axis));
        adjust_by_cells(child, axis, take, false);
        left -= take;
    }
}

}  // namespace

// A split running along the axis hands its change out in passes over its
// children, one cell per child and pass, in child order (a shrinking pass
// skips children that cannot give a cell, and a pass in which none can ends
// it). The shares of every child are computed at once here, so a change of
// millions of cells costs no more than one of a few.
void LayoutCell::resize_adjust(Axis axis, std::int32_t change) {
    if (change == 0) return;
    // The cell's own size takes the full change, whatever the children manage to give. A shrink
    // should therefore stay within resize_check, or the sizes no longer add up.
    set_size(axis, sat::offset(size(axis), change));
    if (is_leaf()) return;
    if (!runs_along(axis)) {
        for (auto& child : *children) child.resize_adjust(axis, change);
        return;
    }
    auto& kids = *children;
    const std::size_t k = kids.size();
    if (k == 0) return;
    if (change > 0) {
        const auto total = static_cast<std::uint64_t>(change);
        for (std::size_t i = 0; i < k; ++i) {
            // The first children take the remainder: 5 cells over 3 children are shared as 2, 2
            // and 1.
            const std::uint64_t share = total / k + (i < total % k ? 1 : 0);
            adjust_by_cells(kids[i], axis, static_cast<std::uint32_t>(share), true);
        }
        return;
    }
    // After t full passes child i has given min(capacity_i, t); find the
    // largest t whose total fits the change, then the pass after it takes one
    // more cell from the first children that still have one, in order.
    std::vector<std::uint32_t> capacity(k);
    // The largest capacity bounds the search, as later passes would find nothing left to take.
    std::uint32_t most = 0;
    for (std::size_t i = 0; i < k; ++i) {
        capacity[i] = kids[i].resize_check(axis);
        most = std::max(most, capacity[i]);
    }
    // Example: capacities 1, 5 and 3 with 6 wanted. Two passes give 1 + 2 + 2 = 5 and three would
    // give 7, so low ends at 2 and extra is 1. The second child is the first with more than 2 to
    // give, and the shares become 1, 3 and 2.
    const std::uint64_t wanted = static_cast<std::uint64_t>(-static_cast<std::int64_t>(change));
    auto given_after = [&](std::uint64_t passes) {
        std::uint64_t sum = 0;
        for (std::uint32_t c : capacity) sum += std::min<std::uint64_t>(c, passes);
        return sum;
    };
    std::uint64_t low = 0;
    std::uint64_t high = most;
    while (low < high) {
        // Rounded up, because low = mid would otherwise make no progress once high is low + 1.
        const std::uint64_t mid = low + (high - low + 1) / 2;
        if (given_after(mid) <= wanted)
            low = mid;
        else
            high = mid - 1;
    }
    std::uint64_t extra = wanted - given_after(low);
    for (std::size_t i = 0; i < k; ++i) {
        std::uint64_t give = std::min<std::uint64_t>(capacity[i], low);
        if (extra > 0 && capacity[i] > low) {
            ++give;
            --extra;
        }
        adjust_by_cells(kids[i], axis, static_cast<std::uint32_t>(give), false);
    }
}

namespace {

// One path buffer is shared by the whole walk; the push and pop around the call restore it for the
// next child. A root that is itself a leaf gives one empty path.
void collect_paths(const LayoutCell& cell, LeafPath& path, std::vector<LeafPath>& out) {
    if (cell.is_leaf()) {
        out.push_back(path);
        return;
    }
    for (std::size_t i = 0; i < cell.children->size(); ++i) {
        path.push_back(i);
        collect_paths((*cell.children)[i], path, out);
        path.pop_back();
    }
}

// Visits leaves in the same order as collect_paths, so equal positions in the two results mean the
// same leaf.
void collect_geometries(const LayoutCell& cell, std::vector<LeafGeometry>& out) {
    if (cell.is_leaf()) {
        out.push_back({cell.width, cell.height, cell.x, cell.y});
        return;
    }
    for (const auto& child : *cell.children) collect_geometries(child, out);
}

// Sum over the children of (size + 1), saturating, minus 1 when not 0.
std::uint32_t span_along(const std::vector<LayoutCell>& children, Axis axis) {
    std::uint32_t total = 0;
    for (const auto& child : children) total = sat::add(total, sat::add(child.size(axis), 1u));
    return total == 0 ? 0 : total - 1;
}

}  // namespace

std::vector<LeafPath> LayoutCell::collect_leaf_paths() const {
    std::vector<LeafPath> out;
    LeafPath path;
    collect_paths(*this, path, out);
    return out;
}

std::vector<LeafGeometry> LayoutCell::collect_leaf_geometries() const {
    std::vector<LeafGeometry> out;
    collect_geometries(*this, out);
    return out;
}

// Rebuilds the root's size from its children, taking the first child's size across the split and
// the summed span along it. The children keep their sizes; only the offsets are laid out again
// from 0,0.
void LayoutCell::fix_root_size_if_needed() {
    if (is_leaf() || children->empty()) return;
    const auto& first = children->front();
    if (orientation == Orientation::TopBottom) {
        width = first.width;
        height = span_along(*children, Axis::Height);
    } else {
        width = span_along(*children, Axis::Width);
        height = first.height;
    }
    fix_offsets(0, 0);
}

// Tests sizes only, not offsets: children must match the split across it and, with one separator
// between neighbours, fill it exactly along it. Widths 40 and 39 fit a split of 80. A split
// without children fails.
bool LayoutCell::check() const {
    if (is_leaf()) return true;
    if (children->empty()) return false;
    const Axis along = axis_of(orientation);
    const Axis across = along == Axis::Width ? Axis::Height : Axis::Width;
    for (const auto& child : *children) {
        if (!child.check()) return false;
        if (child.size(across) != size(across)) return false;
    }
    return span_along(*children, along) == size(along);
}

// The index next is shared through the recursion, so numbers go to the leaves in order, and leaves
// beyond the end of the list get none. A side-by-side split reads like
// 80x24,0,0{40x24,0,0,1,39x24,41,0,2}, while a stacked one uses square brackets.
void LayoutCell::dump_body(std::string& out, std::span<const std::uint32_t> numbers,
                           std::size_t& next) const {
    out += std::to_string(width);
    out += 'x';
    out += std::to_string(height);
    out += ',';
    out += std::to_string(x);
    out += ',';
    out += std::to_string(y);
    if (is_leaf()) {
        if (next < numbers.size()) {
            out += ',';
            out += std::to_string(numbers[next++]);
        }
        return;
    }
    const bool stacked = orientation == Orientation::TopBottom;
    out += stacked ? '[' : '{';
    for (std::size_t i = 0; i < children->size(); ++i) {
        if (i > 0) out += ',';
        (*children)[i].dump_body(out, numbers, next);
    }
    out += stacked ? ']' : '}';
}

std::vector<std::uint32_t> split_axis(std::uint32_t total, std::size_t count) {
    if (count == 0) return {};
    const std::uint64_t n = count;
    // One cell goes to each gap between shares, and the last share takes the remainder: 81 over 3
    // leaves 79, split as 26, 26 and 27. A total too small for the gaps gives zeros.
    const std::uint64_t space = total >= n - 1 ? total - (n - 1) : 0;
    std::vector<std::uint32_t> shares(count, static_cast<std::uint32_t>(space / n));
    shares.back() += static_cast<std::uint32_t>(space % n);
    return shares;
}

std::optional<LayoutCell> split_leaf_cell(const LayoutCell& leaf, Orientation orientation) {
    const Axis axis = axis_of(orientation);
    const std::uint32_t n = leaf.size(axis);
    // Two leaves and their separator need at least 3 cells.
    if (n <= 2) return std::nullopt;
    // The separator is taken off first, and the first half gets the odd cell: 80 becomes 40 and
    // 39, with the second half starting 41 cells on.
    const std::uint32_t second = std::min((n - 1) / 2, n - 2);
    const std::uint32_t first = n - 1 - second;
    LayoutCell a = LayoutCell::leaf(leaf.width, leaf.height, leaf.x, leaf.y);
    LayoutCell b = a;
    a.set_size(axis, first);
    b.set_size(axis, second);
    if (axis == Axis::Width)
        b.x = sat::add(leaf.x, first + 1);
    else
        b.y = sat::add(leaf.y, first + 1);
    LayoutCell out = LayoutCell::split(orientation, leaf.width, leaf.height, {a, b});
    out.x = leaf.x;
    out.y = leaf.y;
    return out;
}

void collapse_single_child(LayoutCell& cell) {
    if (cell.is_leaf()) return;
    // Working from the bottom up folds a whole chain of single-child splits in one call.
    for (auto& child : *cell.children) collapse_single_child(child);
    if (cell.children->size() != 1) return;
    // The child is moved out first because it lives in the vector that the next line replaces. The
    // cell keeps its own size and position.
    LayoutCell only = std::move(cell.children->front());
    cell.children = std::move(only.children);
    cell.orientation = only.orientation;
    cell.fix_offsets(cell.x, cell.y);
}

// Moves cells from one child to another, leaving the total unchanged. Both indexes must be in
// range, and the shrinking child must be able to give the amount.
void resize_children(std::vector<LayoutCell>& children, std::size_t grow, std::size_t shrink,
                     Axis axis, std::uint32_t amount) {
    if (grow == shrink || amount == 0) return;
    const std::int32_t delta = sat::to_i32(amount);
    children[grow].resize_adjust(axis, delta);
    children[shrink].resize_adjust(axis, -delta);
}

}  // namespace zenk::core
