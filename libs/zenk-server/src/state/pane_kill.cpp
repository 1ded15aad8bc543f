// Killing a pane, or every other pane of its window, in the model and in
// every per-pane store; the programs are ended only once nothing can be
// undone any more.
#include <algorithm>
#include <utility>

#include "zenk/core/session/session.hpp"
#include "state/server_state.hpp"
#include "state/pane_spawning.hpp"
#include "state/pane_outputs.hpp"

namespace zenk::server {

using proto::PaneId;
using proto::PaneTarget;
using proto::Result;
using proto::ZenkError;

namespace {

// Changes only the session passed in, so the same code serves the preview on a copy and the real
// kill.
Result<core::PaneKillOutcome> kill_in(core::Session& session, const PaneTarget& target, bool kill_all_others) {
    return kill_all_others ? session.kill_other_panes_in_window(target.window_index, target.pane_index)
                           : session.kill_pane_in_window(target.window_index, target.pane_index);
}

// A linked window shown at other indexes of the session too (directly or
// through a member of its session group) shows the kill there before the
// session's terminals are resized: the killed panes' terminals are gone.
Result<void> copy_to_other_places_in_session(ServerState& state, const proto::SessionName& session,
                                             std::uint32_t index) {
    core::Session* value = state.sessions.session_mut(session);
    const core::Window* changed = value ? value->window_at(index) : nullptr;
    if (!changed) return {};
    // Copied, since `changed` points into the session that replace_window modifies in the loop.
    const core::Window copy = *changed;
    const auto members = state.sessions.session_group_members(session);
    for (const proto::SessionName& member : members) {
        for (const WindowSlot& slot : state.window_link_slots_for(member, index)) {
            // Skips the index the copy came from and slots of sessions outside the group. The
            // remaining slots supply only an index: the window is replaced in `session` itself,
            // not in the member that listed the slot.
            if (slot.window_index == index ||
                std::find(members.begin(), members.end(), slot.session) == members.end()) {
                continue;
            }
            if (auto replaced = value->replace_window(slot.window_index, copy); !replaced) {
                return std::unexpected(replaced.error());
            }
        }
    }
    return {};
}

}  // namespace

// The kill is carried out on a copy of the session, so the store stays as it was and the ids are
// those the real kill would remove.
Result<PaneKillPreview> preview_kill_pane(const core::SessionStore& sessions, const PaneTarget& target,
                                          bool kill_all_others) {
    const core::Session* found = sessions.session(target.session_name);
    if (!found) return std::unexpected(ZenkError::session_not_found(target.session_name.str()));
    core::Session trial = *found;
    auto outcome = kill_in(trial, target, kill_all_others);
    if (!outcome) return std::unexpected(outcome.error());
    return PaneKillPreview{std::move(outcome->pane_ids), outcome->window_removed};
}

// Takes one of three ways: the last pane of a window also shown outside the session group removes
// the window everywhere, the only pane of the only window removes the session, and everything else
// kills panes in the model with a way back. That way back lasts until the terminals have been
// resized.
Result<KilledPaneResult> ServerState::kill_pane_with_options(PaneTarget target, bool kill_all_others) {
    const proto::SessionName session_name = target.session_name;
    const core::Session* found = sessions.session(session_name);
    if (!found) return std::unexpected(ZenkError::session_not_found(session_name.str()));
    // This copy is what the failure paths restore. `window` and `pane` point into it too, so they
    // stay valid while the live session changes, but not after `saved` is moved.
    core::Session saved = *found;
    const core::Window* window = saved.window_at(target.window_index);
    if (!window) {
        return std::unexpected(
            core::invalid_window_target_with_reason(session_name, target.window_index, core::kWindowIndexMissing));
    }
    const core::Pane* pane = window->pane(target.pane_index);
    if (!pane) {
        return std::unexpected(
            core::invalid_pane_target(session_name, target.window_index, target.pane_index, core::kPaneIndexMissing));
    }

    // Filled in before the kill, while the pane and its window can still be read.
    KilledPaneResult result;
    result.target = target;
    result.session_name = session_name;
    result.window_index = target.window_index;
    result.pane_index = target.pane_index;
    result.window_name = window->name.value_or("");
    result.pane_id = pane->id;
    result.window_id = window->id;

    std::vector<PaneTarget> option_targets;
    for (const core::Pane& other : window->panes) {
        // With panes 0, 1 and 2 and target 1, killing the others lists 0 and 2, and a plain kill
        // lists 1. The indexes are those from before the kill, under which the options were set.
        if (kill_all_others ? other.index != target.pane_index : other.index == target.pane_index) {
            option_targets.push_back(PaneTarget{session_name, target.window_index, other.index});
        }
    }

    if (!kill_all_others && window->panes.size() == 1 &&
        window_shown_beyond_session_group(session_name, target.window_index)) {
        // Nothing is left to show in any place the window is linked to.
        auto killed = kill_window_and_emptied_sessions(proto::WindowTarget{session_name, target.window_index});
        if (!killed) return std::unexpected(killed.error());
        result.window_removed = true;
        result.killed_pane_ids = {result.pane_id};
        // The target's own session is reported in the result's own fields; sessions that lost
        // their last window elsewhere are listed apart.
        for (RemovedSession& gone : killed->removed_sessions) {
            if (gone.session_name == session_name) {
                result.session_removed = true;
                result.removed_session_id = gone.session_id;
            } else {
                result.other_removed_sessions.push_back(std::move(gone));
            }
        }
        for (RemovedWindowHookContext& place : killed->removed_windows) {
            // The place the target named is left out, as the result already describes it.
            if (place.session_name != session_name) result.other_removed_windows.push_back(std::move(place));
        }
        return result;
    }

    if (!kill_all_others && saved.windows.size() == 1 && window->panes.size() == 1) {
        // Checked before the removal, so that a missing terminal is reported while the session is
        // still whole.
        if (auto present = ensure_panes_exist(session_name, {pane->id}); !present) {
            return std::unexpected(present.error());
        }
        if (auto removed = remove_session_with_state(session_name, {pane->id}); !removed) {
            return std::unexpected(removed.error());
        }
        if (marked_pane == pane->id) marked_pane.reset();
        result.window_removed = true;
        result.killed_pane_ids = {pane->id};
        result.removed_session_id = saved.id;
        result.session_removed = true;
        return result;
    }

    // Looked up while the window still exists, because the kill may remove it and the terminals
    // are needed afterwards.
    proto::SessionName owner = runtime_session_name_for_window(session_name, target.window_index);
    // The ids are needed before the kill: with them the terminals can be checked while an error
    // still leaves nothing to undo.
    auto preview = preview_kill_pane(sessions, target, kill_all_others);
    if (!preview) return std::unexpected(preview.error());
    // Under the window's runtime session: a linked window's panes may run
    // under another session's name than the target's.
    if (auto present = pane_terminals.ensure_panes_exist(owner, preview->pane_ids); !present) {
        return std::unexpected(present.error());
    }
    auto outcome = kill_in(*sessions.session_mut(session_name), target, kill_all_others);
    if (!outcome) return std::unexpected(outcome.error());
    // So far only this session's model has changed, so putting `saved` back undoes both the kill
    // and any copies already made.
    if (auto copied = copy_to_other_places_in_session(*this, session_name, target.window_index); !copied) {
        if (auto restored = replace_session(session_name, std::move(saved)); !restored)
            return std::unexpected(restored.error());
        return std::unexpected(copied.error());
    }
    // Kept because the mark is not part of the session and has to be restored separately.
    const std::optional<PaneId> saved_mark = marked_pane;
    for (PaneId killed : outcome->pane_ids) {
        if (marked_pane == killed) marked_pane.reset();
    }
    // The terminals are taken out of the store but not ended, so a failed resize can hand them
    // back with their programs running.
    auto terminals = pane_terminals.remove_pane_batch(owner, outcome->pane_ids);
    if (!terminals) {
        marked_pane = saved_mark;
        if (auto restored = replace_session(session_name, std::move(saved)); !restored)
            return std::unexpected(restored.error());
        return std::unexpected(terminals.error());
    }
    // Held in `outputs` rather than dropped, so that transcripts, channels and generations can
    // return with the terminals.
    RemovedPaneOutputs outputs = remove_pane_outputs(owner, outcome->pane_ids);
    // The last step with a way back. On failure the mark, the session, the terminals and the
    // outputs are all restored, the panes under `owner` and the session under its own name.
    if (auto resized = resize_terminals(session_name); !resized) {
        marked_pane = saved_mark;
        if (auto restored = restore_session_and_panes_after_resize_error(
                session_name, std::move(saved), std::move(*terminals), std::move(outputs), resized.error(), owner);
            !restored) {
            return std::unexpected(restored.error());
        }
        return std::unexpected(resized.error());
    }
    // From here on the kill stands: an error in a later step is returned without bringing the
    // panes back.
    terminate_removed_terminals(*terminals);
    // Pipes were left alone until now, so none of the restores above has to restart one.
    for (auto& [pane, pipe] : pane_pipes.remove_selected(owner, outcome->pane_ids)) {
        ActivePanePipe::stop(std::move(pipe));
    }
    remove_pane_lifecycles(outcome->pane_ids);
    // Every other place of a linked window loses the panes too.
    if (auto synced = synchronize_changed_linked_windows(session_name, saved); !synced) {
        return std::unexpected(synced.error());
    }
    if (auto synced = synchronize_session_group_from(session_name); !synced) return std::unexpected(synced.error());
    sync_pane_lifecycle_dimensions_for_session(session_name);
    // A removed window takes its options with it as a whole; otherwise only the killed panes'
    // options go, by their old indexes.
    if (outcome->window_removed) {
        options.remove_window(proto::WindowTarget{session_name, target.window_index});
    } else {
        for (const PaneTarget& gone : option_targets) options.remove_pane(gone);
    }
    result.window_removed = outcome->window_removed;
    // Moved only now, since the steps above still read the ids.
    result.killed_pane_ids = std::move(outcome->pane_ids);
    return result;
}

}  // namespace zenk::server
