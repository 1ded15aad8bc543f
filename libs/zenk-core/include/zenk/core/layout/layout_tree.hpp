// LayoutTree: how a window's panes tile the window's area.
//
// A tree of rectangular cells: leaves are the panes' rectangles, inner cells
// (splits) share their area among their children side by side (LeftRight) or
// stacked (TopBottom), with a one-cell border between neighbours. The tree
// holds no pane identities: the window's pane list is matched against the
// leaves in depth-first order, optionally through a permutation
// (`leaf_order`, set only by the mirrored named layouts).
//
// Geometry is unsigned 32-bit with saturating sums; pane geometry is 16-bit
// and clamped when the tree is written onto panes. Every operation that
// answers false leaves the tree unchanged, except `resize_layout`, which keeps
// whatever part of a change it could make.
//
// Plain value type; external synchronisation required for shared use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zenk/core/layout/layout_border.hpp"
#include "zenk/core/layout/orientation.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/names.hpp"

namespace zenk::core {

struct Pane;

// The largest width or height a layout string may give a cell or the whole
// layout (the largest window).
inline constexpr std::uint32_t kMaxLayoutSize = 65535;

// A leaf's rectangle, in depth-first leaf order.
struct LeafGeometry {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    friend bool operator==(const LeafGeometry&, const LeafGeometry&) = default;
};

using LeafPath = std::vector<std::size_t>;

struct LayoutCell {
    // Absent: a leaf. Present: a split sharing its area among the children.
    std::optional<std::vector<LayoutCell>> children;
    Orientation orientation = Orientation::LeftRight;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t x = 0;
    std::uint32_t y = 0;

    static LayoutCell leaf(std::uint32_t width, std::uint32_t height, std::uint32_t x = 0,
                           std::uint32_t y = 0);
    static LayoutCell split(Orientation orientation, std::uint32_t width, std::uint32_t height,
                            std::vector<LayoutCell> children);

    bool is_leaf() const { return !children.has_value(); }
    // True when the split shares its area along `axis`.
    bool runs_along(Axis axis) const { return axis_of(orientation) == axis; }
    std::uint32_t size(Axis axis) const { return axis == Axis::Width ? width : height; }
    void set_size(Axis axis, std::uint32_t value) { (axis == Axis::Width ? width : height) = value; }

    std::size_t leaf_count() const;
    void fix_offsets(std::uint32_t x, std::uint32_t y);
    // How many cells the subtree can give up along `axis` (a leaf keeps one).
    std::uint32_t resize_check(Axis axis) const;
    void resize_adjust(Axis axis, std::int32_t change);
    std::vector<LeafPath> collect_leaf_paths() const;
    std::vector<LeafGeometry> collect_leaf_geometries() const;
    // A split takes its size from its children and is placed at (0, 0).
    void fix_root_size_if_needed();
    bool check() const;
    // Prints the cell's body, taking leaf pane numbers from `numbers` in order
    // (advancing `next`); a leaf past the end of the supply prints none.
    void dump_body(std::string& out, std::span<const std::uint32_t> numbers,
                   std::size_t& next) const;

    friend bool operator==(const LayoutCell&, const LayoutCell&) = default;
};

// The optional sizes a named layout is built with.
struct NamedLayoutParams {
    std::optional<std::uint16_t> main_pane_width;
    std::optional<std::uint16_t> main_pane_height;
    std::optional<std::uint16_t> tiled_max_columns;
};

struct LayoutTree {
    LayoutCell root;
    std::optional<std::vector<std::size_t>> leaf_order;

    // A single leaf of the given size at (0, 0).
    static LayoutTree single(std::uint16_t width, std::uint16_t height);

    // Writes every pane's rectangle (clamped to 16 bits); one leaf per pane
    // is the caller's duty.
    void apply_to_panes(std::span<Pane> panes) const;
    void resize(std::uint16_t width, std::uint16_t height);
    bool split_leaf(std::size_t leaf, Orientation orientation, bool before);
    bool split_root(Orientation orientation, bool before);
    bool remove_leaf(std::size_t leaf);
    bool spread_from_leaf(std::size_t leaf);
    bool resize_pane_by(std::size_t position, Axis axis, std::int32_t change);
    bool resize_pane_to(std::size_t position, Axis axis, std::uint16_t size);
    bool resize_layout(const LeafPath& split_path, std::size_t child, Axis axis,
                       std::int32_t change);
    // The border whose line holds the cell (x, y) of the window, if any.
    std::optional<LayoutBorder> border_at(std::uint32_t x, std::uint32_t y) const;
    // The column (or row) of a border's line; none when the tree no longer
    // has that border.
    std::optional<std::uint32_t> border_position(const LayoutBorder& border) const;
    // Moves a border's line towards column (or row) `to`, as far as the
    // cells on either side can give; false when it did not move.
    bool move_border(const LayoutBorder& border, std::uint32_t to);

    // Layout strings: "checksum,body".
    std::string dump(std::span<const Pane> panes) const;
    static proto::Result<LayoutTree> parse(std::string_view text, std::size_t pane_count);

    // Named layouts, built from scratch; they cannot fail.
    static LayoutTree named(proto::LayoutName layout, std::size_t panes, std::uint16_t width,
                            std::uint16_t height, const NamedLayoutParams& params = {});
    static LayoutTree build_main_vertical(std::size_t panes, std::uint16_t width,
                                          std::uint16_t height,
                                          std::optional<std::uint16_t> main_width, bool mirrored);
    static LayoutTree build_main_horizontal(std::size_t panes, std::uint16_t width,
                                            std::uint16_t height,
                                            std::optional<std::uint16_t> main_height,
                                            bool mirrored);

    friend bool operator==(const LayoutTree&, const LayoutTree&) = default;

private:
    std::optional<std::size_t> leaf_for_position(std::size_t position) const;
};

// A leaf cut in two along the orientation's axis; nothing when it is 2 cells
// or less along that axis.
std::optional<LayoutCell> split_leaf_cell(const LayoutCell& leaf, Orientation orientation);
// Splits with exactly one child are folded into that child.
void collapse_single_child(LayoutCell& cell);
void resize_children(std::vector<LayoutCell>& children, std::size_t grow, std::size_t shrink,
                     Axis axis, std::uint32_t amount);
// `total` shared among `count` (>= 1) cells with one border between them; the
// remainder goes to the last.
std::vector<std::uint32_t> split_axis(std::uint32_t total, std::size_t count);
// The 16-bit checksum a layout string carries for its body.
std::uint16_t layout_checksum(std::string_view body);

}  // namespace zenk::core
