// Session operations on the panes of one window: split, kill, resize,
// select, neighbours, zoom, terminal resize and pane-id allocation.
#include <algorithm>
#include <vector>

#include "zenk/core/layout/saturating.hpp"
#include "zenk/types/broken_invariant.hpp"
#include "zenk/core/session/session.hpp"

namespace zenk::core {

// The returned index is the one the new pane holds after renumbering, which can differ from the
// index it was inserted with. Refusals come before the first change, so a returned error leaves
// the window untouched, while a duplicate pane id is a caller's mistake and throws.
proto::Result<std::uint32_t> Session::split_pane_in_window_with_id_and_direction_before(
    std::uint32_t window_index, std::uint32_t pane_index, proto::PaneId new_pane,
    Orientation orientation, bool before) {
    auto found = checked_pane(window_index, pane_index);
    if (!found) return proto::fail(found.error());
    auto [w, i] = *found;
    const Pane& target = w->panes[i];
    const std::uint16_t room = orientation == Orientation::LeftRight ? target.width : target.height;
    // A side by side split uses up width and the other kind height. A target 3 cells long in that
    // direction can be split, one of 2 is refused.
    if (room < 3) return proto::fail(proto::ZenkError::message("no space for new pane"));
    if (w->contains_pane_id(new_pane)) throw BrokenInvariant("pane id must be unique within a window");

    w->auto_unzoom();
    w->layout_name = layout_name_for(orientation);
    // The active pane is remembered by id, because the insertion and the renumbering below can
    // change which index it has.
    const std::optional<proto::PaneId> previous = w->active() ? std::optional(w->active()->id) : std::nullopt;
    // k is a provisional index that keeps the new pane distinct until the renumbering. The limit
    // check comes before the increment, so the counter cannot wrap to 0.
    const std::uint32_t k = w->next_pane_index;
    if (k == sat::u32_max) throw BrokenInvariant("pane index space exhausted");
    w->next_pane_index = k + 1;
    Pane fresh;
    fresh.id = new_pane;
    fresh.index = k;
    // With the target at position 2, before inserts at 2 and pushes the target to 3, otherwise the
    // new pane lands at 3. The insertion may move the vector's storage, so the reference target
    // must not be used from here on.
    w->panes.insert(w->panes.begin() + static_cast<std::ptrdiff_t>(before ? i : i + 1), fresh);
    // The existing tree is kept when its leaf can be split. With no tree, or when the leaf
    // refuses, the window falls back to a layout built from layout_name, which was set above for
    // this orientation.
    if (w->layout && w->layout->split_leaf(i, orientation, before))
        w->layout->apply_to_panes(w->panes);
    else
        w->rebuild_named_layout_tree(w->layout_name);
    w->renumber_panes_by_position(new_pane,
                                  previous == new_pane ? std::nullopt : previous);
    Pane& made = w->panes[*w->position_of_id(new_pane)];
    // The stamp is one above the highest in the window, which makes the new pane the preferred one
    // when select_adjacent_pane_in_window has several neighbours to choose from.
    made.activity_stamp = sat::add(w->max_stamp(), std::uint64_t{1});
    return made.index;
}

// Searches upward from next_pane_id for an id that no window of this session holds. With the
// counter at 5 and ids 5 and 6 in use, it returns 7 and stores 8. The counter saturates, so once
// u32_max has been handed out, the next call throws while that pane exists.
proto::PaneId Session::allocate_pane_id() {
    std::uint32_t candidate = next_pane_id;
    auto used = [&](std::uint32_t id) {
        for (const auto& [index, w] : windows)
            if (w.contains_pane_id(proto::PaneId{id})) return true;
        return false;
    };
    while (used(candidate)) {
        if (candidate == sat::u32_max) throw BrokenInvariant("pane id space exhausted");
        ++candidate;
    }
    next_pane_id = sat::add(candidate, 1u);
    return proto::PaneId{candidate};
}

proto::Result<std::uint32_t> Session::split_pane_in_window_with_direction_before(
    std::uint32_t window_index, std::uint32_t pane_index, Orientation orientation, bool before) {
    // Check first so that a refused split does not use up a pane id.
    if (auto found = checked_pane(window_index, pane_index); !found) return proto::fail(found.error());
    // The split can still be refused for lack of room after the id is allocated, so the counter is
    // put back in that case.
    const std::uint32_t saved = next_pane_id;
    auto made = split_pane_in_window_with_id_and_direction_before(
        window_index, pane_index, allocate_pane_id(), orientation, before);
    if (!made) next_pane_id = saved;
    return made;
}

// Killing one of several panes leaves the window in place. Killing the last one removes the whole
// window, and the outcome then lists the panes of the removed window and carries true.
proto::Result<PaneKillOutcome> Session::kill_pane_in_window(std::uint32_t window_index,
                                                            std::uint32_t pane_index) {
    auto found = checked_pane(window_index, pane_index);
    if (!found) return proto::fail(found.error());
    Window* w = found->first;
    if (w->panes.size() > 1) {
        auto removed = w->extract_pane(pane_index);
        if (!removed) throw BrokenInvariant("prevalidated pane removal must succeed");
        return PaneKillOutcome{{removed->id}, false};
    }
    auto gone = remove_window(window_index);
    if (!gone) return proto::fail(gone.error());
    PaneKillOutcome outcome{{}, true};
    for (const Pane& p : gone->panes) outcome.pane_ids.push_back(p.id);
    return outcome;
}

proto::Result<PaneKillOutcome> Session::kill_other_panes_in_window(std::uint32_t window_index,
                                                                   std::uint32_t pane_index) {
    auto found = checked_pane(window_index, pane_index);
    if (!found) return proto::fail(found.error());
    auto [w, i] = *found;
    const proto::PaneId keep = w->panes[i].id;
    PaneKillOutcome outcome;
    for (const Pane& p : w->panes)
        if (p.id != keep) outcome.pane_ids.push_back(p.id);
    // A lone pane is just selected: zoom and numbering stay as they are, and the outcome lists no
    // killed panes.
    if (outcome.pane_ids.empty()) {
        w->select_pane(pane_index);
        return outcome;
    }
    w->auto_unzoom();
    std::erase_if(w->panes, [&](const Pane& p) { return p.id != keep; });
    // The survivor gets a new number, so the caller's pane_index may no longer name it afterwards.
    w->renumber_single_pane_to_zero();
    return outcome;
}

proto::Result<void> Session::resize_pane_in_window(std::uint32_t window_index,
                                                   std::uint32_t pane_index,
                                                   const proto::ResizePaneAdjustment& adjustment) {
    using Adj = proto::ResizePaneAdjustment;
    // Zoom is handled first because the visitor below has no branch for it. toggle_zoom_in_window
    // makes its own checks of both indexes.
    if (std::holds_alternative<Adj::Zoom>(adjustment.value))
        return toggle_zoom_in_window(window_index, pane_index);
    auto found = checked_pane(window_index, pane_index);
    if (!found) return proto::fail(found.error());
    Window* w = found->first;
    std::visit(
        [&](const auto& a) {
            using T = std::decay_t<decltype(a)>;
            // An adjustment type without a branch in this chain compiles, does nothing and still
            // reports success, so a new alternative needs its own branch here.
            if constexpr (std::is_same_v<T, Adj::AbsoluteWidth>)
                w->resize_pane_width(pane_index, a.columns);
            else if constexpr (std::is_same_v<T, Adj::AbsoluteHeight>)
                w->resize_pane_height(pane_index, a.rows);
            else if constexpr (std::is_same_v<T, Adj::Up>)
                w->resize_pane_by(pane_index, PaneDirection::Up, a.cells);
            else if constexpr (std::is_same_v<T, Adj::Down>)
                w->resize_pane_by(pane_index, PaneDirection::Down, a.cells);
            else if constexpr (std::is_same_v<T, Adj::Left>)
                w->resize_pane_by(pane_index, PaneDirection::Left, a.cells);
            else if constexpr (std::is_same_v<T, Adj::Right>)
                w->resize_pane_by(pane_index, PaneDirection::Right, a.cells);
        },
        adjustment.value);
    return {};
}

proto::Result<bool> Session::drag_border_in_window(std::uint32_t window_index, const LayoutBorder& border,
                                                   std::uint16_t to) {
    auto w = checked_window(window_index);
    if (!w) return proto::fail(w.error());
    return (*w)->drag_border(border, to);
}

proto::Result<void> Session::select_pane_in_window(std::uint32_t window_index,
                                                   std::uint32_t pane_index) {
    auto w = checked_window(window_index);
    if (!w) return proto::fail(w.error());
    if (!(*w)->select_pane(pane_index))
        return proto::fail(invalid_pane_target(name, window_index, pane_index, kPaneIndexMissing));
    return {};
}

proto::Result<std::uint32_t> Session::select_adjacent_pane_in_window(std::uint32_t window_index,
                                                                     std::uint32_t pane_index,
                                                                     PaneDirection direction) {
    auto found = checked_pane(window_index, pane_index);
    if (!found) return proto::fail(found.error());
    auto [w, i] = *found;
    // A zoomed pane covers the whole window; its neighbours are those of
    // its place in the layout, where selecting one unzooms the window.
    std::vector<Pane> laid_out;
    // The unzoomed rectangles are worked out on copies of the pane list and the tree, so looking
    // for a neighbour does not itself unzoom the window.
    if (w->zoomed && w->layout) {
        laid_out = w->panes;
        LayoutTree tree = *w->layout;
        tree.resize(w->width, w->height);
        tree.apply_to_panes(laid_out);
    }
    const std::vector<Pane>& panes = laid_out.empty() ? w->panes : laid_out;
    const Pane current = panes[i];
    const Pane* best = nullptr;
    // The score only decides whether a pane counts as a neighbour, and the highest activity stamp
    // then wins. The comparison is strict, so with stamps 4, 9 and 9 the first 9 in list order is
    // kept.
    for (std::size_t p = 0; p < panes.size(); ++p) {
        if (p == i) continue;
        const Pane& candidate = panes[p];
        if (!adjacent_pane_score(current, candidate, direction, w->width, w->height)) continue;
        if (!best || candidate.activity_stamp > best->activity_stamp) best = &candidate;
    }
    // With no neighbour on that side the selection stays, and the result is the active pane, which
    // need not be pane_index.
    if (!best) return w->active_pane;
    // best may point into the window's own pane list, so the index is copied out before the
    // selection touches the window.
    const std::uint32_t chosen = best->index;
    w->select_pane(chosen);
    return chosen;
}

// A zoomed window is unzoomed whichever pane is named, without selecting that pane. A window with
// a single pane is left alone and the call succeeds.
proto::Result<void> Session::toggle_zoom_in_window(std::uint32_t window_index,
                                                   std::uint32_t pane_index) {
    auto found = checked_pane(window_index, pane_index);
    if (!found) return proto::fail(found.error());
    Window* w = found->first;
    if (w->zoomed) {
        w->auto_unzoom();
    } else if (w->panes.size() > 1) {
        // zoom_on_active takes no pane, so the requested one has to be made active first.
        w->select_pane(pane_index);
        w->zoom_on_active();
    }
    return {};
}

// Results are dropped on purpose of the loop: a window that refuses the size does not stop the
// others from being resized.
void Session::resize_terminal(std::uint16_t columns, std::uint16_t rows) {
    for (auto& [index, w] : windows) (void)resize_window(index, TerminalSize{columns, rows});
}

}  // namespace zenk::core
