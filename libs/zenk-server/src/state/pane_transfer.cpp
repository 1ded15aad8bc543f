// break-pane, join-pane (and move-pane), swap-pane and last-pane. Within a
// session only the model changes and the terminals are resized; between
// sessions the pane's terminal and outputs move to the store entries of the
// session that now shows it, and every step is undone on a failure up to
// and including the resize.
#include "zenk/core/session/pane_transfer_options.hpp"
#include "zenk/proto/request_records_pane.hpp"
#include "state/server_state.hpp"
#include "state/pane_outputs.hpp"

namespace zenk::server {

using proto::PaneId;
using proto::PaneTarget;
using proto::Result;
using proto::SessionName;
using proto::ZenkError;

namespace {

// Indexes shift as panes join or leave a window, ids do not, so join_pane remembers the pane's id
// and asks here for its new index. A missing window and a window without the pane both give
// nothing, which lets the caller report them as one error.
std::optional<std::uint32_t> pane_index_for_id(const core::Session& session, std::uint32_t window, PaneId pane) {
    const core::Window* found = session.window_at(window);
    if (!found) return std::nullopt;
    for (const auto& listed : found->panes) {
        if (listed.id == pane) return listed.index;
    }
    return std::nullopt;
}

// Writes the place as session, window and pane for error messages: session "work", window 1, pane
// 2 gives "work:1.2".
std::string target_text(const PaneTarget& target) {
    return target.session_name.str() + ":" + std::to_string(target.window_index) + "." +
           std::to_string(target.pane_index);
}

// Turns a place into an id that still names the same pane after the layout changes, so it has to
// run before the change. Cross-session callers pass the saved copy, which at that point equals the
// live session.
Result<PaneId> pane_id_for(const core::Session& session, const PaneTarget& target) {
    auto id = session.pane_id_in_window(target.window_index, target.pane_index);
    if (!id)
        return std::unexpected(ZenkError::invalid_target(target_text(target), "pane index does not exist in session"));
    return *id;
}

core::JoinPaneOptions join_options(const proto::JoinPaneRequest& request) {
    core::JoinPaneOptions options;
    // The direction crosses from the request's enumeration to the core one by its number alone, so
    // the two must keep the same values for the same directions.
    options.orientation = core::orientation_of(static_cast<core::SplitDirection>(request.direction));
    options.detached = request.detached;
    options.before = request.before;
    options.full_size = request.full_size;
    // Without a requested size, `options.size` keeps its default and the choice is left to the
    // session's join.
    if (request.size) {
        options.size = std::visit(
            [](const auto& size) -> core::PaneSplitSize {
                // The test is made per alternative at compile time: all but `Cells` land in the
                // other branch and must have a `percent` member, so a new kind of size needs a
                // branch of its own.
                if constexpr (std::is_same_v<std::decay_t<decltype(size)>, proto::PaneSplitSize::Cells>) {
                    return core::PaneSplitCells{size.cells};
                } else {
                    return core::PaneSplitPercentage{size.percent};
                }
            },
            request.size->value);
    }
    return options;
}

// Settles which two panes are swapped before anything changes. With a direction, the request's own
// source is ignored and replaced by the target's neighbour in the same window, so such a swap
// never crosses sessions.
Result<std::pair<PaneTarget, PaneTarget>> resolve_swap_targets(const core::SessionStore& sessions,
                                                               const proto::SwapPaneRequest& request) {
    if (!request.direction) return std::pair{request.source, request.target};
    const PaneTarget& target = request.target;
    const core::Session* session = sessions.session(target.session_name);
    if (!session) return std::unexpected(ZenkError::session_not_found(target.session_name.str()));
    const core::Window* window = session->window_at(target.window_index);
    if (!window) {
        return std::unexpected(
            ZenkError::invalid_target(target.session_name.str() + ":" + std::to_string(target.window_index),
                                      "window index does not exist in session"));
    }
    // Neighbours are found by place in the pane list, not by pane index, so the index is turned
    // into a position here and the neighbour's position back into an index below.
    auto position = window->position_of(target.pane_index);
    if (!position) {
        return std::unexpected(ZenkError::invalid_target(target_text(target), "pane index does not exist in session"));
    }
    const std::size_t n = window->panes.size();
    // Both ways wrap around. With 3 panes and position 0, Up gives (0 + 3 - 1) % 3 = 2; with
    // position 2, Down gives (2 + 1) % 3 = 0. Adding n first keeps the unsigned value from
    // dropping below zero, and n is at least 1 because a position was found. In a window of one
    // pane the neighbour is the pane itself.
    const std::size_t other =
        *request.direction == proto::SwapPaneDirection::Up ? (*position + n - 1) % n : (*position + 1) % n;
    PaneTarget source{target.session_name, target.window_index, window->panes[other].index};
    return std::pair{source, target};
}

// The runtime of one pane in transit between two sessions' store entries.
struct PaneRuntimeMove {
    ServerState& state;
    // Both names are runtime names, the keys terminals and outputs are filed under, which can
    // differ from the names of the sessions in the request. They are copies, fixed before the
    // models change.
    SessionName from;
    SessionName to;
    std::vector<PaneId> panes;

    // With `back` set the same panes travel the other way, which undoes an earlier forward call.
    // It is only meaningful after that call succeeded.
    Result<void> terminals(bool back) {
        return back ? state.pane_terminals.move_panes_between_sessions(to, from, panes)
                    : state.pane_terminals.move_panes_between_sessions(from, to, panes);
    }
    Result<void> outputs(bool back) {
        return back ? state.move_pane_outputs_between_sessions(to, from, panes)
                    : state.move_pane_outputs_between_sessions(from, to, panes);
    }
};

// The runtime of two panes exchanged between two sessions' store entries.
struct PaneRuntimeSwap {
    ServerState& state;
    SessionName first;
    PaneId first_pane;
    SessionName second;
    PaneId second_pane;

    // After the forward swap each name holds the other's pane, so the way back lists `second_pane`
    // under `first` and `first_pane` under `second`. Repeating the forward arguments would look
    // for panes that have already left.
    Result<void> terminals(bool back) {
        return back ? state.pane_terminals.swap_panes_between_sessions(first, {second_pane}, second, {first_pane})
                    : state.pane_terminals.swap_panes_between_sessions(first, {first_pane}, second, {second_pane});
    }
    Result<void> outputs(bool back) {
        return back ? state.swap_pane_outputs_between_sessions(first, {second_pane}, second, {first_pane})
                    : state.swap_pane_outputs_between_sessions(first, {first_pane}, second, {second_pane});
    }
};

// The steps of every cross-session transfer once both saved copies exist:
// change both models, move the runtime, resize both, synchronise.
template <typename Change, typename Runtime>
Result<void> transfer_between_sessions(ServerState& state, const SessionName& s, core::Session saved_s,
                                       const SessionName& t, core::Session saved_t, Change change, Runtime runtime) {
    // Both sessions are looked up before the first change, so a missing one fails with nothing to
    // undo. `s` and `t` must differ: the callers handle a transfer within one session by
    // themselves.
    core::Session* source = state.sessions.session_mut(s);
    core::Session* target = state.sessions.session_mut(t);
    if (!source) return std::unexpected(ZenkError::session_not_found(s.str()));
    if (!target) return std::unexpected(ZenkError::session_not_found(t.str()));
    // A resize forgets the submitted lines of the panes it resizes; undone, it
    // puts every pane back where it was and at its size, the lines with them.
    auto submitted = state.attached_submitted_lines;
    // A failing change may already have altered one of the two sessions, so both are put back from
    // their copies. The runtime has not moved yet and needs no undoing.
    if (auto changed = change(*source, *target); !changed) {
        if (auto restored = state.restore_cross_session_snapshots(s, std::move(saved_s), t, std::move(saved_t));
            !restored) {
            return restored;
        }
        return changed;
    }
    if (auto moved = runtime.terminals(false); !moved) {
        if (auto restored = state.restore_cross_session_snapshots(s, std::move(saved_s), t, std::move(saved_t));
            !restored) {
            return restored;
        }
        return moved;
    }
    // Terminals go first and outputs second, so when the outputs fail just the terminals have to
    // return before the models are restored.
    if (auto moved = runtime.outputs(false); !moved) {
        if (auto back = runtime.terminals(true); !back) return back;
        if (auto restored = state.restore_cross_session_snapshots(s, std::move(saved_s), t, std::move(saved_t));
            !restored) {
            return restored;
        }
        return moved;
    }
    // Comes after the runtime move because terminals are resized through the store entries of the
    // runtime that now shows them.
    if (auto resized = state.resize_two_sessions(s, t); !resized) {
        if (auto back = runtime.terminals(true); !back) return back;
        if (auto back = runtime.outputs(true); !back) return back;
        // The resize error is handed to the restore, since some terminals may already have their
        // new size. If the restore succeeds, the caller still gets the original resize error.
        if (auto restored = state.restore_two_sessions_after_resize_error(s, std::move(saved_s), t, std::move(saved_t),
                                                                          resized.error());
            !restored) {
            return restored;
        }
        // Put back last, so that whatever the restore did to the submitted lines is overwritten by
        // the state from before the transfer.
        state.attached_submitted_lines = std::move(submitted);
        return resized;
    }
    // The saved copies serve here as the state before the change, against which changed windows
    // are told. They are still intact because they are moved from only in branches that return.
    // From here on an error is returned without undoing the transfer.
    if (auto synced = state.synchronize_changed_linked_windows(s, saved_s); !synced) return synced;
    if (auto synced = state.synchronize_changed_linked_windows(t, saved_t); !synced) return synced;
    if (auto synced = state.synchronize_session_group_from(s); !synced) return std::unexpected(synced.error());
    if (auto synced = state.synchronize_session_group_from(t); !synced) return std::unexpected(synced.error());
    // Runs once windows and groups are settled, so the lifecycle records take the final sizes of
    // both sessions.
    state.sync_pane_lifecycle_dimensions_for_session(s);
    state.sync_pane_lifecycle_dimensions_for_session(t);
    return {};
}

// Copies both sessions whole, so later changes to the live ones leave the copies alone. It must
// run before any change: the copies are what a failed transfer restores and what the callers read
// pane ids from.
Result<std::pair<core::Session, core::Session>> saved_pair(const ServerState& state, const SessionName& s,
                                                           const SessionName& t) {
    const core::Session* source = state.sessions.session(s);
    if (!source) return std::unexpected(ZenkError::session_not_found(s.str()));
    const core::Session* target = state.sessions.session(t);
    if (!target) return std::unexpected(ZenkError::session_not_found(t.str()));
    return std::pair{*source, *target};
}

}  // namespace

Result<PaneTarget> ServerState::break_pane(const proto::BreakPaneRequest& request) {
    const PaneTarget& source = request.source;
    // The window index is passed on only if a target was given; otherwise the session picks the
    // place of the new window itself.
    core::BreakPaneOptions options{request.name,
                                   request.target ? std::optional(request.target->window_index) : std::nullopt,
                                   request.detached, request.after, request.before};
    // No target means the source's own session. Past this branch `request.target` is therefore set
    // and names another session.
    if (!request.target || request.target->session_name == source.session_name) {
        auto index = mutate_session_and_resize_terminals(source.session_name, [&](core::Session& s) {
            return s.break_pane(source.window_index, source.pane_index, options);
        });
        if (!index) return std::unexpected(index.error());
        // The pane is reported as pane 0 of the window it was broken out into.
        return PaneTarget{source.session_name, *index, 0};
    }
    const SessionName& s = source.session_name;
    const SessionName& t = request.target->session_name;
    auto saved = saved_pair(*this, s, t);
    if (!saved) return std::unexpected(saved.error());
    auto pane = pane_id_for(saved->first, source);
    if (!pane) return std::unexpected(pane.error());
    // Looked up while the pane is still in its window, because breaking it out can change what the
    // source window index refers to. With linked windows the runtime can differ from window to
    // window.
    const SessionName from = runtime_session_name_for_window(s, source.window_index);
    // Checked before the transfer starts, so a pane without a terminal is refused while there is
    // nothing to undo.
    if (auto checked = pane_terminals.ensure_panes_exist(from, {*pane}); !checked) {
        return std::unexpected(checked.error());
    }
    // The change reports only success or failure, so the new window's index leaves the lambda
    // through this variable. It is read only after the whole transfer succeeded.
    std::uint32_t new_index = 0;
    auto change = [&](core::Session& src, core::Session& dst) -> Result<void> {
        auto index = src.break_pane_to_session(source.window_index, source.pane_index, dst, options);
        if (!index) return std::unexpected(index.error());
        new_index = *index;
        return {};
    };
    // The destination runtime is that of the session `t` as a whole: the window does not exist
    // yet, so it cannot be asked for by window as join_pane does. The saved copies are given away
    // here and must not be read afterwards.
    if (auto done = transfer_between_sessions(*this, s, std::move(saved->first), t, std::move(saved->second), change,
                                              PaneRuntimeMove{*this, from, runtime_owner_or_self(t), {*pane}});
        !done) {
        return std::unexpected(done.error());
    }
    return PaneTarget{t, new_index, 0};
}

Result<PaneTarget> ServerState::join_pane(const proto::JoinPaneRequest& request) {
    const PaneTarget& source = request.source;
    const PaneTarget& target = request.target;
    // Compares places, before either is looked up, so equal places give this error even if no such
    // pane exists.
    if (source == target) return std::unexpected(ZenkError::server("source and target panes must be different"));
    const core::JoinPaneOptions options = join_options(request);
    if (source.session_name == target.session_name) {
        return mutate_session_and_resize_terminals(source.session_name, [&](core::Session& s) -> Result<PaneTarget> {
            // Taken before the join, after which the source index may name another pane or none.
            auto pane = pane_id_for(s, source);
            if (!pane) return std::unexpected(pane.error());
            if (auto joined = s.join_pane(source.window_index, source.pane_index, target.window_index,
                                          target.pane_index, options);
                !joined) {
                return std::unexpected(joined.error());
            }
            // The target's pane index is where the split happens, not where the pane ends up, so
            // the result is found by id.
            auto index = pane_index_for_id(s, target.window_index, *pane);
            if (!index) return std::unexpected(ZenkError::server("moved pane disappeared after join-pane"));
            return PaneTarget{target.session_name, target.window_index, *index};
        });
    }
    const SessionName& s = source.session_name;
    const SessionName& t = target.session_name;
    auto saved = saved_pair(*this, s, t);
    if (!saved) return std::unexpected(saved.error());
    auto pane = pane_id_for(saved->first, source);
    if (!pane) return std::unexpected(pane.error());
    const SessionName from = runtime_session_name_for_window(s, source.window_index);
    const SessionName to = runtime_session_name_for_window(t, target.window_index);
    if (auto checked = pane_terminals.ensure_panes_exist(from, {*pane}); !checked) {
        return std::unexpected(checked.error());
    }
    // The join is called on the receiving session with the giving one as an argument, the reverse
    // of break_pane and swap_pane.
    auto change = [&](core::Session& src, core::Session& dst) {
        return dst.join_pane_from_session(target.window_index, target.pane_index, src, source.window_index,
                                          source.pane_index, options);
    };
    if (auto done = transfer_between_sessions(*this, s, std::move(saved->first), t, std::move(saved->second), change,
                                              PaneRuntimeMove{*this, from, to, {*pane}});
        !done) {
        return std::unexpected(done.error());
    }
    // The saved copies are spent and show the old layout, so the pane is looked for in the live
    // session.
    const core::Session* after = sessions.session(t);
    auto index = after ? pane_index_for_id(*after, target.window_index, *pane) : std::nullopt;
    if (!index) return std::unexpected(ZenkError::server("moved pane disappeared after cross-session join-pane"));
    return PaneTarget{t, target.window_index, *index};
}

Result<std::pair<PaneTarget, PaneTarget>> ServerState::swap_pane(const proto::SwapPaneRequest& request) {
    auto resolved = resolve_swap_targets(sessions, request);
    if (!resolved) return std::unexpected(resolved.error());
    // These are copies of the resolved places, so a source derived from a direction is used from
    // here on in place of the one in the request.
    const auto [source, target] = *resolved;
    if (source.session_name == target.session_name) {
        auto swapped = mutate_session_and_resize_terminals(source.session_name, [&](core::Session& s) {
            return s.swap_panes(source.window_index, source.pane_index, target.window_index, target.pane_index,
                                request.detached, request.preserve_zoom);
        });
        if (!swapped) return std::unexpected(swapped.error());
        // The places are returned unchanged: a swap exchanges what they hold, so the source place
        // now shows the former target pane.
        return *resolved;
    }
    const SessionName& s = source.session_name;
    const SessionName& t = target.session_name;
    auto saved = saved_pair(*this, s, t);
    if (!saved) return std::unexpected(saved.error());
    auto source_pane = pane_id_for(saved->first, source);
    if (!source_pane) return std::unexpected(source_pane.error());
    auto target_pane = pane_id_for(saved->second, target);
    if (!target_pane) return std::unexpected(target_pane.error());
    const SessionName from = runtime_session_name_for_window(s, source.window_index);
    const SessionName to = runtime_session_name_for_window(t, target.window_index);
    // Both panes must have terminals before either model changes, as the exchange needs one from
    // each side.
    if (auto checked = pane_terminals.ensure_panes_exist(from, {*source_pane}); !checked) {
        return std::unexpected(checked.error());
    }
    if (auto checked = pane_terminals.ensure_panes_exist(to, {*target_pane}); !checked) {
        return std::unexpected(checked.error());
    }
    auto change = [&](core::Session& src, core::Session& dst) {
        return src.swap_panes_with_session(source.window_index, source.pane_index, dst, target.window_index,
                                           target.pane_index, request.detached, request.preserve_zoom);
    };
    if (auto done = transfer_between_sessions(*this, s, std::move(saved->first), t, std::move(saved->second), change,
                                              PaneRuntimeSwap{*this, from, *source_pane, to, *target_pane});
        !done) {
        return std::unexpected(done.error());
    }
    return *resolved;
}

// Changes only the session's model: no terminal is resized or moved, so there is no copy to save.
// An error from the session is passed on as it is.
Result<PaneTarget> ServerState::last_pane(const proto::WindowTarget& target) {
    core::Session* session = sessions.session_mut(target.session_name);
    if (!session) return std::unexpected(ZenkError::session_not_found(target.session_name.str()));
    auto index = session->last_pane_in_window(target.window_index);
    if (!index) return std::unexpected(index.error());
    return PaneTarget{target.session_name, target.window_index, *index};
}

}  // namespace zenk::server
