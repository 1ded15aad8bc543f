/*
 * Picks panes within one window: the pane next to the active one on a given side, the pane at a
 * named edge or corner, or the pane some steps away in list order. The first two compare boxes
 * computed from pane positions and sizes; the last uses only the order of the pane list. Results
 * are pane indexes, not list positions, and an empty optional means that nothing fitted.
 */
#include "zenk/core/target_find/pane_lookup.hpp"

#include <tuple>

namespace zenk::core::target_find {

namespace {

// Edges in 32 bits so that sums never wrap.
struct Box {
    std::uint32_t left, top, right, bottom;
};

Box box_of(const Pane& p) {
    return {p.x, p.y, std::uint32_t{p.x} + p.width, std::uint32_t{p.y} + p.height};
}

enum class Side { Up, Down, Left, Right };

// Neighbours lie one cell apart, so a pane whose right is 40 borders one whose left is 41. At the
// window's edge the search wraps to the far side: in a window 80 wide, the pane left of one at
// left 0 needs c.right + 1 == 81, so it must end at 80. The strict overlap tests reject panes that
// meet only at a corner.
bool borders(const Box& a, const Box& c, Side side, std::uint32_t width, std::uint32_t height) {
    const bool columns_overlap = a.left < c.right && c.left < a.right;
    const bool rows_overlap = a.top < c.bottom && c.top < a.bottom;
    switch (side) {
    case Side::Up:
        return columns_overlap && c.bottom + 1 == (a.top == 0 ? height + 1 : a.top);
    case Side::Down:
        return columns_overlap && c.top == (a.bottom + 1 < height ? a.bottom + 1 : 0);
    case Side::Left:
        return rows_overlap && c.right + 1 == (a.left == 0 ? width + 1 : a.left);
    case Side::Right:
        return rows_overlap && c.left == (a.right + 1 < width ? a.right + 1 : 0);
    }
    return false;
}

}  // namespace

std::optional<std::uint32_t> directional_pane(const Window& window, std::string_view text) {
    Side side;
    if (text == "{up-of}")
        side = Side::Up;
    else if (text == "{down-of}")
        side = Side::Down;
    else if (text == "{left-of}")
        side = Side::Left;
    else if (text == "{right-of}")
        side = Side::Right;
    else
        return std::nullopt;

    const Pane* active = window.pane(window.active_pane);
    if (!active) return std::nullopt;
    const Box a = box_of(*active);
    const Pane* best = nullptr;
    for (const Pane& candidate : window.panes) {
        if (&candidate == active) continue;
        if (!borders(a, box_of(candidate), side, window.width, window.height)) continue;
        // The most recently selected wins; the earlier pane on a tie.
        if (!best || candidate.activity_stamp > best->activity_stamp) best = &candidate;
    }
    if (!best) return std::nullopt;
    return best->index;
}

std::optional<std::uint32_t> pane_description(const Window& window, std::string_view text) {
    // Each word orders panes by a key; the smallest key wins, the earlier
    // pane on a tie. "Greatest" edges are negated.
    using Key = std::tuple<std::int64_t, std::int64_t, std::int64_t>;
    // Set on each path that gets past the chain, since unknown words return early. The corner
    // words put a second edge where the others put the pane index.
    Key (*key)(const Box&, const Pane&) = nullptr;
    if (text == "top")
        key = [](const Box& b, const Pane& p) { return Key{b.top, p.index, 0}; };
    else if (text == "bottom")
        key = [](const Box& b, const Pane& p) { return Key{-std::int64_t{b.bottom}, p.index, 0}; };
    else if (text == "left")
        key = [](const Box& b, const Pane& p) { return Key{b.left, p.index, 0}; };
    else if (text == "right")
        key = [](const Box& b, const Pane& p) { return Key{-std::int64_t{b.right}, p.index, 0}; };
    else if (text == "top-left")
        key = [](const Box& b, const Pane&) { return Key{b.top, b.left, 0}; };
    else if (text == "top-right")
        key = [](const Box& b, const Pane&) { return Key{b.top, -std::int64_t{b.right}, b.left}; };
    else if (text == "bottom-left")
        key = [](const Box& b, const Pane&) { return Key{-std::int64_t{b.bottom}, b.left, b.top}; };
    else if (text == "bottom-right")
        key = [](const Box& b, const Pane&) {
            return Key{-std::int64_t{b.bottom}, -std::int64_t{b.right}, b.left};
        };
    else
        return std::nullopt;

    const Pane* best = nullptr;
    // This zero key is no real bound; the !best test lets the first pane replace it even when that
    // pane's key is greater.
    Key best_key{};
    for (const Pane& pane : window.panes) {
        const Key k = key(box_of(pane), pane);
        if (!best || k < best_key) {
            best = &pane;
            best_key = k;
        }
    }
    if (!best) return std::nullopt;
    return best->index;
}

std::optional<std::uint32_t> cyclic_pane_offset(const Window& window, std::int64_t offset) {
    const auto position = window.position_of(window.active_pane);
    if (!position || window.panes.empty()) return std::nullopt;
    const auto count = static_cast<std::int64_t>(window.panes.size());
    // The remainder takes the sign of the left operand, so a negative result needs one more count:
    // from position 0 of 3, -4 gives -1 and then 2.
    std::int64_t target = (static_cast<std::int64_t>(*position) + offset) % count;
    if (target < 0) target += count;
    return window.panes[static_cast<std::size_t>(target)].index;
}

}  // namespace zenk::core::target_find
