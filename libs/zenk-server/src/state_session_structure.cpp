// The session structure operations that the session and pane commands need:
// restoring a saved session, removing or renaming everything filed under a
// session's name. The full set (groups, links, windows) grows beside these.
#include <utility>

#include "zenk/core/session/session.hpp"
#include "zenk/server/handler_state.hpp"
#include "zenk/server/pane_terminals/pane_outputs.hpp"

namespace zenk::server {

using proto::Result;
using proto::SessionName;
using proto::ZenkError;

namespace {

// Moves, removes or restores everything the server keeps under a session's name. That state is
// spread over the session store, the terminals, several per-pane maps, the options, environment
// and hooks, and the set of automatically named windows, so each operation has to visit the stores
// it affects one by one. Steps that can fail come before the plain map moves in a rename, which
// leaves little to undo. The restore methods put the layout back first and then resize the
// terminals from it.
template <typename Map>
void move_key(Map& map, const SessionName& from, const SessionName& to) {
    // Extracting the node lets the key change without copying the stored panes. A name with
    // nothing filed under it is left alone.
    auto node = map.extract(from);
    if (node.empty()) return;
    node.key() = to;
    // If the target name already has an entry, insert keeps that one and the extracted node is
    // dropped, so callers should move to an unused name.
    map.insert(std::move(node));
}

// Every per-pane map filed under a runtime session name, moved to another.
void move_pane_stores(HandlerState& state, const SessionName& from, const SessionName& to) {
    move_key(state.pane_transcripts, from, to);
    move_key(state.pane_outputs, from, to);
    move_key(state.pane_output_generations, from, to);
    move_key(state.attached_submitted_lines, from, to);
    move_key(state.pane_exit_records, from, to);
}

}  // namespace

Result<void> HandlerState::replace_session(core::Session saved) {
    core::Session* current = sessions.session_mut(saved.name);
    if (!current) {
        return std::unexpected(ZenkError::server("failed to roll back session " + saved.name.str() +
                                                 ": session disappeared"));
    }
    *current = std::move(saved);
    return {};
}

// Ends or hands over the panes filed under a session. There are three outcomes: nothing happens
// when another session owns the panes, everything moves when a different transfer target is given,
// and otherwise the programs are terminated and their records erased.
Result<void> HandlerState::remove_session_terminals(const SessionName& session,
                                                    const std::optional<SessionName>& runtime_owner,
                                                    const std::optional<SessionName>& transfer_target) {
    // Without a runtime owner the session counts as its own owner.
    const SessionName& owner = runtime_owner.value_or(session);
    if (owner != session) return {};  // the panes belong to the group's owner
    if (transfer_target && *transfer_target != session) {
        // A session with no terminals filed is not an error; its other stores are still moved.
        if (pane_terminals.contains_session(session)) {
            if (auto moved = pane_terminals.rename_session(session, *transfer_target); !moved) {
                return std::unexpected(moved.error());
            }
        }
        move_pane_stores(*this, session, *transfer_target);
        return {};
    }
    // The pane ids are collected from pane_outputs before that entry is erased below, because
    // remove_pane_lifecycles takes ids and not a session name.
    std::vector<proto::PaneId> panes;
    if (auto it = pane_outputs.find(session); it != pane_outputs.end()) {
        for (const auto& [pane, sender] : it->second) panes.push_back(pane);
    }
    auto terminals = pane_terminals.remove_session(session);
    // The terminals have already been taken out of the map here, so lookups no longer find them
    // while they are being terminated.
    if (terminals) terminate_removed_terminals(*terminals);
    pane_transcripts.erase(session);
    pane_outputs.erase(session);
    pane_output_generations.erase(session);
    attached_submitted_lines.erase(session);
    pane_exit_records.erase(session);
    remove_pane_lifecycles(panes);
    // The slots are keyed by session and window index, so every index of this session has to go. A
    // mark left behind would apply to a later session that reuses the name.
    std::erase_if(auto_named_windows, [&](const WindowSlot& slot) { return slot.session == session; });
    return {};
}

// Renames a session in every store. All name checks come first, so a missing old name or a taken
// new one changes nothing.
Result<void> HandlerState::rename_session(const SessionName& old_name, const SessionName& new_name) {
    if (!sessions.contains_session(old_name)) return std::unexpected(ZenkError::session_not_found(old_name.str()));
    if (sessions.contains_session(new_name)) return std::unexpected(ZenkError::duplicate_session(new_name.str()));
    // Terminals can be filed under a name that the session store does not hold, so this is checked
    // separately from the session names.
    if (pane_terminals.contains_session(new_name)) {
        return std::unexpected(ZenkError::server("pane terminals already exist for session " + new_name.str()));
    }
    if (auto renamed = sessions.rename_session(old_name, new_name); !renamed) return std::unexpected(renamed.error());
    if (pane_terminals.contains_session(old_name)) {
        // The session store was renamed just before, so a failed terminal move renames it back to
        // keep the two in agreement.
        if (auto moved = pane_terminals.rename_session(old_name, new_name); !moved) {
            (void)sessions.rename_session(new_name, old_name);
            return std::unexpected(moved.error());
        }
    }
    move_pane_stores(*this, old_name, new_name);
    (void)options.rename_session(old_name, new_name);
    (void)environment.rename_session(old_name, new_name);
    (void)hooks.rename_session(old_name, new_name);
    // The session name is part of each slot's key and cannot be changed inside the set. Matching
    // slots are taken out and rebuilt, so old_name with index 2 becomes new_name with index 2.
    std::vector<WindowSlot> named;
    for (auto it = auto_named_windows.begin(); it != auto_named_windows.end();) {
        if (it->session == old_name) {
            named.push_back(WindowSlot{new_name, it->window_index});
            it = auto_named_windows.erase(it);
        } else {
            ++it;
        }
    }
    // Inserting after the loop keeps the new slots from disturbing the iteration.
    auto_named_windows.insert(named.begin(), named.end());
    return {};
}

// Returns the caller's error when the rollback succeeds. Failing to put the layout back ends the
// rollback at once, since a resize would then read the wrong layout.
ZenkError HandlerState::restore_session_after_resize_error(const SessionName& session, core::Session saved,
                                                           ZenkError error) {
    if (auto restored = replace_session(std::move(saved)); !restored) return restored.error();
    if (auto resized = resize_terminals(session); !resized) {
        return ZenkError::server("failed to roll back session " + session.str() + " after " + error.message() +
                                 ": " + resized.error().message());
    }
    return error;
}

// Takes ownership of the removed terminals and outputs and files them again. They have to be back
// before resize_terminals runs, which then sizes them from the restored layout.
ZenkError HandlerState::restore_session_and_panes_after_resize_error(const SessionName& session, core::Session saved,
                                                                    PaneTerminalMap terminals,
                                                                    RemovedPaneOutputs outputs, ZenkError error) {
    SessionName owner = runtime_owner_or_self(session);
    if (auto restored = replace_session(std::move(saved)); !restored) return restored.error();
    // If the terminals cannot be filed again, the method stops here and the outputs are not put
    // back.
    if (auto back = pane_terminals.insert_existing_panes(owner, std::move(terminals)); !back) return back.error();
    insert_existing_pane_outputs(owner, std::move(outputs));
    if (auto resized = resize_terminals(session); !resized) {
        return ZenkError::server("failed to roll back session " + session.str() + " after " + error.message() +
                                 ": " + resized.error().message());
    }
    return error;
}

}  // namespace zenk::server
