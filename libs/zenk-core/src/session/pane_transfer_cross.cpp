// Moving panes between two sessions: break-pane into another session,
// join-pane from another session and swap-pane across sessions.
//
// Both sessions are changed as copies and committed together only when
// every step succeeded: an error leaves both exactly as they were (for
// example no window of the destination stays shifted).
#include "session/pane_transfer_steps.hpp"
#include "zenk/core/layout/saturating.hpp"
#include "zenk/types/broken_invariant.hpp"

namespace zenk::core {

// Validates the pane, edits the copies src and dst, and assigns both back only at the end, so an
// early return needs no undo. A pane that is alone in its window takes the existing window along;
// a pane with neighbours is extracted and gets a new window. The result is the index of that
// window in the destination.
proto::Result<std::uint32_t> Session::break_pane_to_session(std::uint32_t window_index,
                                                            std::uint32_t pane_index,
                                                            Session& destination,
                                                            const BreakPaneOptions& options) {
    if (&destination == this) return break_pane(window_index, pane_index, options);
    if (auto found = checked_pane(window_index, pane_index); !found) return proto::fail(found.error());
    Session src = *this;
    Session dst = destination;
    // The source window is not in the destination, so there is no source index to follow when the
    // destination's windows shift, and no single-pane exception to grant.
    auto r = transfer::choose_break_index(dst, options, nullptr, false);
    if (!r) return proto::fail(r.error());

    if (src.windows.at(window_index).panes.size() == 1) {
        // Moving the window away would leave this session with no window, and window() throws when
        // the active window does not exist.
        if (src.windows.size() == 1)
            return proto::fail(
                proto::ZenkError::server("cannot kill the only window in session " + name.str()));
        auto removed = src.remove_window(window_index);
        if (!removed) return proto::fail(removed.error());
        removed->renumber_single_pane_to_zero();
        if (auto ok = dst.insert_existing_window(*r, std::move(*removed)); !ok)
            return proto::fail(ok.error());
        if (options.name) {
            if (auto ok = dst.rename_window(*r, *options.name); !ok) return proto::fail(ok.error());
        }
    } else {
        Window& from = src.windows.at(window_index);
        from.auto_unzoom();
        auto pane = from.extract_pane(pane_index);
        if (!pane) throw BrokenInvariant("validated source pane must extract");
        // The new window draws its id from dst, the session that will hold it.
        Window fresh = transfer::window_for_broken_out_pane(dst, from, *pane, options);
        if (auto ok = dst.insert_existing_window(*r, std::move(fresh)); !ok)
            return proto::fail(ok.error());
    }
    if (!options.detached) {
        if (auto ok = dst.select_window(*r); !ok) return proto::fail(ok.error());
    }
    *this = std::move(src);
    // No error can be returned after the first of these two assignments, so one session is not
    // committed without the other.
    destination = std::move(dst);
    return *r;
}

proto::Result<void> Session::join_pane_from_session(std::uint32_t tw, std::uint32_t t,
                                                    Session& source, std::uint32_t sw,
                                                    std::uint32_t s,
                                                    const JoinPaneOptions& options) {
    // join_pane takes the source pane first and the target second, the reverse of the parameter
    // order here.
    if (&source == this) return join_pane(sw, s, tw, t, options);
    if (auto ok = source.checked_pane(sw, s); !ok) return proto::fail(ok.error());
    if (auto ok = checked_pane(tw, t); !ok) return proto::fail(ok.error());
    // Copied by value because the id is still needed after the pane has been extracted and the
    // target renumbered.
    const Pane moving = *source.windows.at(sw).pane(s);
    const Window& target_now = windows.at(tw);
    if (target_now.contains_pane_id(moving.id))
        return proto::fail(pane_id_exists_error(moving.id, target_now.id));
    // The requested size is worked out against the target as it is now, before unzooming and
    // inserting change its panes.
    const Axis axis = axis_of(options.orientation);
    auto size = join_requested_size(target_now, t, axis, options.full_size, options.size);
    if (!size) return proto::fail(size.error());
    if (source.windows.at(sw).panes.size() == 1 && source.windows.size() == 1)
        return proto::fail(
            proto::ZenkError::server("cannot kill the only window in session " + source.name.str()));

    Session dst = *this;
    Session src = source;
    // These references point into the copies, so their last use must come before the copies are
    // moved back.
    Window& target = dst.windows.at(tw);
    Window& from = src.windows.at(sw);
    // The place in the pane list is kept rather than the index. With tpos 2, the new pane goes in
    // at 2 for before and at 3 otherwise.
    const std::size_t tpos = *target.position_of(t);
    // The active and last panes are remembered by id, because renumbering by place changes pane
    // indexes.
    const std::optional<proto::PaneId> active =
        target.active() ? std::optional(target.active()->id) : std::nullopt;
    std::optional<proto::PaneId> last;
    if (target.last_pane && target.pane(*target.last_pane)) last = target.pane(*target.last_pane)->id;
    target.auto_unzoom();
    from.auto_unzoom();
    auto pane = from.extract_pane(s);
    if (!pane) throw BrokenInvariant("validated source pane must extract");
    // As within one session, the pane comes in above the target window's
    // indexes (its own may be taken there) and the window is numbered
    // again by place.
    pane->index = transfer::index_above_all(target);
    auto inserted = options.full_size
                        ? target.insert_pane_full_size(*pane, options.orientation, options.before)
                        : target.insert_pane_at_position(tpos + (options.before ? 0 : 1), *pane,
                                                         options.orientation, options.before);
    if (!inserted) return proto::fail(inserted.error());
    // When attached, the moved pane is passed first and the formerly active pane second; when
    // detached, the target's own active and last panes are passed.
    if (!options.detached) {
        target.renumber_panes_by_position(moving.id, active != moving.id ? active : std::nullopt);
    } else {
        if (!active) throw BrokenInvariant("validated target window must have an active pane");
        target.renumber_panes_by_position(*active, last);
    }
    // The size is optional. The pane is looked up by id again because renumbering has replaced the
    // index it was inserted with.
    if (*size) {
        target.resize_pane_to(target.panes[*target.position_of_id(moving.id)].index, axis, sat::to_u16(**size));
    }
    if (!options.detached) {
        if (auto ok = dst.select_window(tw); !ok) return proto::fail(ok.error());
    }
    // The earlier check ruled out a single pane in a single window, so src still has another
    // window here. The reference from must not be used after the removal.
    if (from.panes.empty()) {
        if (auto ok = src.remove_window(sw); !ok) return proto::fail(ok.error());
    }
    *this = std::move(dst);
    source = std::move(src);
    return {};
}

proto::Result<void> Session::swap_panes_with_session(std::uint32_t wa, std::uint32_t pa,
                                                     Session& other, std::uint32_t wb,
                                                     std::uint32_t pb, bool detached,
                                                     bool keep_zoom) {
    // Only the two windows are copied, not the sessions, since a swap adds and removes no window.
    // Both are written back after the collision check and the swap have succeeded.
    if (&other == this) return swap_panes(wa, pa, wb, pb, detached, keep_zoom);
    if (auto ok = checked_pane(wa, pa); !ok) return proto::fail(ok.error());
    if (auto ok = other.checked_pane(wb, pb); !ok) return proto::fail(ok.error());
    // Copies of the panes stay unchanged while the swap edits the windows they came from.
    const Pane a = *windows.at(wa).pane(pa);
    const Pane b = *other.windows.at(wb).pane(pb);
    if (auto ok = transfer::check_swap_collisions(windows.at(wa), a, other.windows.at(wb), b); !ok)
        return ok;
    Window first = windows.at(wa);
    Window second = other.windows.at(wb);
    if (auto ok = apply_swap_between_windows(first, a, second, b, detached, keep_zoom); !ok) return ok;
    windows.at(wa) = std::move(first);
    other.windows.at(wb) = std::move(second);
    return {};
}

}  // namespace zenk::core
