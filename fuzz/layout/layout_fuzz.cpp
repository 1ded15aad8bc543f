// Fuzzes layout strings and what follows them: a window of any size (1x1
// included) gets a few panes, the input's layout string is applied to it, and
// the rest of the input drives pane and layout operations. After every step
// the window must hold a sound tree: it passes its own check, has one leaf of
// at least one cell per pane, prints a layout string that reads back as the
// same tree, matches the window (or is larger only where its panes cannot
// give up a cell) and its panes tile it; an operation that fails changes
// nothing.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "common/fuzz_input.hpp"
#include "zenk/core/session/session.hpp"

namespace {

using namespace zenk::core;
using zenk::TerminalSize;
namespace proto = zenk::proto;
using zenk::fuzz::require;
using proto::LayoutName;

// Caps only the two steps that add a pane, cases 0 and 11. Setup makes at most 8, and at the cap
// those steps still use up their input bytes but do nothing.
constexpr std::size_t kMostPanes = 16;

// The order matters: the early checks prove there is a pane, an active pane and a layout, which
// the later ones dereference without testing again.
void check_window(const Window& w) {
    require(!w.panes.empty(), "a window without panes");
    std::set<std::uint32_t> ids, indexes;
    for (const Pane& p : w.panes) {
        require(ids.insert(p.id.value).second, "a pane id used twice");
        require(indexes.insert(p.index).second, "a pane index used twice");
    }
    require(w.pane(w.active_pane) != nullptr, "the active pane is missing");
    // Having no last pane is fine; one that is set must exist and differ from the active pane.
    require(!w.last_pane || (w.pane(*w.last_pane) && *w.last_pane != w.active_pane), "a bad last pane");
    require(w.layout.has_value(), "no layout tree");
    const LayoutTree& tree = *w.layout;
    require(tree.root.leaf_count() == w.panes.size(), "leaf count differs from pane count");
    if (tree.leaf_order) {
        const std::set<std::size_t> seen(tree.leaf_order->begin(), tree.leaf_order->end());
        // Right size, no duplicates and a largest value below the count together make a
        // permutation. For three panes {0, 2, 1} passes, while {0, 1, 3} fails on its largest
        // value. The size tests come first, so `rbegin` never meets an empty set.
        require(tree.leaf_order->size() == w.panes.size() && seen.size() == w.panes.size() &&
                    *seen.rbegin() < w.panes.size(),
                "leaf order is not a permutation");
    }
    require(tree.root.check(), "layout sizes inconsistent");
    const auto leaves = tree.root.collect_leaf_geometries();
    for (const LeafGeometry& g : leaves) require(g.width > 0 && g.height > 0, "a leaf without cells");
    auto again = LayoutTree::parse(w.layout_dump(), w.panes.size());
    require(again.has_value(), "the window's layout string is refused");
    // Only the leaf geometries are compared, in collection order, not the inner nodes.
    require(again->root.collect_leaf_geometries() == leaves, "the layout string reads back differently");
    if (w.zoomed) {
        const Pane* a = w.active();
        require(a->x == 0 && a->y == 0 && a->width == w.width && a->height == w.height,
                "the zoomed pane does not cover the window");
        // A zoomed pane has the window's rectangle instead of its leaf's, so the tiling checks
        // below would not hold for it.
        return;
    }
    for (Axis axis : {Axis::Width, Axis::Height}) {
        const std::uint32_t window = axis == Axis::Width ? w.width : w.height;
        const std::uint32_t root = tree.root.size(axis);
        require(root >= window, "layout smaller than its window");
        // Being larger is accepted only if this axis has nothing left to give up. Two panes side
        // by side in a window one column wide need at least two columns, since every leaf keeps a
        // cell.
        require(root == window || tree.root.resize_check(axis) == 0, "layout larger than its window could be");
    }
    const std::uint32_t lw = tree.root.width, lh = tree.root.height;
    // One counter per layout cell, row by row: with `lw` 10, the cell at x 3, y 2 is entry 23.
    std::vector<std::uint8_t> cover(std::size_t{lw} * lh, 0);
    std::size_t area = 0;
    for (const Pane& p : w.panes) {
        // Must come before the loops, which index `cover` without a bounds test of their own.
        require(std::uint32_t{p.x} + p.width <= lw && std::uint32_t{p.y} + p.height <= lh, "a pane outside its layout");
        for (std::uint32_t y = p.y; y < std::uint32_t{p.y} + p.height; ++y)
            for (std::uint32_t x = p.x; x < std::uint32_t{p.x} + p.width; ++x)
                require(cover[std::size_t{y} * lw + x]++ == 0, "panes overlap");
        area += std::size_t{p.width} * p.height;
    }
    // With overlaps ruled out, `area` is the number of covered cells. A lone pane has to cover
    // them all; several must leave some for borders: 40 and 39 columns in an 80x24 layout cover
    // 1896 of 1920 cells.
    require(w.panes.size() > 1 ? area < cover.size() : area == cover.size(), "panes and borders do not fill the layout");
}

std::uint32_t pane_of(const Window& w, std::uint8_t choice) {
    if (choice == 0xFF) return 99;  // one that is not there
    // Returns the pane's index, which may differ from its position in the list. With three panes,
    // choice 7 picks position 1.
    return w.panes[choice % w.panes.size()].index;
}

// Half of the byte values give no size; the rest give 0 to 127, so a size of zero is tried too.
std::optional<std::uint16_t> maybe_size(zenk::fuzz::FuzzInput& in) {
    const std::uint8_t b = in.byte();
    if (b < 0x80) return std::nullopt;
    return static_cast<std::uint16_t>(b - 0x80);
}

TerminalSize some_size(zenk::fuzz::FuzzInput& in) {
    // Braces fix the evaluation order, so the columns are always read before the rows.
    return TerminalSize{static_cast<std::uint16_t>(in.in_range(1, 90)), static_cast<std::uint16_t>(in.in_range(1, 40))};
}

template <class T>
bool failed(const proto::Result<T>& r) {
    return !r.has_value();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    zenk::fuzz::FuzzInput in(data, size);
    const TerminalSize start = some_size(in);
    const std::size_t panes = in.in_range(1, 8);
    const std::string_view layout_text = in.until('\n');

    Session s = Session::new_with_initial_window(*proto::SessionName::make("fuzz"), start, 0, proto::PaneId{0},
                                                 proto::WindowId{0});
    // Starts at 1 because the session already has its first pane. Odd rounds go left-right, even
    // ones top-bottom.
    for (std::size_t i = 1; i < panes; ++i) {
        Window& w = *s.window_at_mut(0);
        const auto o = i % 2 ? Orientation::LeftRight : Orientation::TopBottom;
        // A split may be refused, for example in a 1x1 window. The full-size insertion below then
        // has to succeed, so every input gets its chosen number of panes.
        if (s.split_pane_in_window_with_direction_before(0, w.active_pane, o, false)) continue;
        Pane fresh;
        fresh.id = s.allocate_pane_id();
        fresh.index = w.next_pane_index;
        require(w.insert_pane_full_size(fresh, o, false).has_value(), "a full-size insertion failed");
    }
    // Checked before the layout string is applied, so a failure here points at the setup.
    check_window(*s.window_at(0));
    (void)s.select_custom_layout_in_window(0, layout_text);
    // The string may well be refused, so its result is dropped; the window must be sound either
    // way.
    check_window(*s.window_at(0));

    while (!in.empty()) {
        // A copy, not a reference: it keeps the state before the step for the comparison at the
        // end.
        const Window before = *s.window_at(0);
        const Window& w = before;
        const std::uint8_t op = in.byte();
        const std::uint32_t p = pane_of(w, in.byte());
        const auto o = op & 0x80 ? Orientation::LeftRight : Orientation::TopBottom;
        bool error = false;
        // One byte selects the operation and carries its flags. 0xC4 is 196, a multiple of 14, so
        // it is a split, left-right by bit 0x80 and with the last argument true by bit 0x40.
        switch (op % 14) {
            case 0:
                if (w.panes.size() < kMostPanes)
                    error = failed(s.split_pane_in_window_with_direction_before(0, p, o, op & 0x40));
                break;
            case 1:
                // Skipped for a lone pane, as `check_window` demands at least one.
                if (w.panes.size() > 1) error = failed(s.kill_pane_in_window(0, p));
                break;
            case 2: {
                using Adj = proto::ResizePaneAdjustment;
                // Amounts run from 0 to 299, well past the largest window of `some_size`.
                const auto n = static_cast<std::uint16_t>(in.u16() % 300);
                Adj adj{Adj::NoOp{}};
                switch (in.byte() % 7) {
                    case 0: adj = Adj{Adj::AbsoluteWidth{n}}; break;
                    case 1: adj = Adj{Adj::AbsoluteHeight{n}}; break;
                    case 2: adj = Adj{Adj::Up{n}}; break;
                    case 3: adj = Adj{Adj::Down{n}}; break;
                    case 4: adj = Adj{Adj::Left{n}}; break;
                    case 5: adj = Adj{Adj::Right{n}}; break;
                    default: break;
                }
                error = failed(s.resize_pane_in_window(0, p, adj));
                break;
            }
            case 3: {
                const auto name = static_cast<LayoutName>(in.byte() % 7);
                // Read into a variable first: the order in which call arguments are evaluated is
                // unspecified, and two reads there could swap the sizes.
                const auto width = maybe_size(in);
                error = failed(s.select_layout_in_window_with_main_pane_size(0, name, width, maybe_size(in)));
                break;
            }
            case 4:
                error = op & 0x40 ? failed(s.next_layout_in_window_with_main_pane_size(0, {}, {}))
                                  : failed(s.previous_layout_in_window_with_main_pane_size(0, {}, {}));
                break;
            case 5: {
                const std::string dump = w.layout_dump();
                // Not routed through `error`: the dump describes the window as it stands, so a
                // refusal is itself a failure.
                require(s.select_custom_layout_in_window(0, dump).has_value(), "a window's own layout is refused");
                break;
            }
            case 6: error = failed(s.spread_layout_in_window(0)); break;
            case 7: error = failed(s.toggle_zoom_in_window(0, p)); break;
            case 8: {
                const TerminalSize to = some_size(in);
                s.resize_terminal(to.cols, to.rows);
                break;
            }
            case 9: error = failed(s.rotate_window_with_zoom(0, op & 0x40, op & 0x20)); break;
            case 10: error = failed(s.select_adjacent_pane_in_window(0, p, PaneDirection(in.byte() % 4))); break;
            case 11:
                if (w.panes.size() < kMostPanes) {
                    // Fetched from the session because `w` is the copy, and inserting there would
                    // not reach it.
                    Window& target = *s.window_at_mut(0);
                    Pane fresh;
                    fresh.id = s.allocate_pane_id();
                    fresh.index = target.next_pane_index;
                    error = failed(target.insert_pane_full_size(fresh, o, op & 0x40));
                }
                break;
            case 12:
                error = op & 0x40 ? failed(s.save_old_layout_in_window(0)) : failed(s.reapply_old_layout_in_window(0));
                break;
            case 13:
                if (op & 0x40) error = failed(s.kill_other_panes_in_window(0, p));
                break;
        }
        // A successful step that changes nothing is not reported; only a failed one must leave the
        // window equal to its copy.
        if (error) require(*s.window_at(0) == before, "a failed operation changed the window");
        check_window(*s.window_at(0));
    }
    return 0;
}
