// Window panes: selection, insertion, removal, moves, rotation and
// renumbering.
#include "zenk/core/window/window.hpp"

#include <algorithm>
#include <utility>

#include "zenk/core/layout/saturating.hpp"
#include "zenk/types/broken_invariant.hpp"

namespace zenk::core {

namespace {

// The next index does not go down on insertion: with current 3, inserting index 7 gives 8 and
// inserting index 1 leaves 3. Saturating addition keeps the highest index from wrapping to 0.
std::uint32_t next_index_after(std::uint32_t current, std::uint32_t index) {
    return std::max(current, sat::add(index, 1u));
}

}  // namespace

proto::ZenkError pane_id_exists_error(proto::PaneId id, proto::WindowId window) {
    return proto::ZenkError::server("pane id " + std::to_string(id.value) +
                                    " already exists in window " + proto::to_string(window));
}

proto::ZenkError pane_index_exists_error(std::uint32_t index, proto::WindowId window) {
    return proto::ZenkError::server("pane index " + std::to_string(index) +
                                    " already exists in window " + proto::to_string(window));
}

// Leaves of the layout tree match entries of panes by position, so one pane goes with a one-leaf
// tree. The methods below must keep the two in step whenever they add, remove or move a pane.
Window Window::new_with_initial_pane(std::uint16_t width, std::uint16_t height,
                                     proto::PaneId pane, proto::WindowId id) {
    Window w;
    Pane first;
    first.width = width;
    first.height = height;
    first.id = pane;
    w.panes.push_back(first);
    w.layout = LayoutTree::single(width, height);
    w.id = id;
    w.next_pane_index = 1;
    w.width = width;
    w.height = height;
    return w;
}

// Returns nullptr when no pane has the active index, as in a window whose last pane was extracted.
const Pane* Window::active() const { return pane(active_pane); }

// Searches by the pane's index field, not by its place in the vector. The pointer dangles once
// panes are inserted or erased.
const Pane* Window::pane(std::uint32_t index) const {
    auto it = std::find_if(panes.begin(), panes.end(), [&](const Pane& p) { return p.index == index; });
    return it == panes.end() ? nullptr : &*it;
}

// The cast is sound because this overload is called on a non-const window, whose panes are not
// const either.
Pane* Window::pane_mut(std::uint32_t index) { return const_cast<Pane*>(std::as_const(*this).pane(index)); }

// Index and position agree after a renumbering, but an inserted pane keeps the index it came with,
// so they can differ until the next one.
std::optional<std::size_t> Window::position_of(std::uint32_t index) const {
    for (std::size_t i = 0; i < panes.size(); ++i)
        if (panes[i].index == index) return i;
    return std::nullopt;
}

std::optional<std::size_t> Window::position_of_id(proto::PaneId pane_id) const {
    for (std::size_t i = 0; i < panes.size(); ++i)
        if (panes[i].id == pane_id) return i;
    return std::nullopt;
}

// Gives 0 for an empty window. Callers add one to make a pane the most recently active.
std::uint64_t Window::max_stamp() const {
    std::uint64_t most = 0;
    for (const Pane& p : panes) most = std::max(most, p.activity_stamp);
    return most;
}

// A window without a layout tree gives an empty string.
std::string Window::layout_dump() const { return layout ? layout->dump(panes) : std::string(); }

void Window::set_automatic_name(std::string text) {
    name = std::move(text);
    automatic_name = true;
}

void Window::apply_layout() {
    if (layout) layout->apply_to_panes(panes);
}

void Window::fit_layout() {
    // A tree larger than its window (one cell per pane did not fit) shrinks
    // back as far as it can once a pane is gone; one that fits is unchanged.
    if (layout && !zoomed) layout->resize(width, height);
}

// Zooming overwrites the active pane's rectangle while the tree keeps the real arrangement. The
// tree is first resized to the current window size, because fit_layout leaves it alone during
// zoom, and then written back to the panes. Extraction, insertion, moves and rotation all call
// this before they touch the list or the tree.
void Window::auto_unzoom() {
    if (!zoomed) return;
    zoomed = false;
    if (layout) {
        layout->resize(width, height);
        layout->apply_to_panes(panes);
    }
}

// Changes only the active pane's rectangle and leaves the tree as it is, since auto_unzoom
// restores from it. With a single pane there is nothing to zoom.
void Window::zoom_on_active() {
    if (panes.size() <= 1) return;
    Pane* p = pane_mut(active_pane);
    if (!p) return;
    zoomed = true;
    p->x = 0;
    p->y = 0;
    p->width = width;
    p->height = height;
}

bool Window::select_pane(std::uint32_t index) {
    Pane* p = pane_mut(index);
    if (!p) return false;
    // Selecting the active pane again succeeds without touching the zoom, the last pane or the
    // stamp.
    if (index == active_pane) return true;
    auto_unzoom();
    last_pane = active_pane;
    active_pane = index;
    // One more than the highest stamp in the window, so the pane selected last ranks as the most
    // recent.
    pane_mut(index)->activity_stamp = sat::add(max_stamp(), std::uint64_t{1});
    return true;
}

// Removes the pane, returns a copy of it and renumbers the rest from 0. The active and last panes
// are noted by id beforehand, because the erase shifts positions and the renumbering rewrites
// indices.
std::optional<Pane> Window::extract_pane(std::uint32_t index) {
    const auto found = position_of(index);
    if (!found) return std::nullopt;
    auto_unzoom();
    const std::size_t i = *found;
    const bool was_active = index == active_pane;

    std::optional<proto::PaneId> next_active;
    // The successor is the last pane if it still exists, else the pane before the removed one, or
    // the second pane when the first goes. With no last pane, removing position 2 of four
    // activates position 1, and removing position 0 activates the pane that was at 1.
    if (was_active && panes.size() >= 2) {
        if (last_pane && *last_pane != index && pane(*last_pane))
            next_active = pane(*last_pane)->id;
        else
            next_active = panes[i == 0 ? 1 : i - 1].id;
    } else if (const Pane* a = active()) {
        next_active = a->id;
    }
    std::optional<proto::PaneId> noted_last;
    if (last_pane && pane(*last_pane)) noted_last = pane(*last_pane)->id;

    // Copied after auto_unzoom, so with a layout tree the returned pane carries its normal
    // rectangle and not the zoomed one.
    const Pane removed = panes[i];
    panes.erase(panes.begin() + static_cast<std::ptrdiff_t>(i));

    if (panes.empty()) {
        layout.reset();
        custom_layout = false;
    } else if (!layout || !layout->remove_leaf(i)) {
        // Reached when there is no tree or it refuses to drop the leaf. The tree is then rebuilt
        // from layout_name, since the old one no longer matches the panes.
        rebuild_named_layout_tree(layout_name);
    } else {
        fit_layout();
        layout->apply_to_panes(panes);
    }

    if (panes.empty()) {
        // An empty window keeps the removed index as its active one, although active() finds no
        // pane for it.
        active_pane = index;
        last_pane.reset();
    } else if (panes.size() == 1) {
        renumber_single_pane_to_zero();
    } else {
        for (std::size_t p = 0; p < panes.size(); ++p) panes[p].index = static_cast<std::uint32_t>(p);
        next_pane_index = static_cast<std::uint32_t>(panes.size());
        // The id was taken from a pane other than the removed one, so a miss means the active
        // index was already wrong before the call.
        if (!next_active || !position_of_id(*next_active))
            throw BrokenInvariant("active pane id must survive pane renumbering");
        active_pane = static_cast<std::uint32_t>(*position_of_id(*next_active));
        last_pane.reset();
        // The last pane is carried over only when an inactive pane was removed. If the active one
        // went, the last pane may just have become active, so none is kept.
        if (noted_last && *noted_last != removed.id && !was_active) {
            if (auto pos = position_of_id(*noted_last); pos && *pos != active_pane)
                last_pane = static_cast<std::uint32_t>(*pos);
        }
    }
    return removed;
}

// Both ids and indices must be unique within the window. Inserting methods call this before
// changing anything, so a clash leaves the window as it was.
proto::Result<void> Window::check_new_pane(const Pane& fresh) const {
    for (const Pane& p : panes) {
        if (p.id == fresh.id) return proto::fail(pane_id_exists_error(fresh.id, id));
        if (p.index == fresh.index) return proto::fail(pane_index_exists_error(fresh.index, id));
    }
    return {};
}

// The new pane spans a whole side of the window, because the root of the tree is split and not a
// leaf. The pane goes to the front or back of the list to match its new leaf. The active pane
// stays the same: active_pane holds an index, and existing indices are not renumbered.
proto::Result<void> Window::insert_pane_full_size(Pane fresh, Orientation orientation,
                                                  bool before) {
    if (auto ok = check_new_pane(fresh); !ok) return ok;
    auto_unzoom();
    layout_name = layout_name_for(orientation);
    next_pane_index = next_index_after(next_pane_index, fresh.index);
    if (before)
        panes.insert(panes.begin(), fresh);
    else
        panes.push_back(fresh);
    if (layout && layout->split_root(orientation, before))
        layout->apply_to_panes(panes);
    else
        rebuild_named_layout_tree(layout_name);
    return {};
}

proto::Result<void> Window::insert_pane_at_position(std::size_t position, Pane fresh,
                                                    Orientation orientation, bool before) {
    // A position equal to the pane count is allowed and appends.
    if (position > panes.size())
        return proto::fail(proto::ZenkError::server(
            "cannot insert pane at position " + std::to_string(position) + " in a " +
            std::to_string(panes.size()) + "-pane window"));
    if (auto ok = check_new_pane(fresh); !ok) return ok;
    auto_unzoom();
    layout_name = layout_name_for(orientation);
    next_pane_index = next_index_after(next_pane_index, fresh.index);
    const bool was_empty = panes.empty();
    panes.insert(panes.begin() + static_cast<std::ptrdiff_t>(position), fresh);
    // There is no leaf to split in an empty window, so it starts a new one-leaf tree and the pane
    // becomes active.
    if (was_empty) {
        active_pane = fresh.index;
        last_pane.reset();
        layout = LayoutTree::single(width, height);
        layout->apply_to_panes(panes);
        return {};
    }
    // The new pane shares the rectangle of the pane it is placed next to:
    // the one it now precedes when asked to go before it, else the one it
    // follows (the first pane when it goes first).
    const bool takes_next = position == 0 || (before && position + 1 < panes.size());
    // Leaves are still counted as before the insertion, so position names the pane that now sits
    // one further on. With three old panes and position 1, before splits leaf 1 and puts the new
    // pane ahead of it, while after splits leaf 0 and puts it behind. At position 3 there is no
    // next pane, so leaf 2 is split either way.
    const std::size_t leaf = takes_next ? position : position - 1;
    if (layout && layout->split_leaf(leaf, orientation, takes_next))
        layout->apply_to_panes(panes);
    else
        rebuild_named_layout_tree(layout_name);
    return {};
}

// Moves the pane at position s so that it shares the space of the pane at t. The destination d
// counts positions after the pane has been taken out. The tree is changed through t and the list
// through d, so the caller must choose d to agree with t and before, or panes and leaves fall out
// of step.
proto::Result<proto::PaneId> Window::move_pane_by_splitting_target(std::size_t s, std::size_t t,
                                                                   std::size_t d,
                                                                   Orientation orientation,
                                                                   bool before) {
    const std::size_t n = panes.size();
    if (s >= n)
        return proto::fail(proto::ZenkError::server("cannot move missing pane at position " +
                                                    std::to_string(s)));
    if (t >= n)
        return proto::fail(proto::ZenkError::server(
            "cannot split missing target pane at position " + std::to_string(t)));
    // The count is at least 1 here, since s was found to be below it, so the subtraction cannot
    // wrap.
    if (d > n - 1)
        return proto::fail(proto::ZenkError::server(
            "cannot insert moved pane at position " + std::to_string(d) + " in a " +
            std::to_string(n - 1) + "-pane window"));
    if (!layout) return proto::fail(proto::ZenkError::server("cannot move pane without a layout tree"));

    // Work on a copy so that a refused split leaves the window as it was
    // (zoom and the fallback layout name included).
    Window next = *this;
    next.auto_unzoom();
    next.layout_name = layout_name_for(orientation);
    // The split adds a leaf at t when going before, or at t + 1 otherwise, and pushes up the
    // leaves from there on. With t = 1, a source at 2 moves to 3 either way and one at 0 stays. A
    // source at 1 moves to 2 only when going before.
    const std::size_t h = s >= t + (before ? 0 : 1) ? s + 1 : s;
    // Splitting comes before removing so that t still names the leaf the caller meant; removing an
    // earlier leaf first would shift it.
    if (!next.layout->split_leaf(t, orientation, before))
        return proto::fail(proto::ZenkError::server("cannot split target pane at position " +
                                                    std::to_string(t)));
    if (!next.layout->remove_leaf(h))
        return proto::fail(proto::ZenkError::server(
            "cannot remove source pane leaf at position " + std::to_string(h)));
    const Pane moved = next.panes[s];
    next.panes.erase(next.panes.begin() + static_cast<std::ptrdiff_t>(s));
    next.panes.insert(next.panes.begin() + static_cast<std::ptrdiff_t>(d), moved);
    // This takes effect because the copy was unzoomed above; fit_layout does nothing during zoom.
    next.fit_layout();
    next.layout->apply_to_panes(next.panes);
    *this = std::move(next);
    return moved.id;
}

// Puts another pane in the same place in the list and the tree. The outgoing pane is left out of
// the clash check, so the new one may reuse its id or index.
proto::Result<void> Window::replace_pane(std::uint32_t index, Pane fresh) {
    const auto at = position_of(index);
    if (!at)
        return proto::fail(proto::ZenkError::server("cannot replace missing pane index " +
                                                    std::to_string(index) + " in window " +
                                                    proto::to_string(id)));
    for (std::size_t i = 0; i < panes.size(); ++i) {
        if (i == *at) continue;
        if (panes[i].id == fresh.id) return proto::fail(pane_id_exists_error(fresh.id, id));
        if (panes[i].index == fresh.index) return proto::fail(pane_index_exists_error(fresh.index, id));
    }
    next_pane_index = next_index_after(next_pane_index, fresh.index);
    panes[*at] = fresh;
    // The new pane gets the rectangle of its leaf here, whatever size it arrived with.
    apply_layout();
    return {};
}

// The panes move but the active position stays, so another pane becomes active. With A, B, C and B
// active at position 1, moving the first to the end gives B, C, A: C is now active and B, at 0,
// becomes the last pane.
void Window::rotate_panes_with_zoom(bool first_to_end, bool keep_zoom) {
    if (panes.size() < 2) return;
    if (zoomed) {
        auto_unzoom();
        // The wish to zoom again is held here until the end, because the rotation works on the
        // unzoomed layout.
        restore_zoom = keep_zoom;
    } else {
        restore_zoom = false;
    }
    const auto at = position_of(active_pane);
    if (!at) throw BrokenInvariant("active pane must exist before pane rotation");
    // Kept as a position because the indices are rewritten below; afterwards it serves as the new
    // active index too.
    const std::size_t i = *at;
    const proto::PaneId previous = panes[i].id;
    if (first_to_end)
        std::rotate(panes.begin(), panes.begin() + 1, panes.end());
    else
        std::rotate(panes.rbegin(), panes.rbegin() + 1, panes.rend());
    // Indices follow the new order, so the active position can be stored directly as an index.
    for (std::size_t p = 0; p < panes.size(); ++p) panes[p].index = static_cast<std::uint32_t>(p);
    apply_layout();
    active_pane = static_cast<std::uint32_t>(i);
    const std::size_t previous_at = *position_of_id(previous);
    if (previous_at != i)
        last_pane = static_cast<std::uint32_t>(previous_at);
    else
        last_pane.reset();
    const std::uint64_t stamp = sat::add(max_stamp(), std::uint64_t{1});
    panes[i].activity_stamp = stamp;
    // Zooming comes last: apply_layout would overwrite the zoomed rectangle, and zoom_on_active
    // needs the new active pane to be set.
    if (restore_zoom) {
        restore_zoom = false;
        zoom_on_active();
    }
}

// Takes ids because the indices are about to be rewritten. The active id must be in the list or
// BrokenInvariant is thrown, while a last pane that is missing or equal to the active one is just
// cleared.
void Window::renumber_panes_by_position(proto::PaneId active_id,
                                        std::optional<proto::PaneId> last_id) {
    for (std::size_t p = 0; p < panes.size(); ++p) panes[p].index = static_cast<std::uint32_t>(p);
    // Indices now run from 0 without gaps, so the next free one is the count, which may be lower
    // than before.
    next_pane_index = static_cast<std::uint32_t>(panes.size());
    const auto active_at = position_of_id(active_id);
    if (!active_at) throw BrokenInvariant("active pane id must survive pane renumbering");
    active_pane = static_cast<std::uint32_t>(*active_at);
    last_pane.reset();
    if (last_id) {
        if (auto at = position_of_id(*last_id); at && *at != *active_at)
            last_pane = static_cast<std::uint32_t>(*at);
    }
}

// Puts a window that is down to one pane back to a plain state: full size, index 0, a one-leaf
// tree, no zoom, and no selected, custom or saved layout. The window's id, name and size are kept.
// With any other number of panes it does nothing.
void Window::renumber_single_pane_to_zero() {
    if (panes.size() != 1) return;
    Pane& only = panes.front();
    only.x = 0;
    only.y = 0;
    only.width = width;
    only.height = height;
    only.activity_stamp = 0;
    only.index = 0;
    next_pane_index = 1;
    active_pane = 0;
    last_pane.reset();
    layout_name = proto::LayoutName::MainVertical;
    selected_layout.reset();
    layout = LayoutTree::single(width, height);
    custom_layout = false;
    saved_layout.reset();
    zoomed = false;
    restore_zoom = false;
    main_pane_width.reset();
    main_pane_height.reset();
    layout->resize(width, height);
    layout->apply_to_panes(panes);
}

}  // namespace zenk::core
