// Window link slots: which places show one window, and the automatic-name
// marks of windows. Nothing here touches a pane store.
#include <algorithm>
#include <map>

#include "state/server_state.hpp"
#include "zenk/types/broken_invariant.hpp"

namespace zenk::server {

using proto::Result;
using proto::SessionName;
using proto::ZenkError;

namespace {

// Two lookups: place to group id, then id to group. Both a place without an id and an id without a
// group give null, which callers treat as not linked. The pointer leads into window_link_groups,
// so it must not be kept past the erasure of that group.
const WindowLinkGroup* group_of(const ServerState& state, const WindowSlot& slot) {
    auto entry = state.window_link_group_by_slot.find(slot);
    if (entry == state.window_link_group_by_slot.end()) return nullptr;
    auto group = state.window_link_groups.find(entry->second);
    return group == state.window_link_groups.end() ? nullptr : &group->second;
}

// The slot recorded for a place: its own, or the one of the same index in a
// member of its session group. Members show one window and share its slot,
// so every query and change of a place goes through this one key; asking
// each member's own key instead leaves a slot behind when the window goes
// through another member.
std::optional<WindowSlot> recorded_slot_of_place(const ServerState& state, const WindowSlot& place) {
    // The place's own key wins; members are searched only when it has none. The result may
    // therefore name another session than the one asked about, always with the same index.
    if (state.window_link_group_by_slot.contains(place)) return place;
    for (const auto& member : state.sessions.session_group_members(place.session)) {
        if (member == place.session) continue;
        WindowSlot slot{member, place.window_index};
        if (state.window_link_group_by_slot.contains(slot)) return slot;
    }
    return std::nullopt;
}

const WindowLinkGroup* group_of_place(const ServerState& state, const WindowSlot& place) {
    auto slot = recorded_slot_of_place(state, place);
    return slot ? group_of(state, *slot) : nullptr;
}

// Marks are stored under what runtime_owner_or_self returns, not under the session asked about.
// Sessions that resolve to the same owner thus share one mark per index, and setting or clearing
// it through one shows in the others.
WindowSlot mark_key(const ServerState& state, const SessionName& session, std::uint32_t window_index) {
    return WindowSlot{state.runtime_owner_or_self(session), window_index};
}

}  // namespace

// A place in no group counts as 1, and so does a session or index that does not exist, since
// nothing here checks for the window. Session group members sharing one slot add only one to the
// count. unlink_window relies on the 1 to choose between killing the window and removing one link.
std::size_t ServerState::window_link_count(const SessionName& session, std::uint32_t window_index) const {
    const WindowLinkGroup* group = group_of_place(*this, WindowSlot{session, window_index});
    return group ? group->slots.size() : 1;
}

// The list is a copy, so a caller can take it, detach the place and still know which places were
// linked; unlink_window does so. For a linked place it holds the recorded slots, which may name
// another member of the session group instead of the session passed in.
std::vector<WindowSlot> ServerState::window_link_slots_for(const SessionName& session,
                                                           std::uint32_t window_index) const {
    const WindowLinkGroup* group = group_of_place(*this, WindowSlot{session, window_index});
    return group ? group->slots : std::vector<WindowSlot>{WindowSlot{session, window_index}};
}

// Counts distinct sessions where window_link_count counts places. With slots work:1, work:4 and
// home:2 the sorted names are home, work, work, and unique leaves 2, while window_link_count gives
// 3.
std::size_t ServerState::window_linked_session_count(const SessionName& session, std::uint32_t window_index) const {
    auto names = window_linked_sessions_list(session, window_index);
    // unique drops only neighbouring duplicates, so equal names must be brought together first.
    std::sort(names.begin(), names.end(), [](const SessionName& a, const SessionName& b) { return a.str() < b.str(); });
    return static_cast<std::size_t>(std::unique(names.begin(), names.end()) - names.begin());
}

// Gives one name per slot in slot order, so a session showing the window at two indexes appears
// twice.
std::vector<SessionName> ServerState::window_linked_sessions_list(const SessionName& session,
                                                                  std::uint32_t window_index) const {
    std::vector<SessionName> names;
    for (const WindowSlot& slot : window_link_slots_for(session, window_index)) names.push_back(slot.session);
    return names;
}

void ServerState::attach_window_link_slot(const SessionName& source, std::uint32_t source_index,
                                          const SessionName& target, std::uint32_t target_index) {
    const WindowSlot to{target, target_index};
    // A place belongs to one group at a time, so the target leaves its old group first. This has
    // to come before the source is looked up: if the two were the only slots of one group,
    // detaching dissolves it and the source needs a new group below.
    detach_window_link_slot(target, target_index);
    // A source linked through another member of its session group keeps that member's key; using
    // its own would record the same place twice and raise the link count.
    const WindowSlot from =
        recorded_slot_of_place(*this, WindowSlot{source, source_index}).value_or(WindowSlot{source, source_index});
    auto entry = window_link_group_by_slot.find(from);
    // The second test covers an id whose group is gone; the insert_or_assign below then replaces
    // that id with the new one.
    if (entry == window_link_group_by_slot.end() || !window_link_groups.contains(entry->second)) {
        std::uint64_t id = next_window_link_group_id++;
        // The new group keeps the runtime session name that the source place resolves to at this
        // moment, before the target joins.
        window_link_groups.insert_or_assign(
            id, WindowLinkGroup{runtime_session_name_for_window(source, source_index), {from}});
        entry = window_link_group_by_slot.insert_or_assign(from, id).first;
    }
    auto group = window_link_groups.find(entry->second);
    if (group == window_link_groups.end()) throw BrokenInvariant("linked window group must exist");
    auto& slots = group->second.slots;
    // The list holds no duplicates, because its size is used as the link count.
    if (std::find(slots.begin(), slots.end(), to) == slots.end()) slots.push_back(to);
    window_link_group_by_slot.insert_or_assign(to, group->first);
}

// Takes a place out of its group and does nothing for an unlinked one. A group needs at least two
// slots: going from three to two keeps it, going from two to one dissolves it, and the remaining
// place counts as unlinked again.
void ServerState::detach_window_link_slot(const SessionName& session, std::uint32_t window_index) {
    auto recorded = recorded_slot_of_place(*this, WindowSlot{session, window_index});
    if (!recorded) return;
    const WindowSlot slot = *recorded;
    auto entry = window_link_group_by_slot.find(slot);
    // The id is read before the erase, which invalidates the iterator.
    std::uint64_t id = entry->second;
    window_link_group_by_slot.erase(entry);
    auto group = window_link_groups.find(id);
    if (group != window_link_groups.end()) {
        std::erase(group->second.slots, slot);
        if (group->second.slots.size() > 1) return;
        // The last slot's key goes with the group; otherwise it would still count as recorded
        // while its id leads nowhere.
        for (const WindowSlot& left : group->second.slots) window_link_group_by_slot.erase(left);
        window_link_groups.erase(group);
    }
}

namespace {

// Both keys are taken out before either is written back, so neither overwrites the other. With
// index 1 in group 7 and index 3 unlinked, the entry for 1 in group 7's list becomes 3, the key
// for 3 gets id 7, and index 1 is left without a key.
void swap_window_link_slots_of_one_session(ServerState& state, const SessionName& session, std::uint32_t a,
                                           std::uint32_t b) {
    auto& window_link_group_by_slot = state.window_link_group_by_slot;
    auto& window_link_groups = state.window_link_groups;
    const WindowSlot slot_a{session, a};
    const WindowSlot slot_b{session, b};
    auto take = [&](const WindowSlot& slot) -> std::optional<std::uint64_t> {
        auto node = window_link_group_by_slot.extract(slot);
        if (node.empty()) return std::nullopt;
        return node.mapped();
    };
    auto group_a = take(slot_a);
    auto group_b = take(slot_b);
    // Group lists and the key map describe the same links from two sides, so the list is renamed
    // here to match the keys written at the end.
    auto rewrite = [&](std::uint64_t id) {
        auto group = window_link_groups.find(id);
        if (group == window_link_groups.end()) return;
        for (WindowSlot& slot : group->second.slots) {
            if (slot == slot_a) {
                slot = slot_b;
            } else if (slot == slot_b) {
                slot = slot_a;
            }
        }
    };
    // Two places of one group keep the group's list as it was: both still
    // belong to it.
    if (group_a != group_b || !group_a) {
        if (group_a) rewrite(*group_a);
        if (group_b) rewrite(*group_b);
    }
    if (group_a) window_link_group_by_slot.insert_or_assign(slot_b, *group_a);
    if (group_b) window_link_group_by_slot.insert_or_assign(slot_a, *group_b);
}

}  // namespace

void ServerState::swap_window_link_slots(const SessionName& session, std::uint32_t a, std::uint32_t b) {
    if (a == b) return;
    // Every member of the session group swapped the two windows with it.
    std::vector<SessionName> members = sessions.session_group_members(session);
    // The session is added when the member list lacks it, so its own slots are swapped in either
    // case.
    if (std::find(members.begin(), members.end(), session) == members.end()) members.push_back(session);
    for (const SessionName& member : members) swap_window_link_slots_of_one_session(*this, member, a, b);
}

void ServerState::mark_auto_named_window(const SessionName& session, std::uint32_t window_index) {
    auto_named_windows.insert(mark_key(*this, session, window_index));
}

void ServerState::clear_auto_named_window(const SessionName& session, std::uint32_t window_index) {
    auto_named_windows.erase(mark_key(*this, session, window_index));
}

bool ServerState::tracks_auto_named_window(const SessionName& session, std::uint32_t window_index) const {
    return auto_named_windows.contains(mark_key(*this, session, window_index));
}

// Exchanges the marks of two places, possibly in different sessions. If only the first is marked,
// it ends unmarked and the second marked; two marked or two unmarked places stay as they are.
void ServerState::swap_auto_named_window_slots(const SessionName& a_session, std::uint32_t a,
                                               const SessionName& b_session, std::uint32_t b) {
    const WindowSlot key_a = mark_key(*this, a_session, a);
    const WindowSlot key_b = mark_key(*this, b_session, b);
    // Different sessions can resolve to the same owner, so two places may share one key and have
    // nothing to exchange.
    if (key_a == key_b) return;
    bool had_a = auto_named_windows.erase(key_a) > 0;
    bool had_b = auto_named_windows.erase(key_b) > 0;
    if (had_b) auto_named_windows.insert(key_a);
    if (had_a) auto_named_windows.insert(key_b);
}

// Copies the window at this place over the other places of its link group, so the caller must pass
// the place that holds the current state. An unlinked place is a success with nothing done.
Result<void> ServerState::synchronize_linked_window_from_slot(const SessionName& session, std::uint32_t window_index) {
    const WindowLinkGroup* group = group_of_place(*this, WindowSlot{session, window_index});
    if (!group || group->slots.size() < 2) return {};
    const core::Session* source = sessions.session(session);
    const core::Window* window = source ? source->window_at(window_index) : nullptr;
    if (!window) {
        return std::unexpected(ZenkError::invalid_target(session.str() + ":" + std::to_string(window_index),
                                                         "window index does not exist in session"));
    }
    // The window pointer leads into a session and the group pointer into the link map; copies keep
    // the loops below independent of both while sessions are being written.
    const core::Window copy = *window;
    const std::vector<WindowSlot> slots = group->slots;
    // A slot's copy goes to every member of its session group at once: two
    // places of one group (or a place reached through another member) would
    // otherwise each be changed in one member, and bringing the group in
    // step from either member would put the other place back as it was.
    for (const WindowSlot& slot : slots) {
        if (!sessions.session(slot.session)) return std::unexpected(ZenkError::session_not_found(slot.session.str()));
        for (const SessionName& member : sessions.session_group_members(slot.session)) {
            // Only the place that was read is skipped. Other members of its own session group do
            // receive the copy.
            if (member == session && slot.window_index == window_index) continue;
            core::Session* target = sessions.session_mut(member);
            if (!target) return std::unexpected(ZenkError::session_not_found(member.str()));
            if (auto replaced = target->replace_window(slot.window_index, copy); !replaced) {
                return std::unexpected(replaced.error());
            }
        }
    }
    // This waits until the slots hold the copy, because bringing a group in step spreads one
    // member's state to the others. The session passed in is left out; link_window, for one,
    // brings that group in step itself.
    for (const WindowSlot& slot : slots) {
        if (slot.session == session || sessions.session_group_members(slot.session).size() < 2) continue;
        if (auto synced = synchronize_session_group_from(slot.session); !synced) return std::unexpected(synced.error());
    }
    return {};
}

// Moves panes to the runtime session a place resolves to once it has left its link group. Say
// work:1 and home:2 were linked with panes under work, and work:1 is unlinked: work:1 has no
// window now and is skipped, and if home:2 resolves to home, its panes move from work to home.
// Callers must detach first and pass the slots listed before that.
Result<void> ServerState::rehome_dissolved_link_slots(const std::vector<WindowSlot>& slots,
                                                      const SessionName& former_runtime) {
    for (const WindowSlot& slot : slots) {
        // A place that is still linked keeps the group's runtime session, so its panes stay where
        // they are.
        if (window_link_group_by_slot.contains(slot) || recorded_slot_of_place(*this, slot)) continue;
        const core::Session* session = sessions.session(slot.session);
        const core::Window* window = session ? session->window_at(slot.window_index) : nullptr;
        if (!window) continue;
        const SessionName now = runtime_session_name_for_window(slot.session, slot.window_index);
        if (now == former_runtime) continue;
        std::vector<proto::PaneId> panes;
        for (const auto& pane : window->panes) panes.push_back(pane.id);
        // A failed check is not an error here: the panes are not under the former session, so the
        // place is passed over.
        if (pane_terminals.ensure_panes_exist(former_runtime, panes)) {
            if (auto moved = pane_terminals.move_panes_between_sessions(former_runtime, now, panes); !moved) {
                return moved;
            }
            // Outputs follow the terminals, so both are found under the same session name.
            if (auto moved = move_pane_outputs_between_sessions(former_runtime, now, panes); !moved) return moved;
        }
    }
    return {};
}

// Compares the session with an earlier snapshot and passes on linked windows that are new or
// differ. Indexes that existed only in the snapshot are not visited.
Result<void> ServerState::synchronize_changed_linked_windows(const SessionName& session, const core::Session& before) {
    const core::Session* current = sessions.session(session);
    if (!current) return std::unexpected(ZenkError::session_not_found(session.str()));
    // Indexes are collected first because synchronizing can write to this same session, when it
    // shows one window at two places, while its windows would still be iterated.
    std::vector<std::uint32_t> changed;
    for (const auto& [index, window] : current->windows) {
        const core::Window* old = before.window_at(index);
        if (old && *old == window) continue;
        if (group_of_place(*this, WindowSlot{session, index})) changed.push_back(index);
    }
    // If two places of one group both changed, the first in the list wins: its copy overwrites the
    // second, which then only passes that same copy back.
    for (std::uint32_t index : changed) {
        if (auto synced = synchronize_linked_window_from_slot(session, index); !synced) return synced;
    }
    return {};
}

// Renumbering and making room move these along with the windows, in every
// member of the session's group: the members show the same windows.
void ServerState::rekey_window_indexes(const SessionName& session,
                                       const std::map<std::uint32_t, std::uint32_t>& moves) {
    std::vector<SessionName> members = sessions.session_group_members(session);
    if (std::find(members.begin(), members.end(), session) == members.end()) members.push_back(session);
    // Gives the new place, or nothing when the session is outside the group, the index is not in
    // moves, or it maps to itself.
    auto moved = [&](const WindowSlot& slot) -> std::optional<WindowSlot> {
        if (std::find(members.begin(), members.end(), slot.session) == members.end()) return std::nullopt;
        auto it = moves.find(slot.window_index);
        if (it == moves.end() || it->second == slot.window_index) return std::nullopt;
        return WindowSlot{slot.session, it->second};
    };
    // Moves can chain. For 2 to 3 and 3 to 4, writing the new key 3 before the old 3 is taken out
    // would lose the old one's id, so moving keys are first pulled out and then inserted. No two
    // windows may end at one index, as the later insert would replace the earlier.
    std::vector<std::pair<WindowSlot, std::uint64_t>> slots;
    for (auto it = window_link_group_by_slot.begin(); it != window_link_group_by_slot.end();) {
        if (auto to = moved(it->first)) {
            slots.emplace_back(*to, it->second);
            it = window_link_group_by_slot.erase(it);
        } else {
            ++it;
        }
    }
    for (auto& [slot, id] : slots) window_link_group_by_slot.insert_or_assign(slot, id);
    // Each list entry is rewritten once from its old index, so 2 becomes 3 and is not carried on
    // to 4.
    for (auto& [id, group] : window_link_groups) {
        for (WindowSlot& slot : group.slots) {
            if (auto to = moved(slot)) slot = *to;
        }
    }
    // Marks sit under the runtime owner alone, so they move once for the whole group, with the
    // same take-out-then-insert order as the keys.
    const SessionName owner = runtime_owner_or_self(session);
    std::vector<WindowSlot> marks;
    for (auto it = auto_named_windows.begin(); it != auto_named_windows.end();) {
        auto to = it->session == owner ? moves.find(it->window_index) : moves.end();
        if (to != moves.end() && to->second != it->window_index) {
            marks.push_back(WindowSlot{owner, to->second});
            it = auto_named_windows.erase(it);
        } else {
            ++it;
        }
    }
    auto_named_windows.insert(marks.begin(), marks.end());
    // Options and hooks are reindexed per member, unlike the marks. link_window undoes a failed
    // move by calling this function again with the map inverted.
    for (const SessionName& member : members) {
        options.reindex_session_windows(member, moves);
        hooks.reindex_session_windows(member, moves);
    }
}

}  // namespace zenk::server
