// move-window, swap-window and rotate-window. Within one session only the
// session model changes (and the pane programs of a window that -k
// replaces end); between sessions the panes' terminals and outputs move to
// the store entries of the session that now shows them.
#include <map>

#include "zenk/proto/request_records_session.hpp"
#include "zenk/proto/response_records.hpp"
#include "state/server_state.hpp"
#include "state/pane_outputs.hpp"
#include "window_errors.hpp"

namespace zenk::server {

using proto::PaneId;
using proto::Result;
using proto::SessionName;
using proto::WindowTarget;
using proto::ZenkError;

namespace {

// The ids are copied in the window's pane order, so the list stays usable after the session model
// has changed. A window without panes gives an empty list, while an index with no window is an
// error; the session name is needed only for that error.
Result<std::vector<PaneId>> window_pane_ids(const core::Session& value, const SessionName& session,
                                            std::uint32_t index) {
    const core::Window* window = value.window_at(index);
    if (!window) return std::unexpected(missing_window(session, index));
    std::vector<PaneId> ids;
    for (const auto& pane : window->panes) ids.push_back(pane.id);
    return ids;
}

// Returns the session by value, so edits made later through session_mut do not reach the copy.
// Callers take it before their first change, look windows up in it, and hand it back to the state
// when a later step fails.
Result<core::Session> saved_copy(const ServerState& state, const SessionName& session) {
    const core::Session* found = state.sessions.session(session);
    if (!found) return std::unexpected(ZenkError::session_not_found(session.str()));
    return *found;
}

// A resize that failed again while the two sessions were put back: both
// failures are reported, the first one alone would hide the second.
ZenkError failed_two_session_rollback(const SessionName& a, const SessionName& b, const ZenkError& cause,
                                      const ZenkError& error) {
    // For sessions work and play the text reads "failed to roll back sessions work and play
    // after", then the cause that started the rollback, a colon, and the error met during it.
    return ZenkError::server("failed to roll back sessions " + a.str() + " and " + b.str() + " after " +
                             cause.message() + ": " + error.message());
}

// Turns a set of index moves into the set that undoes it: 2 to 0 and 5 to 1 becomes 0 to 2 and 1
// to 5. No two windows may share a destination, because emplace keeps the first entry for a key
// and would drop the other.
std::map<std::uint32_t, std::uint32_t> inverse(const std::map<std::uint32_t, std::uint32_t>& moves) {
    std::map<std::uint32_t, std::uint32_t> back;
    for (const auto& [from, to] : moves) back.emplace(to, from);
    return back;
}

}  // namespace

// ---- move-window ---------------------------------------------------------

namespace {

// Closes the gaps in the session's window numbers. The model is renumbered first because it
// reports which index went where; the per-index records of the server then follow the same moves,
// and only then are the terminals resized.
Result<proto::MoveWindowResponse> renumber_session(ServerState& state, const SessionName& session) {
    auto saved = saved_copy(state, session);
    if (!saved) return std::unexpected(saved.error());
    core::Session* target = state.sessions.session_mut(session);
    if (!target) return std::unexpected(ZenkError::session_not_found(session.str()));
    auto moves = target->reindex_windows();
    state.rekey_window_indexes(session, moves);
    if (auto resized = state.resize_terminals(session); !resized) {
        // The per-index records go back under their old numbers before the saved session, which
        // still uses those numbers, is restored. If the restore fails as well, its error is
        // returned instead of the resize error.
        state.rekey_window_indexes(session, inverse(moves));
        if (auto restored = state.restore_session_after_resize_error(session, std::move(*saved), resized.error());
            !restored) {
            return std::unexpected(restored.error());
        }
        return std::unexpected(resized.error());
    }
    if (auto synced = state.synchronize_session_group_from(session); !synced) return std::unexpected(synced.error());
    state.sync_pane_lifecycle_dimensions_for_session(session);
    // No window is named in the answer, since renumbering concerns the session as a whole and not
    // one destination.
    return proto::MoveWindowResponse{session, std::nullopt};
}

// Moves a window to another index of its own session. The model changes first, then the link slots
// and name marks, then the replaced window's terminals and outputs are taken out, and last comes
// the resize. The replaced panes' programs are ended at the very end, because a failed resize has
// to be able to put their terminals back.
Result<proto::MoveWindowResponse> move_within_session(ServerState& state, const SessionName& session,
                                                      std::uint32_t source, std::uint32_t destination, bool kill,
                                                      bool detached) {
    auto saved = saved_copy(state, session);
    if (!saved) return std::unexpected(saved.error());
    // Checked while nothing has changed yet, so a session whose panes lack terminals is refused
    // without any rollback.
    if (auto checked = state.ensure_session_panes_exist(session, *saved); !checked) {
        return std::unexpected(checked.error());
    }
    // A replaced window shown elsewhere too keeps its panes there; only one
    // shown here alone ends them.
    const bool replaces = kill && destination != source && saved->window_at(destination);
    // Collected before the move, while the destination slot still belongs to the replaced window.
    // Once that slot has been detached the places could no longer be found through it, and
    // rehome_dissolved_link_slots needs them at the end.
    const std::vector<WindowSlot> displaced_places =
        replaces ? state.window_link_slots_for(session, destination) : std::vector<WindowSlot>{};
    std::vector<PaneId> displaced;
    // With a link count above 1 the list stays empty, and each later step on displaced panes then
    // has nothing to remove or end. The value() call cannot fail, because replaces already proved
    // that the window exists in the saved copy.
    if (replaces && state.window_link_count(session, destination) <= 1) {
        displaced = window_pane_ids(*saved, session, destination).value();
    }
    // The replaced window's panes are filed under its own runtime session,
    // which a linked window does not share with this session.
    const SessionName displaced_runtime = state.runtime_session_name_for_window(session, destination);
    // Without kill, the detached flag alone decides. With kill, a detached move still selects the
    // destination if that was the active window, because the active window is the one being
    // replaced. Example: window 3 is active and window 1 moves onto 3 with both flags set, so
    // select is true and the moved window becomes active.
    const bool select = kill ? (!detached || destination == saved->active_window) : !detached;
    core::Session* target = state.sessions.session_mut(session);
    if (!target) return std::unexpected(ZenkError::session_not_found(session.str()));
    // A refused move returns directly, since up to here only the session model has been asked to
    // change and no link, mark or terminal has been touched.
    if (auto moved = target->move_window(source, destination, kill, select); !moved) {
        return std::unexpected(moved.error());
    }
    // The link slot and automatic-name mark go with the window; a replaced
    // window's slot leaves its group.
    const auto saved_link_groups = state.window_link_groups;
    // The link maps and the marks are copied whole. Detaching the destination slot loses
    // information that moving the index back cannot recreate, so the rollback needs the full
    // earlier contents.
    const auto saved_link_slots = state.window_link_group_by_slot;
    const auto saved_marks = state.auto_named_windows;
    const std::map<std::uint32_t, std::uint32_t> moves{{source, destination}};
    if (destination != source) {
        // The replaced window's slot is detached before the rekey, so that the moving window's
        // records do not meet those of the old window under the same index.
        if (saved->window_at(destination)) state.detach_window_link_slot(session, destination);
        state.rekey_window_indexes(session, moves);
    }
    // Used by both failure paths below. The index move is reversed first, then the three saved
    // maps overwrite what is left, which also brings back the slot that was detached. For a move
    // from 2 to 5 the reversed move is 5 to 2.
    auto put_back_links = [&] {
        if (destination != source) state.rekey_window_indexes(session, inverse(moves));
        state.window_link_groups = saved_link_groups;
        state.window_link_group_by_slot = saved_link_slots;
        state.auto_named_windows = saved_marks;
    };
    PaneTerminalMap removed_terminals;
    if (!displaced.empty()) {
        // The terminals are taken out but not ended; removed_terminals owns them until the command
        // has succeeded or they are inserted again.
        auto removed = state.pane_terminals.remove_pane_batch(displaced_runtime, displaced);
        if (!removed) {
            put_back_links();
            if (auto restored = state.restore_session_after_resize_error(session, std::move(*saved), removed.error());
                !restored) {
                return std::unexpected(restored.error());
            }
            return std::unexpected(removed.error());
        }
        removed_terminals = std::move(*removed);
    }
    // Runs with an empty pane list when no window was replaced or when it is still shown
    // elsewhere.
    RemovedPaneOutputs removed_outputs = state.remove_pane_outputs(displaced_runtime, displaced);
    if (auto resized = state.resize_terminals(session); !resized) {
        put_back_links();
        // The saved session returns before the displaced terminals and outputs, and the second
        // resize comes last, when the model and the terminals match again. The plain
        // replace_session is used here instead of the combined restore, because the terminals have
        // to be inserted between the two steps.
        if (auto put_back = state.replace_session(session, std::move(*saved)); !put_back) {
            return std::unexpected(put_back.error());
        }
        if (!removed_terminals.empty()) {
            if (auto inserted =
                    state.pane_terminals.insert_existing_panes(displaced_runtime, std::move(removed_terminals));
                !inserted) {
                return std::unexpected(inserted.error());
            }
        }
        state.insert_existing_pane_outputs(displaced_runtime, std::move(removed_outputs));
        // If this resize fails too, the message carries both errors; otherwise the command reports
        // the first resize error, with the session back as it was.
        if (auto again = state.resize_terminals(session); !again) {
            return std::unexpected(ZenkError::server("failed to roll back session " + session.str() + " after " +
                                                     resized.error().message() + ": " + again.error().message()));
        }
        return std::unexpected(resized.error());
    }
    if (auto synced = state.synchronize_session_group_from(session); !synced) return std::unexpected(synced.error());
    // Uses the places collected before the move together with the replaced window's own runtime
    // session, as neither can be read from the state once the destination holds the moved window.
    if (auto rehomed = state.rehome_dissolved_link_slots(displaced_places, displaced_runtime); !rehomed) {
        return std::unexpected(rehomed.error());
    }
    state.remove_pane_lifecycles(displaced);
    state.sync_pane_lifecycle_dimensions_for_session(session);
    // Ending the programs cannot be undone, so it waits until no step that can fail is left.
    terminate_removed_terminals(removed_terminals);
    return proto::MoveWindowResponse{session, WindowTarget{session, destination}};
}

// Puts the displaced window's terminals and outputs back into B.
Result<void> return_displaced(ServerState& state, const SessionName& b, PaneTerminalMap& terminals,
                              RemovedPaneOutputs& outputs) {
    // The callers pass the runtime session that held the displaced panes, which may differ from
    // the destination session. With nothing displaced the map is empty and the insert is skipped.
    // The outputs are put back only once the terminals are in place; if the terminals fail, the
    // error goes to the caller at once.
    if (!terminals.empty()) {
        if (auto inserted = state.pane_terminals.insert_existing_panes(b, std::move(terminals)); !inserted) {
            return inserted;
        }
    }
    state.insert_existing_pane_outputs(b, std::move(outputs));
    return {};
}

// Moves a window from session A to session B. Each layer follows in turn: the two session models,
// the displaced window's terminals and outputs, the moving panes' terminals, their outputs, and
// then the sizes of both sessions. A failure undoes the layers already changed, so a new step
// needs its own undo in each failure path after it.
Result<proto::MoveWindowResponse> move_between_sessions(ServerState& state, const WindowTarget& from,
                                                        const WindowTarget& to, bool kill, bool detached) {
    const SessionName& a = from.session_name;
    const SessionName& b = to.session_name;
    auto saved_a = saved_copy(state, a);
    if (!saved_a) return std::unexpected(saved_a.error());
    auto saved_b = saved_copy(state, b);
    if (!saved_b) return std::unexpected(saved_b.error());
    // A session may not give away its last window, with or without kill. The test precedes each
    // change, so a refusal leaves both sessions alone.
    if (saved_a->windows.size() == 1) {
        return std::unexpected(ZenkError::server("cannot kill the only window in session " + a.str()));
    }
    const core::Window* found = saved_a->window_at(from.window_index);
    if (!found) return std::unexpected(missing_window(a, from.window_index));
    // The window is copied out of the saved session instead of being moved out of it, because
    // saved_a must stay complete for a rollback.
    core::Window window = *found;
    const bool occupied = saved_b->window_at(to.window_index) != nullptr;
    // An occupied index is refused unless kill is set. For window 4 of session play the reported
    // target is play:4.
    if (occupied && !kill) {
        return std::unexpected(ZenkError::invalid_target(b.str() + ":" + std::to_string(to.window_index),
                                                         "window index already exists in session"));
    }
    // Both value() calls rest on the lookups above: the source window was found, and occupied
    // means that the destination has one.
    std::vector<PaneId> moving = window_pane_ids(*saved_a, a, from.window_index).value();
    std::vector<PaneId> displaced;
    if (occupied) displaced = window_pane_ids(*saved_b, b, to.window_index).value();
    // The store entries of the sessions that hold the panes: the sessions
    // themselves unless they are group members without the runtime; a
    // replaced linked window's panes are filed under its link group's.
    const SessionName runtime_a = state.runtime_owner_or_self(a);
    const SessionName runtime_b = state.runtime_owner_or_self(b);
    const SessionName displaced_runtime = state.runtime_session_name_for_window(b, to.window_index);
    // The three store checks all come before the first model change. B gives up no pane by this
    // move except displaced ones, so its own check passes an empty list and the displaced panes
    // are checked under their own runtime session.
    if (auto checked = state.pane_terminals.ensure_panes_exist(runtime_a, moving); !checked) {
        return std::unexpected(checked.error());
    }
    if (auto checked = state.pane_terminals.ensure_panes_exist(runtime_b, {}); !checked) {
        return std::unexpected(checked.error());
    }
    if (!displaced.empty()) {
        if (auto checked = state.pane_terminals.ensure_panes_exist(displaced_runtime, displaced); !checked) {
            return std::unexpected(checked.error());
        }
    }

    core::Session* target = state.sessions.session_mut(b);
    if (!target) return std::unexpected(ZenkError::session_not_found(b.str()));
    // An occupied index has its window replaced in place; a free one gets a new entry. In both
    // cases B receives the window before A loses it.
    if (occupied) {
        if (auto replaced = target->replace_window(to.window_index, std::move(window)); !replaced) {
            return std::unexpected(replaced.error());
        }
    } else if (auto inserted = target->insert_existing_window(to.window_index, std::move(window)); !inserted) {
        return std::unexpected(inserted.error());
    }
    core::Session* source = state.sessions.session_mut(a);
    auto removed_window = source ? source->remove_window(from.window_index)
                                 : Result<core::Window>(std::unexpected(ZenkError::session_not_found(a.str())));
    if (!removed_window) {
        // The removal from A failed, so only B has to be put back.
        if (auto put_back = state.replace_session(b, std::move(*saved_b)); !put_back) {
            return std::unexpected(put_back.error());
        }
        return std::unexpected(removed_window.error());
    }
    if (!detached) {
        if (auto selected = state.sessions.session_mut(b)->select_window(to.window_index); !selected) {
            return std::unexpected(selected.error());
        }
    }
    PaneTerminalMap removed_terminals;
    // The displaced panes leave the store before the moving ones arrive. At this point no terminal
    // has changed sessions, so the combined restore of both models is enough if the removal fails.
    // The saved copies are passed without std::move here.
    if (!displaced.empty()) {
        auto removed = state.pane_terminals.remove_pane_batch(displaced_runtime, displaced);
        if (!removed) {
            if (auto restored = state.restore_cross_session_window_change(a, *saved_a, b, *saved_b); !restored) {
                return std::unexpected(restored.error());
            }
            return std::unexpected(removed.error());
        }
        removed_terminals = std::move(*removed);
    }
    RemovedPaneOutputs removed_outputs = state.remove_pane_outputs(displaced_runtime, displaced);

    // The terminals move between runtime sessions, which can differ from A and B when those are
    // group members. On failure the models are restored first, then the displaced panes are
    // returned, and only then are both sessions resized, since a resize needs the terminals that
    // belong to the restored windows.
    if (auto moved = state.pane_terminals.move_panes_between_sessions(runtime_a, runtime_b, moving); !moved) {
        if (auto put_back = state.restore_cross_session_snapshots(a, *saved_a, b, *saved_b); !put_back) {
            return std::unexpected(put_back.error());
        }
        if (auto back = return_displaced(state, displaced_runtime, removed_terminals, removed_outputs); !back) {
            return std::unexpected(back.error());
        }
        if (auto resized = state.resize_two_sessions(a, b); !resized) return std::unexpected(resized.error());
        return std::unexpected(moved.error());
    }
    // The terminals are already in B at this point, so they travel back with the two runtime
    // sessions exchanged before the models are restored. The outputs need no return trip, because
    // their own move is the step that failed.
    if (auto moved = state.move_pane_outputs_between_sessions(runtime_a, runtime_b, moving); !moved) {
        if (auto back = state.pane_terminals.move_panes_between_sessions(runtime_b, runtime_a, moving); !back) {
            return std::unexpected(back.error());
        }
        if (auto put_back = state.restore_cross_session_snapshots(a, *saved_a, b, *saved_b); !put_back) {
            return std::unexpected(put_back.error());
        }
        if (auto back = return_displaced(state, displaced_runtime, removed_terminals, removed_outputs); !back) {
            return std::unexpected(back.error());
        }
        if (auto resized = state.resize_two_sessions(a, b); !resized) return std::unexpected(resized.error());
        return std::unexpected(moved.error());
    }
    // The last step that is undone in full. Terminals, outputs and displaced panes are returned
    // first, and the models follow through the combined restore, whose own failure is reported
    // together with the resize error.
    if (auto resized = state.resize_two_sessions(a, b); !resized) {
        if (auto back = state.pane_terminals.move_panes_between_sessions(runtime_b, runtime_a, moving); !back) {
            return std::unexpected(back.error());
        }
        if (auto back = state.move_pane_outputs_between_sessions(runtime_b, runtime_a, moving); !back) {
            return std::unexpected(back.error());
        }
        if (auto back = return_displaced(state, displaced_runtime, removed_terminals, removed_outputs); !back) {
            return std::unexpected(back.error());
        }
        if (auto restored = state.restore_cross_session_window_change(a, std::move(*saved_a), b, std::move(*saved_b));
            !restored) {
            return std::unexpected(failed_two_session_rollback(a, b, resized.error(), restored.error()));
        }
        return std::unexpected(resized.error());
    }
    // Both sessions may belong to groups, and both window lists changed, so each is passed on to
    // its group separately.
    if (auto synced = state.synchronize_session_group_from(a); !synced) return std::unexpected(synced.error());
    if (auto synced = state.synchronize_session_group_from(b); !synced) return std::unexpected(synced.error());
    state.remove_pane_lifecycles(displaced);
    state.sync_pane_lifecycle_dimensions_for_session(a);
    state.sync_pane_lifecycle_dimensions_for_session(b);
    // Ends the replaced window's programs only now, after the last path that could have put their
    // terminals back into the store.
    terminate_removed_terminals(removed_terminals);
    return proto::MoveWindowResponse{b, to};
}

}  // namespace

// Sorts the request by its target and flags before any state is touched. Renumbering needs a
// session target and no source; a plain move needs both a source and a window target.
Result<proto::MoveWindowResponse> ServerState::move_window(const proto::MoveWindowRequest& request) {
    const auto* session_target = std::get_if<SessionName>(&request.target.value);
    const auto* window_target = std::get_if<WindowTarget>(&request.target.value);
    if (request.renumber) {
        if (request.source) return std::unexpected(ZenkError::server("move-window -r does not accept a source window"));
        if (window_target) {
            return std::unexpected(ZenkError::invalid_target(
                window_target->session_name.str() + ":" + std::to_string(window_target->window_index),
                "move-window -r requires a session target"));
        }
        // A window target has been ruled out above, so the target must hold a session name here;
        // the pointer is followed without another test.
        return renumber_session(*this, *session_target);
    }
    if (!request.source) return std::unexpected(ZenkError::server("move-window requires a source window"));
    if (session_target) {
        return std::unexpected(
            ZenkError::invalid_target(session_target->str(), "move-window requires a destination window target"));
    }
    const WindowTarget& source = *request.source;
    // Only the session names are compared. Under one name a single model is edited; under two
    // names the panes' terminals and outputs may have to change store entries as well.
    if (source.session_name == window_target->session_name) {
        return move_within_session(*this, source.session_name, source.window_index, window_target->window_index,
                                   request.kill_destination, request.detached);
    }
    return move_between_sessions(*this, source, *window_target, request.kill_destination, request.detached);
}

// ---- swap-window and rotate-window ---------------------------------------

namespace {

// Exchanges two windows of one session. The panes stay in their store entry, so only the model,
// the link slots and the automatic-name marks trade places before the resize.
Result<proto::SwapWindowResponse> swap_within_session(ServerState& state, const WindowTarget& source,
                                                      const WindowTarget& target, bool detached) {
    const SessionName& session = source.session_name;
    auto saved = saved_copy(state, session);
    if (!saved) return std::unexpected(saved.error());
    if (auto checked = state.ensure_session_panes_exist(session, *saved); !checked) {
        return std::unexpected(checked.error());
    }
    core::Session* value = state.sessions.session_mut(session);
    if (!value) return std::unexpected(ZenkError::session_not_found(session.str()));
    if (auto swapped = value->swap_windows(source.window_index, target.window_index); !swapped) {
        return std::unexpected(swapped.error());
    }
    if (!detached) {
        // Selects the index and not the window that was there: after swapping 1 and 4, index 4 is
        // selected, and it now holds the window that came from 1.
        if (auto selected = value->select_window(target.window_index); !selected) {
            return std::unexpected(selected.error());
        }
    }
    state.swap_window_link_slots(session, source.window_index, target.window_index);
    state.swap_auto_named_window_slots(session, source.window_index, session, target.window_index);
    if (auto resized = state.resize_terminals(session); !resized) {
        // A swap is its own inverse, so the same two calls with the same arguments undo it. They
        // run in reverse order, before the saved session is restored.
        state.swap_auto_named_window_slots(session, source.window_index, session, target.window_index);
        state.swap_window_link_slots(session, source.window_index, target.window_index);
        if (auto restored = state.restore_session_after_resize_error(session, std::move(*saved), resized.error());
            !restored) {
            return std::unexpected(restored.error());
        }
        return std::unexpected(resized.error());
    }
    if (auto synced = state.synchronize_session_group_from(session); !synced) return std::unexpected(synced.error());
    return proto::SwapWindowResponse{source, target};
}

// Exchanges windows of two sessions without creating or ending a pane. The models change first,
// then the marks, terminals, outputs and sizes; each failure reverses the steps completed so far.
Result<proto::SwapWindowResponse> swap_between_sessions(ServerState& state, const WindowTarget& source,
                                                        const WindowTarget& target, bool detached) {
    const SessionName& a = source.session_name;
    const SessionName& b = target.session_name;
    auto saved_a = saved_copy(state, a);
    if (!saved_a) return std::unexpected(saved_a.error());
    auto saved_b = saved_copy(state, b);
    if (!saved_b) return std::unexpected(saved_b.error());
    const core::Window* found_a = saved_a->window_at(source.window_index);
    if (!found_a) return std::unexpected(missing_window(a, source.window_index));
    const core::Window* found_b = saved_b->window_at(target.window_index);
    if (!found_b) return std::unexpected(missing_window(b, target.window_index));
    // Copies are placed into the other session, so the saved sessions keep their original windows
    // for the rollback.
    core::Window window_a = *found_a;
    core::Window window_b = *found_b;
    // The lists are named after the session the panes come from and do not change later. After the
    // swap, panes_b therefore lives in A and panes_a in B.
    const std::vector<PaneId> panes_a = window_pane_ids(*saved_a, a, source.window_index).value();
    const std::vector<PaneId> panes_b = window_pane_ids(*saved_b, b, target.window_index).value();
    if (auto checked = state.ensure_panes_exist(a, panes_a); !checked) return std::unexpected(checked.error());
    if (auto checked = state.ensure_panes_exist(b, panes_b); !checked) return std::unexpected(checked.error());

    // session_mut is followed without a null test, because saved_copy has already found both
    // sessions and nothing has removed one since.
    if (auto put = state.sessions.session_mut(a)->replace_window(source.window_index, std::move(window_b)); !put) {
        return std::unexpected(put.error());
    }
    if (auto put = state.sessions.session_mut(b)->replace_window(target.window_index, std::move(window_a)); !put) {
        // Only A has taken its new window at this point, so only A is put back.
        if (auto put_back = state.replace_session(a, std::move(*saved_a)); !put_back) {
            return std::unexpected(put_back.error());
        }
        return std::unexpected(put.error());
    }
    // Calling this a second time undoes the first call, and each failure path below does so once
    // before it restores the models.
    auto swap_marks = [&] { state.swap_auto_named_window_slots(a, source.window_index, b, target.window_index); };
    swap_marks();
    if (!detached) {
        (void)state.sessions.session_mut(a)->select_window(source.window_index);
        (void)state.sessions.session_mut(b)->select_window(target.window_index);
    }
    const SessionName runtime_a = state.runtime_owner_or_self(a);
    const SessionName runtime_b = state.runtime_owner_or_self(b);
    auto swap_terminals = [&](const SessionName& x, const std::vector<PaneId>& x_panes, const SessionName& y,
                              const std::vector<PaneId>& y_panes) {
        return state.pane_terminals.swap_panes_between_sessions(x, x_panes, y, y_panes);
    };
    if (auto swapped = swap_terminals(runtime_a, panes_a, runtime_b, panes_b); !swapped) {
        swap_marks();
        if (auto restored = state.restore_cross_session_window_change(a, std::move(*saved_a), b, std::move(*saved_b));
            !restored) {
            return std::unexpected(restored.error());
        }
        return std::unexpected(swapped.error());
    }
    if (auto swapped = state.swap_pane_outputs_between_sessions(runtime_a, panes_a, runtime_b, panes_b); !swapped) {
        // The pane lists trade places for the way back. If A held pane 3 and B held pane 8, the
        // swap has left 8 in A and 3 in B, so A must now be asked for 8 and B for 3.
        if (auto back = swap_terminals(runtime_a, panes_b, runtime_b, panes_a); !back) {
            return std::unexpected(back.error());
        }
        swap_marks();
        if (auto restored = state.restore_cross_session_window_change(a, std::move(*saved_a), b, std::move(*saved_b));
            !restored) {
            return std::unexpected(restored.error());
        }
        return std::unexpected(swapped.error());
    }
    // Terminals and outputs were both swapped by now, so both are swapped back, with crossed
    // lists, before the marks and the models.
    if (auto resized = state.resize_two_sessions(a, b); !resized) {
        if (auto back = swap_terminals(runtime_a, panes_b, runtime_b, panes_a); !back) {
            return std::unexpected(back.error());
        }
        if (auto back = state.swap_pane_outputs_between_sessions(runtime_a, panes_b, runtime_b, panes_a); !back) {
            return std::unexpected(back.error());
        }
        swap_marks();
        if (auto restored = state.restore_cross_session_window_change(a, std::move(*saved_a), b, std::move(*saved_b));
            !restored) {
            return std::unexpected(failed_two_session_rollback(a, b, resized.error(), restored.error()));
        }
        return std::unexpected(resized.error());
    }
    if (auto synced = state.synchronize_session_group_from(a); !synced) return std::unexpected(synced.error());
    if (auto synced = state.synchronize_session_group_from(b); !synced) return std::unexpected(synced.error());
    state.sync_pane_lifecycle_dimensions_for_session(a);
    state.sync_pane_lifecycle_dimensions_for_session(b);
    return proto::SwapWindowResponse{source, target};
}

}  // namespace

Result<proto::SwapWindowResponse> ServerState::swap_window(const WindowTarget& source, const WindowTarget& target,
                                                           bool detached) {
    if (source.session_name != target.session_name) {
        // Two sessions of one group show the same windows, so a swap between them is refused. The
        // test on group_a matters: without it two ungrouped sessions, both with an empty group
        // name, would compare equal and be refused too.
        auto group_a = sessions.session_group_name(source.session_name);
        if (group_a && group_a == sessions.session_group_name(target.session_name)) {
            return std::unexpected(ZenkError::server("can't move window, sessions are grouped"));
        }
        return swap_between_sessions(*this, source, target, detached);
    }
    return swap_within_session(*this, source, target, detached);
}

Result<WindowTarget> ServerState::rotate_window(const WindowTarget& target, proto::RotateWindowDirection direction,
                                                bool restore_zoom) {
    // Up sends the first pane to the end of the window's order; the other direction passes false.
    const bool first_to_end = direction == proto::RotateWindowDirection::Up;
    // The helper is given only the change to the model and takes care of the terminal resize
    // itself. With restore_zoom set, the variant that handles zoom is called instead of the plain
    // one.
    auto rotated = mutate_session_and_resize_terminals(target.session_name, [&](core::Session& value) {
        return restore_zoom ? value.rotate_window_with_zoom(target.window_index, first_to_end, true)
                            : value.rotate_window(target.window_index, first_to_end);
    });
    if (!rotated) return std::unexpected(rotated.error());
    return target;
}

}  // namespace zenk::server
