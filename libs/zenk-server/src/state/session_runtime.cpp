// Everything a session's name keys: renaming it across the stores, handing
// a removed session's runtime on or ending it, and copying a session into
// the other members of its group.
#include <algorithm>

#include "state/server_state.hpp"
#include "state/pane_outputs.hpp"
#include "panes/pane_pipe.hpp"

namespace zenk::server {

using proto::PaneId;
using proto::Result;
using proto::SessionName;
using proto::ZenkError;

namespace {

// The rename's steps that can be undone, in the order they are taken.
enum class RenameStep { SessionStore, Options, Environment, Hooks, PaneTerminals };

// Each store is put back by the same call that renamed it, with the two names swapped, so undoing
// needs no saved copy of the old state.
Result<void> undo_rename_step(ServerState& state, RenameStep step, const SessionName& old_name,
                              const SessionName& new_name) {
    switch (step) {
        case RenameStep::PaneTerminals: return state.pane_terminals.rename_session(new_name, old_name);
        case RenameStep::Hooks: return state.hooks.rename_session(new_name, old_name);
        case RenameStep::Environment: return state.environment.rename_session(new_name, old_name);
        case RenameStep::Options: return state.options.rename_session(new_name, old_name);
        case RenameStep::SessionStore: return state.sessions.rename_session(new_name, old_name);
    }
    return {};
}

// Undoes the completed steps, last first; the first undo that fails stops
// the walk and is reported together with the error that stopped the rename.
Result<void> rollback_session_rename(ServerState& state, const std::vector<RenameStep>& steps,
                                     const SessionName& old_name, const SessionName& new_name, const ZenkError& cause) {
    // Steps are recorded only once they succeed. If the hooks refuse, the list holds SessionStore,
    // Options and Environment, and the walk undoes Environment, then Options, then SessionStore.
    // An empty list is a success.
    for (auto step = steps.rbegin(); step != steps.rend(); ++step) {
        if (auto undone = undo_rename_step(state, *step, old_name, new_name); !undone) {
            return std::unexpected(ZenkError::server("failed to roll back session rename from " + old_name.str() +
                                                     " to " + new_name.str() + " after " + cause.message() + ": " +
                                                     undone.error().message()));
        }
    }
    return {};
}

// An entry already filed under `to` (the stores keep emptied entries) is
// merged with, not dropped in favour of.
template <typename T>
void move_session_entry(PerSessionPaneMap<T>& map, const SessionName& from, const SessionName& to) {
    // Extracting the node lets the key change in place, so the panes' values stay where they are.
    // A name with no entry is no error: there is nothing to move.
    auto node = map.extract(from);
    if (node.empty()) return;
    node.key() = to;
    auto inserted = map.insert(std::move(node));
    if (inserted.inserted) return;
    // When the insert is refused, the node comes back in the result and its panes are moved one by
    // one. On a shared pane the moved value wins: {1:a, 2:b} moved onto {2:c, 3:d} gives {1:a,
    // 2:b, 3:d}.
    for (auto& [pane, value] : inserted.node.mapped())
        inserted.position->second.insert_or_assign(pane, std::move(value));
}

// Link slots are filed under the name of the session that shows them, and
// a link group under the name of the session that holds its panes: both
// follow a rename, or the slots would point at a session that is gone.
void rename_window_links(ServerState& state, const SessionName& old_name, const SessionName& new_name,
                         bool runtime_moved) {
    // The slot is the map's key, so a renamed slot has to be erased and inserted anew. The new
    // keys wait here until the walk is over, so that inserting cannot disturb the iterator.
    std::vector<std::pair<WindowSlot, std::uint64_t>> moved;
    for (auto it = state.window_link_group_by_slot.begin(); it != state.window_link_group_by_slot.end();) {
        if (it->first.session == old_name) {
            moved.emplace_back(WindowSlot{new_name, it->first.window_index}, it->second);
            it = state.window_link_group_by_slot.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& [slot, group] : moved) state.window_link_group_by_slot.insert_or_assign(slot, group);
    for (auto& [id, group] : state.window_link_groups) {
        // The groups hold their own copy of each slot, which must keep matching the keys of the
        // map by slot changed above.
        for (auto& slot : group.slots) {
            if (slot.session == old_name) slot.session = new_name;
        }
        // A session that merely shares a runtime leaves the panes filed under their owner's name,
        // so the group's runtime name changes only when the runtime itself moved.
        if (runtime_moved && group.runtime_session == old_name) group.runtime_session = new_name;
    }
}

// Runs only as part of a runtime rename. As with the link slots, entries are taken out first and
// put back under the new name after the walk, with their window index unchanged.
void rename_auto_named_windows(ServerState& state, const SessionName& old_name, const SessionName& new_name) {
    std::vector<WindowSlot> moved;
    for (auto it = state.auto_named_windows.begin(); it != state.auto_named_windows.end();) {
        if (it->session == old_name) {
            moved.push_back(WindowSlot{new_name, it->window_index});
            it = state.auto_named_windows.erase(it);
        } else {
            ++it;
        }
    }
    state.auto_named_windows.insert(moved.begin(), moved.end());
}

}  // namespace

// Renames store by store, noting each completed step, and on a refusal undoes the noted ones
// before returning the error. Work that cannot be undone step by step, the runtime maps and the
// window links, comes last.
Result<void> ServerState::rename_session(const SessionName& old_name, const SessionName& new_name) {
    // Has to be asked under the old name before the store is renamed, since the answer decides
    // below whether the pane state moves too.
    const bool owns_runtime = runtime_owner_or_self(old_name) == old_name;
    // Nothing has changed yet if this first step refuses, so its error is returned without a
    // rollback.
    if (auto renamed = sessions.rename_session(old_name, new_name); !renamed) return renamed;
    std::vector<RenameStep> steps{RenameStep::SessionStore};
    // Returns the original error when the rollback succeeds, and the combined one when the
    // rollback fails as well. It captures the step list by reference, so it sees the steps added
    // after this point.
    auto fail = [&](const ZenkError& error) -> Result<void> {
        if (auto rolled_back = rollback_session_rename(*this, steps, old_name, new_name, error); !rolled_back) {
            return rolled_back;
        }
        return std::unexpected(error);
    };
    if (auto step = options.rename_session(old_name, new_name); !step) return fail(step.error());
    steps.push_back(RenameStep::Options);
    if (auto step = environment.rename_session(old_name, new_name); !step) return fail(step.error());
    steps.push_back(RenameStep::Environment);
    if (auto step = hooks.rename_session(old_name, new_name); !step) return fail(step.error());
    steps.push_back(RenameStep::Hooks);
    // Members sharing another session's runtime have no pane state under their own name, so for
    // them these steps would fail on missing entries.
    if (owns_runtime) {
        if (auto step = pane_terminals.rename_session(old_name, new_name); !step) return fail(step.error());
        steps.push_back(RenameStep::PaneTerminals);
        // Checks everything before it moves anything, so a failure here
        // leaves only the steps above to undo.
        if (auto step = rename_runtime_session_state(old_name, new_name); !step) return fail(step.error());
    }
    // Returns no result and has no undo step, so it must stay after everything that can still
    // fail.
    rename_window_links(*this, old_name, new_name, owns_runtime);
    return {};
}

// Moves the per-pane maps of a runtime to another name, both for a rename and for handing a
// removed session's runtime to its successor. Both callers rename the pane terminals first, as
// those are not touched here.
Result<void> ServerState::rename_runtime_session_state(const SessionName& old_name, const SessionName& new_name) {
    if (!pane_transcripts.contains(old_name)) {
        return std::unexpected(ZenkError::server("missing pane transcripts for session " + old_name.str()));
    }
    if (pane_transcripts.contains(new_name)) {
        return std::unexpected(ZenkError::server("pane transcripts already exist for session " + new_name.str()));
    }
    if (!pane_outputs.contains(old_name)) {
        return std::unexpected(ZenkError::server("missing pane output channels for session " + old_name.str()));
    }
    if (pane_outputs.contains(new_name)) {
        return std::unexpected(ZenkError::server("pane output channels already exist for session " + new_name.str()));
    }
    // Unlike transcripts and outputs, pipes are optional: having none under the old name is fine,
    // and only entries under both names are a conflict.
    if (pane_pipes.sessions().contains(old_name) && pane_pipes.sessions().contains(new_name)) {
        return std::unexpected(ZenkError::server("pane pipes already exist for session " + new_name.str()));
    }
    if (old_name == new_name) return {};
    // Transcripts and outputs are known to have no entry under the new name, so they move whole.
    // The submitted lines and exit records below were not checked and may merge with an entry
    // already there.
    move_session_entry(pane_transcripts, old_name, new_name);
    move_session_entry(pane_outputs, old_name, new_name);
    move_session_entry(attached_submitted_lines, old_name, new_name);
    move_session_entry(pane_exit_records, old_name, new_name);
    // The output generations stay under the old name: a running reader
    // checks its chunks against the name it was started with.
    rename_auto_named_windows(*this, old_name, new_name);
    // Checked above, so this cannot refuse.
    return pane_pipes.rename_session(old_name, new_name);
}

namespace {

// An empty pane list matches no window, so a caller that names no ending panes never has a window
// held back on this ground.
bool shows_any(const core::Window& window, const std::vector<PaneId>& panes) {
    return std::any_of(window.panes.begin(), window.panes.end(), [&](const core::Pane& pane) {
        return std::find(panes.begin(), panes.end(), pane.id) != panes.end();
    });
}

// The window a link group shows, from its first place still in the store.
const core::Window* linked_window(const ServerState& state, const WindowLinkGroup& group) {
    for (const WindowSlot& slot : group.slots) {
        const core::Session* shown = state.sessions.session(slot.session);
        if (const core::Window* window = shown ? shown->window_at(slot.window_index) : nullptr) return window;
    }
    return nullptr;
}

// The removed session's places leave their link groups, or pass to `heir`
// (the member of its session group left in its stead, which shows the same
// windows). When its runtime ends, every group whose panes run under it and
// that another session still shows takes them along to that session's
// runtime: the window lives on there and only the removed place goes.
Result<void> release_link_slots_of_removed_session(ServerState& state, const SessionName& session,
                                                   const std::optional<SessionName>& heir, bool runtime_ends,
                                                   const std::vector<PaneId>& ending_panes) {
    // The indexes are collected before anything changes, because the loop below erases from and
    // inserts into the very map being walked here. Sorting makes the windows be handled in index
    // order, whatever order the map gives.
    std::vector<std::uint32_t> indexes;
    for (const auto& [slot, id] : state.window_link_group_by_slot) {
        if (slot.session == session) indexes.push_back(slot.window_index);
    }
    std::sort(indexes.begin(), indexes.end());
    std::vector<std::pair<std::vector<WindowSlot>, SessionName>> dissolved;
    for (std::uint32_t index : indexes) {
        const WindowSlot from{session, index};
        auto entry = state.window_link_group_by_slot.find(from);
        // Gone with a group of two places of this session dissolved above.
        if (entry == state.window_link_group_by_slot.end()) continue;
        auto group = state.window_link_groups.find(entry->second);
        if (group == state.window_link_groups.end()) {
            state.window_link_group_by_slot.erase(entry);
            continue;
        }
        // The heir takes the place only if it has no link slot of its own at that index. With heir
        // b, slot {a, 2} of group 7 becomes {b, 2} of group 7, in the map and in the group's list
        // alike. Otherwise the place is detached below.
        if (heir && !state.window_link_group_by_slot.contains(WindowSlot{*heir, index})) {
            const WindowSlot to{*heir, index};
            // Copied before the erase, which invalidates the entry.
            const std::uint64_t id = entry->second;
            state.window_link_group_by_slot.erase(entry);
            state.window_link_group_by_slot.insert_or_assign(to, id);
            std::replace(group->second.slots.begin(), group->second.slots.end(), from, to);
            continue;
        }
        // The id, the remaining places and the runtime name are copied because detaching may
        // remove the group. If it does, as the check after it finds out, these copies are all that
        // is left to rehome the panes with.
        const std::uint64_t id = group->first;
        std::vector<WindowSlot> others = group->second.slots;
        std::erase(others, from);
        const SessionName former_runtime = group->second.runtime_session;
        state.detach_window_link_slot(session, index);
        if (!state.window_link_groups.contains(id)) dissolved.emplace_back(std::move(others), former_runtime);
    }
    // A runtime that lives on, under its owner or a successor, keeps its panes, so nothing needs
    // to move between sessions.
    if (!runtime_ends) return {};
    for (auto& [id, group] : state.window_link_groups) {
        if (group.runtime_session != session) continue;
        const core::Window* window = linked_window(state, group);
        // A window no longer in the store, or one showing a pane that is to end, is left behind,
        // and its panes are terminated with the session's other terminals.
        if (!window || shows_any(*window, ending_panes)) continue;
        std::vector<PaneId> panes;
        for (const core::Pane& pane : window->panes) panes.push_back(pane.id);
        const SessionName to = state.runtime_owner_or_self(group.slots.front().session);
        // The panes move only if the session has terminals for all of them. The group is pointed
        // at its new runtime either way.
        if (state.pane_terminals.ensure_panes_exist(session, panes)) {
            if (auto moved = state.pane_terminals.move_panes_between_sessions(session, to, panes); !moved) return moved;
            if (auto moved = state.move_pane_outputs_between_sessions(session, to, panes); !moved) return moved;
        }
        group.runtime_session = to;
        state.sync_pane_lifecycle_dimensions_for_session(to);
    }
    for (const auto& [others, former_runtime] : dissolved) {
        // A group dissolved under this session's runtime passes the same test as the surviving
        // groups above. One that ran under another session is rehomed without it.
        if (former_runtime == session) {
            const core::Window* window = nullptr;
            for (const WindowSlot& slot : others) {
                const core::Session* shown = state.sessions.session(slot.session);
                if (shown && (window = shown->window_at(slot.window_index))) break;
            }
            if (!window || shows_any(*window, ending_panes)) continue;
        }
        if (auto rehomed = state.rehome_dissolved_link_slots(others, former_runtime); !rehomed) return rehomed;
    }
    return {};
}

}  // namespace

// Takes the session out of the store first and cleans up after it, since the link handling looks
// for places whose session is still stored. An unknown session therefore fails before any other
// state is touched.
Result<core::Session> ServerState::remove_session_with_state(const SessionName& session,
                                                             const std::vector<PaneId>& ending_panes) {
    // Asked before the removal: afterwards the store no longer knows either.
    auto owner = sessions.runtime_owner(session);
    auto transfer = sessions.runtime_owner_transfer_target(session);
    auto gone = sessions.remove_session(session);
    if (!gone) return std::unexpected(gone.error());
    options.remove_session(session);
    environment.remove_session(session);
    hooks.remove_session(session);
    if (auto terminals = remove_session_terminals(session, owner, transfer, ending_panes); !terminals) {
        return std::unexpected(terminals.error());
    }
    return gone;
}

Result<void> ServerState::remove_session_terminals(const SessionName& session,
                                                   const std::optional<SessionName>& runtime_owner,
                                                   const std::optional<SessionName>& successor) {
    return remove_session_terminals(session, runtime_owner, successor, {});
}

// Ends in one of three ways. A session that shares a runtime gives up only its link places, an
// owner with a successor hands its runtime over by renaming it, and an owner without one has its
// pipes stopped and its terminals terminated.
Result<void> ServerState::remove_session_terminals(const SessionName& session,
                                                   const std::optional<SessionName>& runtime_owner,
                                                   const std::optional<SessionName>& successor,
                                                   const std::vector<PaneId>& ending_panes) {
    // An absent owner counts as not owning, so only the links are handled then.
    const bool owns_runtime = runtime_owner && *runtime_owner == session;
    // For an owner the heir is the successor; for a sharing member it is the owner, which stays. A
    // heir that is the session itself or is not in the store is dropped, and the places are then
    // detached.
    std::optional<SessionName> heir = owns_runtime ? successor : runtime_owner;
    if (heir && (*heir == session || !sessions.session(*heir))) heir.reset();
    // Must come before the terminals are removed: panes that another session still shows are moved
    // out here, and whatever remains under this name is terminated below.
    if (auto released =
            release_link_slots_of_removed_session(*this, session, heir, owns_runtime && !successor, ending_panes);
        !released) {
        return released;
    }
    if (!owns_runtime) return {};
    if (successor) {
        if (auto renamed = pane_terminals.rename_session(session, *successor); !renamed) return renamed;
        if (auto renamed = rename_runtime_session_state(session, *successor); !renamed) return renamed;
        // Passing a place to the heir changes the group's slots but not its runtime name, so that
        // is brought in line here.
        for (auto& [id, group] : window_link_groups) {
            if (group.runtime_session == session) group.runtime_session = *successor;
        }
        sync_pane_lifecycle_dimensions_for_session(*successor);
        return {};
    }
    auto terminals = pane_terminals.remove_session(session);
    // The mark is cleared only if its pane is among the terminals taken out, so a marked pane that
    // moved to another session keeps it.
    if (marked_pane && terminals && terminals->contains(*marked_pane)) marked_pane.reset();
    for (auto& [pane, pipe] : pane_pipes.take_session(session)) ActivePanePipe::stop(std::move(pipe));
    pane_exit_records.erase(session);
    attached_submitted_lines.erase(session);
    pane_transcripts.erase(session);
    pane_outputs.erase(session);
    pane_output_generations.erase(session);
    std::erase_if(auto_named_windows, [&](const WindowSlot& slot) { return slot.session == session; });
    // Without terminals there is nothing to terminate, and the removal still counts as a success,
    // the maps having been cleared above.
    if (!terminals) return {};
    std::vector<PaneId> panes;
    // The pane ids are gathered along the way, so the lifecycles go in one call after every
    // terminal has been told to end.
    for (auto& [pane, terminal] : *terminals) {
        terminal.terminate_with_bounded_grace();
        panes.push_back(pane);
    }
    remove_pane_lifecycles(panes);
    return {};
}

// Copies the given session into the other members of its group and returns the member list. An
// unknown session is an error, while a list of at most one member is returned with nothing copied.
Result<std::vector<SessionName>> ServerState::synchronize_session_group_from(const SessionName& session) {
    const core::Session* found = sessions.session(session);
    if (!found) return std::unexpected(ZenkError::session_not_found(session.str()));
    auto members = sessions.session_group_members(session);
    if (members.size() <= 1) return members;
    // A copy rather than the pointer, so that changing the members in the store cannot affect what
    // is being copied from.
    const core::Session source = *found;
    for (const SessionName& member : members) {
        if (member == session) continue;
        core::Session* target = sessions.session_mut(member);
        if (!target) return std::unexpected(ZenkError::session_not_found(member.str()));
        target->synchronize_group_from(source);
    }
    return members;
}

}  // namespace zenk::server
