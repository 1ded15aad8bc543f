// Session operations on window links: create, insert, link, replace, move,
// swap, remove, rename, resize, rotate, respawn, reindex and make room.
#include <algorithm>
#include <utility>

#include "zenk/core/layout/saturating.hpp"
#include "zenk/types/broken_invariant.hpp"
#include "zenk/types/terminal_size_limit.hpp"
#include "zenk/core/session/session.hpp"

namespace zenk::core {

namespace {

proto::ZenkError index_space_exhausted(const proto::SessionName& name) {
    return proto::ZenkError::server("window index space exhausted for session " + name.str());
}

}  // namespace

// Walks the ordered keys from index upward and moves candidate on while the keys are consecutive,
// so the cost is the length of that run, not the size of the map. With windows 0, 1, 2 and 5 and
// index 1, candidate goes 1, 2, 3 and stops at key 5, so 3 is returned. A free index is returned
// as it is.
proto::Result<std::uint32_t> Session::lowest_available_window_index_at_or_above(
    std::uint32_t index) const {
    std::uint32_t candidate = index;
    for (auto it = windows.lower_bound(index); it != windows.end(); ++it) {
        if (it->first > candidate) break;
        // Tested before the increment, because ++ on the largest index would wrap to 0 and report
        // a slot below the requested one.
        if (candidate == sat::u32_max) return proto::fail(index_space_exhausted(name));
        ++candidate;
    }
    return candidate;
}

// The free slot is found before take_window_id, so a failed search uses up no window id. The
// returned index can be higher than the requested one, and callers must use it rather than their
// own.
proto::Result<std::pair<std::uint32_t, proto::PaneId>>
Session::create_window_at_or_above_with_pane_id(TerminalSize size, std::uint32_t index,
                                                proto::PaneId pane) {
    auto at = lowest_available_window_index_at_or_above(index);
    if (!at) return proto::fail(at.error());
    const proto::WindowId id = take_window_id();
    windows.emplace(*at, Window::new_with_initial_pane(size.cols, size.rows, pane, id));
    winlink_alerts[*at] = 0;
    return std::pair{*at, pane};
}

proto::Result<void> Session::insert_window_with_initial_pane_with_id(std::uint32_t index,
                                                                     TerminalSize size,
                                                                     proto::PaneId pane) {
    if (windows.contains(index))
        return proto::fail(invalid_window_target_with_reason(name, index, kWindowIndexTaken));
    const proto::WindowId id = take_window_id();
    windows.emplace(index, Window::new_with_initial_pane(size.cols, size.rows, pane, id));
    winlink_alerts[index] = 0;
    return {};
}

// Takes ownership of w. The counters are raised before the move, since w no longer holds its
// contents afterwards, and after the occupancy check, so a refused insert leaves them alone.
proto::Result<void> Session::insert_existing_window(std::uint32_t index, Window w) {
    if (windows.contains(index))
        return proto::fail(invalid_window_target_with_reason(name, index, kWindowIndexTaken));
    raise_counters_for(w);
    windows.emplace(index, std::move(w));
    winlink_alerts[index] = 0;
    return {};
}

// Swaps the window held at an occupied index and hands the old one to the caller. The entry in
// winlink_alerts belongs to the index and is left as it was.
proto::Result<Window> Session::replace_window(std::uint32_t index, Window w) {
    auto it = windows.find(index);
    if (it == windows.end())
        return proto::fail(invalid_window_target_with_reason(name, index, kWindowIndexMissing));
    raise_counters_for(w);
    Window old = std::exchange(it->second, std::move(w));
    return old;
}

// The result holds a window when an occupied index was overwritten with kill set; a plain insert
// returns an empty optional. Without kill an occupied index is an error and nothing changes.
proto::Result<std::optional<Window>> Session::link_window(std::uint32_t index, Window w, bool kill,
                                                          bool select) {
    std::optional<Window> replaced;
    if (windows.contains(index)) {
        if (!kill)
            return proto::fail(invalid_window_target_with_reason(name, index, kWindowIndexTaken));
        auto old = replace_window(index, std::move(w));
        if (!old) return proto::fail(old.error());
        replaced = std::move(*old);
    } else if (auto ok = insert_existing_window(index, std::move(w)); !ok) {
        return proto::fail(ok.error());
    }
    if (select) {
        if (auto ok = select_window(index); !ok) return proto::fail(ok.error());
    }
    return replaced;
}

// Moves a link together with its alert flags and returns the window displaced at d, if there was
// one. All checks come before the first change, so an error leaves the session as it was. Moving a
// window onto itself succeeds and does nothing, even without kill.
proto::Result<std::optional<Window>> Session::move_window(std::uint32_t s, std::uint32_t d,
                                                          bool kill, bool select) {
    if (!windows.contains(s))
        return proto::fail(invalid_window_target_with_reason(name, s, kWindowIndexMissing));
    if (d == s) return std::optional<Window>{};
    if (windows.contains(d) && !kill)
        return proto::fail(invalid_window_target_with_reason(name, d, kWindowIndexTaken));
    // The old active and last indexes are kept here because the branches below decide by the state
    // before the move.
    const std::uint32_t a = active_window;
    const std::optional<std::uint32_t> l = last_window;

    auto node = windows.extract(s);
    const std::uint8_t alerts = winlink_alert_flags(s);
    winlink_alerts.erase(s);
    std::optional<Window> killed;
    if (kill) {
        winlink_alerts.erase(d);
        // With kill set and d empty, extract gives an empty node and killed stays empty.
        if (auto old = windows.extract(d)) killed = std::move(old.mapped());
    }
    node.key() = d;
    // Inserting a node whose key is taken would not place it, so d has to be vacant by now: either
    // it was free from the start or its window was extracted above.
    windows.insert(std::move(node));
    winlink_alerts[d] = alerts;

    auto is_window = [&](std::optional<std::uint32_t> i) { return i && windows.contains(*i); };
    if (s == a) {
        if (select) {
            // The active window moved and is followed to d. The last window survives if it still
            // exists and is neither s, which is now empty, nor d, which would make last and active
            // the same.
            active_window = d;
            if (!(l && *l != s && *l != d && is_window(l))) last_window.reset();
        } else {
            // The active window moved but is not followed, so another one takes over: the last
            // window, else the nearest below s, else the nearest above. With windows 1, 3 and 5,
            // no last window and active 3 moved to 9, lower_bound(3) finds 5 and the step back
            // gives 1. A lone window moved from 3 to 9 is found again by the upward search.
            if (l && *l != s && is_window(l)) {
                active_window = *l;
            } else {
                auto below = windows.lower_bound(s);
                if (below != windows.begin())
                    active_window = std::prev(below)->first;
                else if (auto above = windows.upper_bound(s); above != windows.end())
                    active_window = above->first;
                else
                    throw BrokenInvariant("a non-empty session must have a replacement window");
            }
            // The last window has either just become active or was unset, equal to s or missing,
            // so nothing is left to remember.
            last_window.reset();
        }
    } else if (select) {
        active_window = d;
        // Here the window that was active has been displaced from d, so it cannot become the last
        // window; the earlier last one is kept if it is still valid.
        if (d == a) {
            if (!(l && *l != s && *l != d && is_window(l))) last_window.reset();
        } else {
            last_window = a;
        }
    } else {
        // Focus does not change index here. The last window is forgotten if it was the moved one,
        // no longer exists or equals the active one.
        if (l == s || !is_window(l) || l == a) last_window.reset();
    }
    return killed;
}

// Exchanges the windows and their alert flags but not active_window or last_window, which hold
// indexes. If 1 is active and 1 and 4 are swapped, 1 stays active and now shows the window that
// was at 4.
proto::Result<void> Session::swap_windows(std::uint32_t a, std::uint32_t b) {
    if (!windows.contains(a))
        return proto::fail(invalid_window_target_with_reason(name, a, kWindowIndexMissing));
    if (!windows.contains(b))
        return proto::fail(invalid_window_target_with_reason(name, b, kWindowIndexMissing));
    // Placed after the lookups, so swapping a missing index with itself is still an error.
    if (a == b) return {};
    std::swap(windows.at(a), windows.at(b));
    const std::uint8_t alerts_a = winlink_alert_flags(a);
    winlink_alerts[a] = winlink_alert_flags(b);
    winlink_alerts[b] = alerts_a;
    return {};
}

// Picks the last window if it is usable, else the nearest lower index, else the nearest higher. It
// works while index is still in the map, since upper_bound skips index itself: among 2, 4 and 7,
// removing 4 gives 2 and removing 2 gives 4. The caller must make sure a second window exists, or
// this throws.
std::uint32_t Session::next_active_window_after_removal(std::uint32_t index) const {
    if (last_window && *last_window != index && windows.contains(*last_window)) return *last_window;
    auto below = windows.lower_bound(index);
    if (below != windows.begin()) return std::prev(below)->first;
    auto above = windows.upper_bound(index);
    if (above != windows.end()) return above->first;
    throw BrokenInvariant("a non-empty session must have a replacement window");
}

proto::Result<Window> Session::remove_window(std::uint32_t index) {
    if (!windows.contains(index))
        return proto::fail(invalid_window_target_with_reason(name, index, kWindowIndexMissing));
    if (windows.size() == 1)
        return proto::fail(
            proto::ZenkError::server("cannot kill the only window in session " + name.str()));
    const bool was_active = index == active_window;
    // Chosen before the extraction. The 0 for an inactive window is a filler that is not read
    // later.
    const std::uint32_t successor = was_active ? next_active_window_after_removal(index) : 0;
    auto node = windows.extract(index);
    winlink_alerts.erase(index);
    if (was_active) {
        if (!windows.contains(successor))
            throw BrokenInvariant("replacement window must exist after removal");
        select_index(successor);
    }
    // Done after the selection, so last_window cannot be left pointing at the removed index.
    if (last_window == index) last_window.reset();
    return std::move(node.mapped());
}

// An explicit name also turns automatic_name off; respawning the window turns it on again.
proto::Result<void> Session::rename_window(std::uint32_t index, std::string new_name) {
    auto w = checked_window(index);
    if (!w) return proto::fail(w.error());
    (*w)->name = std::move(new_name);
    (*w)->automatic_name = false;
    return {};
}

proto::Result<void> Session::resize_window(std::uint32_t index, TerminalSize size) {
    auto w = checked_window(index);
    if (!w) return proto::fail(w.error());
    size = clamp_terminal_size(size);
    Window& win = **w;
    win.width = size.cols;
    win.height = size.rows;
    if (win.zoomed) {
        // While zoomed, the active pane alone is resized to fill the window from its top left
        // corner, and the layout tree is not touched.
        if (Pane* p = win.pane_mut(win.active_pane)) {
            p->x = 0;
            p->y = 0;
            p->width = size.cols;
            p->height = size.rows;
        }
    } else if (win.layout) {
        // The tree has to be resized first, because apply_to_panes then copies its geometry into
        // the panes.
        win.layout->resize(size.cols, size.rows);
        win.layout->apply_to_panes(win.panes);
    }
    return {};
}

proto::Result<void> Session::rotate_window_with_zoom(std::uint32_t index, bool first_to_end,
                                                     bool keep_zoom) {
    auto w = checked_window(index);
    if (!w) return proto::fail(w.error());
    (*w)->rotate_panes_with_zoom(first_to_end, keep_zoom);
    return {};
}

// Throws away all panes and split state and leaves one pane of the window's present size. The
// window keeps its id, index, name and size, though automatic_name is set again. A new Window
// field that depends on panes or layout needs a reset here too.
proto::Result<proto::PaneId> Session::respawn_window_with_pane_id(std::uint32_t index,
                                                                  proto::PaneId pane) {
    auto w = checked_window(index);
    if (!w) return proto::fail(w.error());
    Window& win = **w;
    Pane only;
    only.width = win.width;
    only.height = win.height;
    only.id = pane;
    win.panes = {only};
    win.active_pane = 0;
    win.last_pane.reset();
    win.next_pane_index = 1;
    win.layout = LayoutTree::single(win.width, win.height);
    win.saved_layout.reset();
    win.selected_layout.reset();
    win.main_pane_width.reset();
    win.main_pane_height.reset();
    win.layout_name = proto::LayoutName::MainVertical;
    win.custom_layout = false;
    win.zoomed = false;
    win.restore_zoom = false;
    win.alerts_queued = false;
    win.alert_flags = 0;
    win.automatic_name = true;
    return pane;
}

// Renumbers the windows from 0 without gaps, keeping their order, and returns the map from old to
// new index so that callers can update their own references. Windows 2, 5 and 9 become 0, 1 and 2,
// and an active index of 5 becomes 1.
std::map<std::uint32_t, std::uint32_t> Session::reindex_windows() {
    // Indexes 0 to u32_max allow one window more than u32_max; the sum is done in 64 bits so that
    // it does not wrap.
    if (windows.size() > std::uint64_t{sat::u32_max} + 1)
        throw BrokenInvariant("window index space exhausted for session " + name.str());
    std::map<std::uint32_t, std::uint32_t> moves;
    std::map<std::uint32_t, Window> renumbered;
    std::map<std::uint32_t, std::uint8_t> alerts;
    std::uint32_t next = 0;
    for (auto& [old_index, w] : windows) {
        moves.emplace(old_index, next);
        if (auto it = winlink_alerts.find(old_index); it != winlink_alerts.end())
            alerts.emplace(next, it->second);
        renumbered.emplace(next, std::move(w));
        ++next;
    }
    auto active = moves.find(active_window);
    if (active == moves.end()) throw BrokenInvariant("active window must survive reindexing");
    active_window = active->second;
    if (last_window) {
        auto last = moves.find(*last_window);
        last_window = last == moves.end() ? std::nullopt : std::optional(last->second);
    }
    windows = std::move(renumbered);
    winlink_alerts = std::move(alerts);
    return moves;
}

// Frees index by moving the unbroken run of windows that starts there up by one. With windows 1,
// 2, 3 and 6 and index 1, the gap is 4, so 3 goes to 4, 2 to 3 and 1 to 2, while 6 stays. If index
// is already free the loop does not run.
proto::Result<void> Session::make_room_for_window(std::uint32_t index) {
    auto gap = lowest_available_window_index_at_or_above(index);
    if (!gap) return proto::fail(gap.error());
    // Going from the gap downward means each target has just been vacated, so the moves need no
    // kill.
    for (std::uint32_t k = *gap; k > index; --k) {
        auto moved = move_window(k - 1, k, false, false);
        if (!moved) return proto::fail(moved.error());
    }
    return {};
}

// Raises every index at or above from by one and keeps the gaps: 1, 3 and 4 shifted from 3 become
// 1, 4 and 5. The check on the highest key comes first, since that window would have no index to
// move to.
proto::Result<void> Session::shift_windows_up_from(std::uint32_t from) {
    if (!windows.empty() && windows.rbegin()->first == sat::u32_max)
        return proto::fail(proto::ZenkError::server("window index space exhausted"));
    std::vector<std::uint32_t> moving;
    // The keys are collected beforehand because the loop below changes the map it would otherwise
    // be walking.
    for (auto it = windows.lower_bound(from); it != windows.end(); ++it) moving.push_back(it->first);
    // Highest first, so that the next key is vacant when a node is inserted; in ascending order 3
    // would collide with 4.
    for (auto it = moving.rbegin(); it != moving.rend(); ++it) {
        auto node = windows.extract(*it);
        node.key() = *it + 1;
        windows.insert(std::move(node));
        if (auto alert = winlink_alerts.extract(*it)) {
            alert.key() = *it + 1;
            winlink_alerts.insert(std::move(alert));
        }
    }
    // These hold indexes, so they are raised along with the windows they refer to.
    if (active_window >= from) active_window = sat::add(active_window, 1u);
    if (last_window && *last_window >= from) last_window = sat::add(*last_window, 1u);
    return {};
}

}  // namespace zenk::core
