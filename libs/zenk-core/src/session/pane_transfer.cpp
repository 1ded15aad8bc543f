// Moving panes between windows of one session: break-pane, join-pane,
// swap-pane and last-pane.
//
// Each operation works on a copy of the session and commits it only when
// every step succeeded, so an error leaves the session exactly as it was.
#include <algorithm>

#include "session/pane_transfer_steps.hpp"
#include "zenk/core/layout/saturating.hpp"
#include "zenk/types/broken_invariant.hpp"

namespace zenk::core {

// The result has three outcomes: an error, an empty value when no size was asked for, and a cell
// count of at least 1. The count is not capped at the base here; the join steps narrow it to 16
// bits with saturation.
proto::Result<std::optional<std::uint32_t>> join_requested_size(
    const Window& window, std::uint32_t target_pane, Axis axis, bool full_size,
    const std::optional<PaneSplitSize>& size) {
    if (!size) return std::optional<std::uint32_t>{};
    // The base is 64 bits wide, so the product with the percentage is computed in 64 bits.
    // Division rounds down: 30 percent of 81 gives 24, and 1 percent of 50 gives 0, which the
    // final step raises to 1.
    std::uint64_t base = 0;
    if (full_size) {
        // A full-size join is measured against the whole window, any other against the target pane
        // alone.
        base = axis == Axis::Width ? window.width : window.height;
    } else {
        const Pane* target = window.pane(target_pane);
        if (!target)
            return proto::fail(proto::ZenkError::server("cannot size missing target pane index " +
                                                        std::to_string(target_pane)));
        base = axis == Axis::Width ? target->width : target->height;
    }
    std::uint64_t cells = 0;
    if (const auto* c = std::get_if<PaneSplitCells>(&*size))
        cells = c->cells;
    else
        cells = std::get<PaneSplitPercentage>(*size).percent * base / 100;
    return std::optional<std::uint32_t>(static_cast<std::uint32_t>(std::max<std::uint64_t>(cells, 1)));
}

namespace transfer {

// Gives an index that clashes with no pane: 0, 1 and 4 lead to 5. An empty window yields 1, not 0.
std::uint32_t index_above_all(const Window& w) {
    if (w.panes.empty()) return 1;
    std::uint32_t most = 0;
    for (const Pane& p : w.panes) most = std::max(most, p.index);
    return sat::add(most, 1u);
}

// Finds the index for the new window, and may shift windows of d to make room, even if a later
// step then fails. It must therefore be given a working copy. source_window is both input and
// output: it is rewritten when the shift moves the source window.
proto::Result<std::uint32_t> choose_break_index(Session& d, const BreakPaneOptions& options,
                                                std::optional<std::uint32_t>* source_window,
                                                bool source_single_pane) {
    if (options.after || options.before) {
        // Without an explicit index the position is relative to the active window. Only an
        // explicit index is checked for existence.
        std::uint32_t r = options.index.value_or(d.active_window);
        if (options.index && !d.windows.contains(r))
            return proto::fail(invalid_window_target_with_reason(d.name, r, kWindowIndexMissing));
        // before wins if both flags are set. After means the slot following r: breaking out after
        // window 1 makes r 2, and a source window at 3 is then tracked to 4.
        if (!options.before) {
            if (r == sat::u32_max)
                return proto::fail(proto::ZenkError::server("window index space exhausted"));
            ++r;
        }
        if (auto ok = d.shift_windows_up_from(r); !ok) return proto::fail(ok.error());
        if (source_window && *source_window && **source_window >= r) {
            if (**source_window == sat::u32_max)
                return proto::fail(proto::ZenkError::server("window index space exhausted"));
            *source_window = **source_window + 1;
        }
        return r;
    }
    if (options.index) {
        const std::uint32_t r = *options.index;
        // A window with a single pane may be given its own index, since that pane is all the
        // window holds and nothing else is displaced. Any other occupied index is refused.
        const bool own = source_window && *source_window && **source_window == r && source_single_pane;
        if (d.windows.contains(r) && !own)
            return proto::fail(invalid_window_target_with_reason(d.name, r, kWindowIndexTaken));
        return r;
    }
    return d.lowest_available_window_index_at_or_above(0);
}

// The new window starts with the size of the source window and takes over the pane by its id. The
// window id comes from counter_owner, so when that is a working copy, an abandoned operation does
// not use one up.
Window window_for_broken_out_pane(Session& counter_owner, const Window& from, const Pane& pane,
                                  const BreakPaneOptions& options) {
    Window fresh = Window::new_with_initial_pane(from.width, from.height, pane.id,
                                                 counter_owner.take_window_id());
    // A name given by the caller also switches automatic naming off, so that it is not treated as
    // an automatic one.
    if (options.name) {
        fresh.name = options.name;
        fresh.automatic_name = false;
    }
    return fresh;
}

// Removes a window that has lost its last pane and repairs the session fields that could still
// refer to it. The successor is asked for while the window is still in the map, as the choice is
// made relative to its index.
void drop_emptied_window(Session& s, std::uint32_t index) {
    const bool was_active = s.active_window == index;
    const std::uint32_t successor = was_active ? s.next_active_window_after_removal(index) : 0;
    s.windows.erase(index);
    s.winlink_alerts.erase(index);
    if (was_active) s.active_window = successor;
    // This runs after active_window is updated, because the successor may be the very window
    // last_window names. If active window 2 is dropped and 1 takes over, a last_window of 1 is
    // cleared too.
    if (s.last_window == index || s.last_window == s.active_window) s.last_window.reset();
}

}  // namespace transfer

// Returns the index of the window that now holds the pane. A lone pane takes its whole window
// along, while one of several is extracted into a fresh window.
proto::Result<std::uint32_t> Session::break_pane(std::uint32_t window_index,
                                                 std::uint32_t pane_index,
                                                 const BreakPaneOptions& options) {
    if (auto found = checked_pane(window_index, pane_index); !found) return proto::fail(found.error());
    Session next = *this;
    // choose_break_index may shift the source window, so from that call on the window has to be
    // reached through source and not through window_index.
    std::optional<std::uint32_t> source = window_index;
    const bool single = next.windows.at(window_index).panes.size() == 1;
    auto r = transfer::choose_break_index(next, options, &source, single);
    if (!r) return proto::fail(r.error());

    // There is nothing to split off here, so the existing window is moved and no new window id is
    // taken. Renaming waits until after the move, when the window is found at *r.
    if (single) {
        next.windows.at(*source).renumber_single_pane_to_zero();
        if (auto moved = next.move_window(*source, *r, false, !options.detached); !moved)
            return proto::fail(moved.error());
        if (options.name) {
            if (auto ok = next.rename_window(*r, *options.name); !ok) return proto::fail(ok.error());
        }
    } else {
        Window& from = next.windows.at(*source);
        // Zoom is left before the pane is taken out, so that the extraction works on the normal
        // layout.
        from.auto_unzoom();
        auto pane = from.extract_pane(pane_index);
        if (!pane) throw BrokenInvariant("validated source pane must extract");
        Window fresh = transfer::window_for_broken_out_pane(next, from, *pane, options);
        if (auto ok = next.insert_existing_window(*r, std::move(fresh)); !ok)
            return proto::fail(ok.error());
        // A detached break leaves the selection alone. Otherwise the new window is selected, which
        // requires it to be in the session already.
        if (!options.detached) {
            if (auto ok = next.select_window(*r); !ok) return proto::fail(ok.error());
        }
    }
    *this = std::move(next);
    return *r;
}

namespace {

// Join within one window: the pane moves next to the target in the list.
proto::Result<void> join_within_window(Window& w, std::uint32_t s, std::uint32_t t,
                                       const JoinPaneOptions& options,
                                       std::optional<std::uint32_t> size) {
    // Places and ids are recorded before anything moves. Indexes and positions change in the steps
    // below, while ids do not, so the later lookups go by id.
    const std::size_t spos = *w.position_of(s);
    const std::size_t tpos = *w.position_of(t);
    const proto::PaneId moved = w.panes[spos].id;
    const proto::PaneId target_id = w.panes[tpos].id;
    const std::optional<proto::PaneId> active = w.active() ? std::optional(w.active()->id) : std::nullopt;
    std::optional<proto::PaneId> last;
    if (w.last_pane && w.pane(*w.last_pane)) last = w.pane(*w.last_pane)->id;
    // The pane active after a detached move of the active pane.
    const proto::PaneId detached_active =
        last && *last != moved ? *last : w.panes[spos == 0 ? 1 : spos - 1].id;

    if (options.full_size) {
        w.auto_unzoom();
        auto pane = w.extract_pane(s);
        if (!pane) throw BrokenInvariant("validated source pane must extract");
        // The index is computed after the extraction, from the panes that remain, so the returning
        // pane cannot clash with one of them.
        pane->index = transfer::index_above_all(w);
        if (auto ok = w.insert_pane_full_size(*pane, options.orientation, options.before); !ok)
            return ok;
    } else {
        // dest counts places with the moved pane already taken out of the list. Moving from 0 to
        // after 2 gives 2 - 1 + 1 = 2, and from 3 to before 1 gives 1. The subtraction cannot
        // wrap, as spos < tpos means tpos is at least 1.
        const std::size_t dest = tpos - (spos < tpos ? 1 : 0) + (options.before ? 0 : 1);
        auto ok = w.move_pane_by_splitting_target(spos, tpos, dest, options.orientation, options.before);
        if (!ok) return proto::fail(ok.error());
    }
    if (!w.contains_pane_id(moved)) throw BrokenInvariant("moved pane must survive in-window join");
    // The first argument of the renumbering is the pane to be active and the second the last pane.
    // Here the moved pane becomes active and the former active one becomes last, unless they are
    // the same pane.
    if (!options.detached) {
        w.renumber_panes_by_position(moved, active != moved ? active : std::nullopt);
    } else if (active == moved) {
        // The active pane was moved but must not stay active, so detached_active takes its place:
        // the last pane, or else a list neighbour of the old place. That neighbour exists because
        // join_pane refuses equal source and target, which guarantees two panes.
        w.renumber_panes_by_position(detached_active, target_id != detached_active
                                                          ? std::optional(target_id)
                                                          : std::nullopt);
    } else {
        if (!active) throw BrokenInvariant("detached pane move should leave an active pane");
        // The active pane stays active. A last pane that was the one moved is forgotten.
        w.renumber_panes_by_position(*active, last != moved ? last : std::nullopt);
    }
    // Resizing waits for the renumbering, because it addresses the pane by its final index, found
    // again through the id.
    if (size)
        w.resize_pane_to(w.panes[*w.position_of_id(moved)].index, axis_of(options.orientation),
                         sat::to_u16(*size));
    return {};
}

// Join between two windows of one session: the pane takes an index above
// the target window's and the emptied source window goes away.
proto::Result<void> join_between_windows(Session& next, std::uint32_t sw, std::uint32_t s,
                                         std::uint32_t tw, std::uint32_t t,
                                         const JoinPaneOptions& options,
                                         std::optional<std::uint32_t> size) {
    Window& target = next.windows.at(tw);
    Window& source = next.windows.at(sw);
    const std::uint32_t new_index = transfer::index_above_all(target);
    const proto::PaneId moved = source.pane(s)->id;
    // Pane ids must be unique within a window, so a target that already holds this id is refused
    // before either window is changed.
    if (target.contains_pane_id(moved)) return proto::fail(pane_id_exists_error(moved, target.id));
    const std::optional<proto::PaneId> active =
        target.active() ? std::optional(target.active()->id) : std::nullopt;
    std::optional<proto::PaneId> last;
    if (target.last_pane && target.pane(*target.last_pane)) last = target.pane(*target.last_pane)->id;
    const std::size_t tpos = *target.position_of(t);

    // Both windows leave zoom before the pane is extracted, since both layouts are about to
    // change.
    target.auto_unzoom();
    source.auto_unzoom();
    auto pane = source.extract_pane(s);
    if (!pane) throw BrokenInvariant("validated source pane must extract");
    pane->index = new_index;
    // Unlike the join within one window, the position needs no correction for the removed pane,
    // which came from another list: it is tpos or tpos + 1.
    auto inserted = options.full_size
                        ? target.insert_pane_full_size(*pane, options.orientation, options.before)
                        : target.insert_pane_at_position(tpos + (options.before ? 0 : 1), *pane,
                                                         options.orientation, options.before);
    // At this point the source has already lost its pane. The half-done state is confined to next,
    // which join_pane discards on error.
    if (!inserted) return inserted;
    if (!target.contains_pane_id(moved)) throw BrokenInvariant("moved pane must survive cross-window join");
    if (!options.detached) {
        target.renumber_panes_by_position(moved, active != moved ? active : std::nullopt);
    } else {
        if (!active) throw BrokenInvariant("validated target window must have an active pane");
        // last needs no check against moved here, since the moved pane was not in the target
        // window before.
        target.renumber_panes_by_position(*active, last);
    }
    if (size)
        target.resize_pane_to(target.panes[*target.position_of_id(moved)].index,
                              axis_of(options.orientation), sat::to_u16(*size));
    // Dropping the window ends the life of the object behind source, so the reference must not be
    // used after this line.
    if (source.panes.empty()) transfer::drop_emptied_window(next, sw);
    // Selection comes after the drop, which may have made some other window active, so the target
    // window has the final say.
    if (!options.detached) return next.select_window(tw);
    return {};
}

}  // namespace

// Both panes are checked and the size is computed on the untouched session. A percentage thus
// refers to the target as it was before any unzoom or move: 50 percent of a target 80 wide is 40.
proto::Result<void> Session::join_pane(std::uint32_t sw, std::uint32_t s, std::uint32_t tw,
                                       std::uint32_t t, const JoinPaneOptions& options) {
    if (sw == tw && s == t)
        return proto::fail(proto::ZenkError::server("source and target panes must be different"));
    if (auto ok = checked_pane(sw, s); !ok) return proto::fail(ok.error());
    if (auto ok = checked_pane(tw, t); !ok) return proto::fail(ok.error());
    auto size = join_requested_size(windows.at(tw), t, axis_of(options.orientation),
                                    options.full_size, options.size);
    if (!size) return proto::fail(size.error());

    Session next = *this;
    auto joined = sw == tw ? join_within_window(next.windows.at(sw), s, t, options, *size)
                           : join_between_windows(next, sw, s, tw, t, options, *size);
    if (!joined) return joined;
    *this = std::move(next);
    return {};
}

// Changes both windows step by step without undoing anything on error, so it should be given
// copies. a and b must not refer to panes inside those windows, because their indexes are read
// again after the panes have been replaced.
proto::Result<void> apply_swap_between_windows(Window& first, const Pane& a, Window& second,
                                               const Pane& b, bool detached, bool keep_zoom) {
    // restore_zoom carries the wish to zoom again across the swap. It is set only for a window
    // that was zoomed and cleared otherwise, so a stale value cannot trigger a zoom at the end.
    for (Window* w : {&first, &second}) {
        if (w->zoomed) {
            w->auto_unzoom();
            w->restore_zoom = keep_zoom;
        } else {
            w->restore_zoom = false;
        }
    }
    // Recorded before the replacement and compared by index, because the arriving pane takes over
    // the same index.
    const bool a_was_active = first.active_pane == a.index;
    const bool b_was_active = second.active_pane == b.index;
    // Each pane takes the index of the place it moves into, as a swap
    // within one window renumbers by place: keeping its own would clash
    // with a pane already there (pane 0 of one window and pane 1 of
    // another, each window holding both indexes).
    Pane b_placed = b;
    b_placed.index = a.index;
    Pane a_placed = a;
    a_placed.index = b.index;
    if (auto ok = first.replace_pane(a.index, b_placed); !ok) return ok;
    if (auto ok = second.replace_pane(b.index, a_placed); !ok) return ok;
    // A detached swap selects the arriving pane only where the departing one was active. Otherwise
    // the arriving pane is selected in both windows.
    if (!detached || a_was_active) first.select_pane(a.index);
    if (!detached || b_was_active) second.select_pane(b.index);
    // A last pane is forgotten when it names the swapped place, the active pane or an index that
    // no longer exists.
    for (auto [w, left] : {std::pair{&first, a.index}, std::pair{&second, b.index}}) {
        if (w->last_pane && (*w->last_pane == left || *w->last_pane == w->active_pane ||
                             !w->pane(*w->last_pane)))
            w->last_pane.reset();
        if (w->layout) {
            // The arriving pane still has the rectangle from its old window, so the layout is
            // applied to the panes again before any zoom.
            w->layout->resize(w->width, w->height);
            w->layout->apply_to_panes(w->panes);
        }
        // The flag is cleared before use, so it serves once. The zoom falls on whichever pane is
        // active now, which may be the one that arrived.
        if (w->restore_zoom) {
            w->restore_zoom = false;
            w->zoom_on_active();
        }
    }
    return {};
}

namespace transfer {

// The departing pane is skipped, as its id is leaving the window. If the first window gives up id
// 1 for id 3, and the second holds 3 and another pane with id 1, the swap is refused because the
// second would hold 1 twice.
proto::Result<void> check_swap_collisions(const Window& first, const Pane& a, const Window& second,
                                          const Pane& b) {
    for (auto [w, leaving, arriving] :
         {std::tuple{&first, &a, &b}, std::tuple{&second, &b, &a}}) {
        for (const Pane& p : w->panes) {
            if (p.id == leaving->id) continue;
            if (p.id == arriving->id) return proto::fail(pane_id_exists_error(arriving->id, w->id));
        }
    }
    return {};
}

}  // namespace transfer

// Within one window the panes are exchanged in place, after both have been checked. Between two
// windows the work is done on copies of those two windows, and the rest of the session is not
// copied.
proto::Result<void> Session::swap_panes(std::uint32_t wa, std::uint32_t pa, std::uint32_t wb,
                                        std::uint32_t pb, bool detached, bool keep_zoom) {
    if (wa == wb) {
        // Swapping a pane with itself succeeds without touching zoom or selection, but the pane
        // still has to exist.
        if (pa == pb) {
            if (auto ok = checked_pane(wa, pa); !ok) return proto::fail(ok.error());
            return {};
        }
        if (auto ok = checked_pane(wa, pa); !ok) return proto::fail(ok.error());
        if (auto ok = checked_pane(wb, pb); !ok) return proto::fail(ok.error());
        Window& w = windows.at(wa);
        if (w.zoomed) {
            w.auto_unzoom();
            w.restore_zoom = keep_zoom;
        } else {
            w.restore_zoom = false;
        }
        const std::size_t ia = *w.position_of(pa);
        const std::size_t ib = *w.position_of(pb);
        // Ids are noted before the exchange, because the renumbering gives the indexes pa and pb
        // to other panes.
        const proto::PaneId b_id = w.panes[ib].id;
        const std::optional<proto::PaneId> active = w.active() ? std::optional(w.active()->id) : std::nullopt;
        std::optional<proto::PaneId> last;
        if (w.last_pane && w.pane(*w.last_pane)) last = w.pane(*w.last_pane)->id;
        // Only the list entries trade places. Applying the layout then gives each pane the
        // rectangle of its new position, and the renumbering brings the indexes into line.
        std::swap(w.panes[ia], w.panes[ib]);
        w.apply_layout();
        if (!active) throw BrokenInvariant("active pane must exist before a pane swap");
        // Active and last follow the panes by id to their new places. Unless the swap is detached,
        // the pane that pb named is then selected.
        w.renumber_panes_by_position(*active, last);
        if (!detached) w.select_pane(w.panes[*w.position_of_id(b_id)].index);
        if (w.restore_zoom) {
            w.restore_zoom = false;
            w.zoom_on_active();
        }
        return {};
    }
    if (auto ok = checked_pane(wa, pa); !ok) return proto::fail(ok.error());
    if (auto ok = checked_pane(wb, pb); !ok) return proto::fail(ok.error());
    // These are copies, as apply_swap_between_windows needs their indexes after the originals have
    // been overwritten.
    const Pane a = *windows.at(wa).pane(pa);
    const Pane b = *windows.at(wb).pane(pb);
    if (auto ok = transfer::check_swap_collisions(windows.at(wa), a, windows.at(wb), b); !ok)
        return ok;
    Window first = windows.at(wa);
    Window second = windows.at(wb);
    if (auto ok = apply_swap_between_windows(first, a, second, b, detached, keep_zoom); !ok) return ok;
    // Both windows are stored only after the whole swap has succeeded, so an error cannot leave a
    // pane in both windows or in neither.
    windows.at(wa) = std::move(first);
    windows.at(wb) = std::move(second);
    return {};
}

proto::Result<std::uint32_t> Session::last_pane_in_window(std::uint32_t window_index) {
    auto w = checked_window(window_index);
    if (!w) return proto::fail(w.error());
    if (!(*w)->last_pane) return proto::fail(proto::ZenkError::server("no last pane"));
    // The index is copied out before selecting, since a change of selection may rewrite last_pane
    // and the caller is to get the pane that was asked for.
    const std::uint32_t target = *(*w)->last_pane;
    (void)(*w)->select_pane(target);
    return target;
}

}  // namespace zenk::core
