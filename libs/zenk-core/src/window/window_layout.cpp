// Window layout: rebuilding from a named layout, layout strings, pane
// resizes and the neighbour test.
#include <cstdint>

#include "zenk/core/layout/saturating.hpp"

#include "zenk/core/window/window.hpp"

namespace zenk::core {

namespace {

using proto::LayoutName;

// The layouts picked here are those whose main pane width is kept between rebuilds;
// is_main_horizontal picks those whose main pane height is kept.
bool is_main_vertical(LayoutName n) {
    return n == LayoutName::MainVertical || n == LayoutName::MainVerticalMirrored;
}

bool is_main_horizontal(LayoutName n) {
    return n == LayoutName::MainHorizontal || n == LayoutName::MainHorizontalMirrored;
}

}  // namespace

// Replaces the tree with one made from the pane count, the window size and the remembered main
// pane sizes, then writes it to the panes. With no panes the tree is dropped, which is why the
// resize methods test layout before using it.
void Window::rebuild_named_layout_tree(LayoutName name_to_build) {
    if (panes.empty()) {
        layout.reset();
        custom_layout = false;
        return;
    }
    layout = LayoutTree::named(name_to_build, panes.size(), width, height,
                               NamedLayoutParams{main_pane_width, main_pane_height, std::nullopt});
    custom_layout = false;
    layout->apply_to_panes(panes);
}

// Parsing comes before any change, so text that does not parse leaves the zoom, the size and the
// tree as they were.
proto::Result<void> Window::apply_custom_layout(std::string_view text) {
    if (panes.empty()) return proto::fail(proto::ZenkError::server("invalid layout"));
    auto parsed = LayoutTree::parse(text, panes.size());
    if (!parsed) return proto::fail(parsed.error());
    // Resizing every pane is a size change: leave zoom like every other one.
    zoomed = false;
    // The window takes its size from the root of the parsed tree. Both reads must stay above the
    // move, which gives that tree away.
    width = sat::to_u16(parsed->root.width);
    height = sat::to_u16(parsed->root.height);
    layout = std::move(*parsed);
    custom_layout = true;
    layout->apply_to_panes(panes);
    return {};
}

// Down and Right add cells, Up and Left take them away, so Left by 3 is a width change of -3. An
// unknown index returns before auto_unzoom and leaves the zoom alone.
void Window::resize_pane_by(std::uint32_t index, PaneDirection direction, std::uint16_t cells) {
    const bool grows = direction == PaneDirection::Down || direction == PaneDirection::Right;
    const Axis axis =
        direction == PaneDirection::Up || direction == PaneDirection::Down ? Axis::Height : Axis::Width;
    const std::int32_t change = grows ? cells : -static_cast<std::int32_t>(cells);
    if (!position_of(index)) return;
    auto_unzoom();
    if (!layout) return;
    if (!layout->resize_pane_by(*position_of(index), axis, change)) return;
    layout->apply_to_panes(panes);
    remember_main_pane_size();
}

bool Window::drag_border(const LayoutBorder& border, std::uint16_t to) {
    // A zoomed window shows no borders.
    if (zoomed || !layout || !layout->move_border(border, to)) return false;
    layout->apply_to_panes(panes);
    remember_main_pane_size();
    return true;
}

void Window::remember_main_pane_size() {
    // The main pane's new size, so that the next rebuild keeps it (read
    // after the tree is written, so it is the new size).
    if (custom_layout) return;
    // One size is written at most: the width under a main-vertical layout, the height under a
    // main-horizontal one. Without a main pane that size is cleared.
    const Pane* main = pane(0);
    if (is_main_vertical(layout_name))
        main_pane_width = main ? std::optional<std::uint16_t>(main->width) : std::nullopt;
    else if (is_main_horizontal(layout_name))
        main_pane_height = main ? std::optional<std::uint16_t>(main->height) : std::nullopt;
}

// Works inside the present tree and, unlike resize_pane_by, leaves the remembered main pane sizes
// as they are.
void Window::resize_pane_to(std::uint32_t index, Axis axis, std::uint16_t size) {
    if (!position_of(index)) return;
    auto_unzoom();
    if (!layout) return;
    if (layout->resize_pane_to(*position_of(index), axis, size)) layout->apply_to_panes(panes);
}

// A custom layout has no name to rebuild from, so its first pane is resized within the tree.
// Otherwise the size is stored first, because the rebuild reads it from there.
void Window::resize_main_pane(Axis axis, std::uint16_t size) {
    auto_unzoom();
    if (custom_layout) {
        if (layout && layout->resize_pane_to(0, axis, size)) layout->apply_to_panes(panes);
        return;
    }
    (axis == Axis::Width ? main_pane_width : main_pane_height) = size;
    rebuild_named_layout_tree(layout_name);
}

void Window::resize_pane_absolute(std::uint32_t index, Axis axis, std::uint16_t size) {
    const auto at = position_of(index);
    if (!at) return;
    const bool main_layout =
        axis == Axis::Width ? is_main_vertical(layout_name) : is_main_horizontal(layout_name);
    // Under a named layout this path stores the size for later rebuilds, for a lone pane too,
    // whatever the layout's name.
    if (panes.size() == 1 || (*at == 0 && !custom_layout && main_layout)) {
        resize_main_pane(axis, size);
        return;
    }
    auto_unzoom();
    if (!layout) return;
    // Once this resize succeeds, the main pane size remembered for the axis is out of date and is
    // cleared. A refused resize keeps it.
    if (!layout->resize_pane_to(*at, axis, size)) return;
    (axis == Axis::Width ? main_pane_width : main_pane_height).reset();
    layout->apply_to_panes(panes);
}

void Window::resize_pane_width(std::uint32_t index, std::uint16_t size) {
    resize_pane_absolute(index, Axis::Width, size);
}

void Window::resize_pane_height(std::uint32_t index, std::uint16_t size) {
    resize_pane_absolute(index, Axis::Height, size);
}

// Tells whether b lies just across a's border in the given direction, with opposite window edges
// treated as touching. The edges must meet first, then the spans along the border must overlap.
bool adjacent_pane_score(const Pane& a, const Pane& b, PaneDirection direction,
                         std::uint16_t window_width, std::uint16_t window_height) {
    // 32-bit arithmetic: 16-bit sums plus a border cannot overflow it.
    const std::uint32_t ax = a.x, ay = a.y, aw = a.width, ah = a.height;
    const std::uint32_t bx = b.x, by = b.y, bw = b.width, bh = b.height;
    const std::uint32_t ww = window_width, wh = window_height;
    bool edge = false;
    // The added 1 is the border. With a at y 0 and 11 rows high in a 24-row window, Down looks for
    // b at y 12. From a pane at y 12 with 12 rows, 25 is past the window, so Down wraps to y 0. Up
    // from y 0 needs by + bh + 1 to be 25, a pane ending at the bottom.
    switch (direction) {
        case PaneDirection::Up: edge = by + bh + 1 == (ay == 0 ? wh + 1 : ay); break;
        case PaneDirection::Down: edge = by == (ay + ah + 1 >= wh ? 0 : ay + ah + 1); break;
        case PaneDirection::Left: edge = bx + bw + 1 == (ax == 0 ? ww + 1 : ax); break;
        case PaneDirection::Right: edge = bx == (ax + aw + 1 >= ww ? 0 : ax + aw + 1); break;
    }
    if (!edge) return false;
    const bool vertical = direction == PaneDirection::Up || direction == PaneDirection::Down;
    const std::uint32_t start = vertical ? ax : ay;
    // This is one past a's last cell, and the tests below include it. For a at x 0 and 40 wide, b
    // starting at 40 overlaps and b starting at 41 does not.
    const std::uint32_t end = start + (vertical ? aw : ah);
    const std::uint32_t b_start = vertical ? bx : by;
    const std::uint32_t b_size = vertical ? bw : bh;
    // A size of 0 at position 0 would wrap the unsigned subtraction, so an empty b ends where it
    // starts.
    const std::uint32_t b_last = b_size == 0 ? b_start : b_start + b_size - 1;
    // Three cases of overlap: b reaches past a on both sides, b starts within the span, or b ends
    // within it.
    return (b_start < start && b_last > end) || (b_start >= start && b_start <= end) ||
           (b_last >= start && b_last <= end);
}

}  // namespace zenk::core
