// kill-window: a window goes from every place that shows it.
#include <algorithm>
#include <map>
#include <set>
#include <unordered_set>

#include "state/server_state.hpp"
#include "window_errors.hpp"

namespace zenk::server {

using proto::PaneId;
using proto::Result;
using proto::SessionName;
using proto::ZenkError;

namespace {

// One place a window is to be removed from. The runtime session and pane ids are recorded before
// anything changes, because ending the panes needs them after the window has left its session.
struct WindowRemovalPlan {
    SessionName session_name;
    SessionName runtime_session;
    std::vector<PaneId> pane_ids;
    std::uint32_t window_index = 0;
};

// Every place that shows the window at `start`: its link slots, the same
// index in every member of each place's session group, and so on.
std::vector<WindowSlot> places_showing(const ServerState& state, const WindowSlot& start) {
    std::vector<WindowSlot> work = state.window_link_slots_for(start.session, start.window_index);
    std::unordered_set<WindowSlot, WindowSlotHash> visited;
    std::vector<WindowSlot> collected;
    while (!work.empty()) {
        WindowSlot place = work.back();
        work.pop_back();
        // Links and groups lead back to places already seen, so this test is what ends the walk.
        // If a:1 is linked to b:2 and b is grouped with c, the result holds a:1, b:2 and c:2, each
        // once.
        if (!visited.insert(place).second) continue;
        for (const auto& member : state.sessions.session_group_members(place.session)) {
            work.push_back(WindowSlot{member, place.window_index});
        }
        // Group members may have links of their own, so the links are looked up again for each new
        // place and not just for the start.
        for (const auto& slot : state.window_link_slots_for(place.session, place.window_index)) work.push_back(slot);
        collected.push_back(place);
    }
    return collected;
}

std::vector<PaneId> pane_ids_of(const core::Window& window) {
    std::vector<PaneId> ids;
    for (const auto& pane : window.panes) ids.push_back(pane.id);
    return ids;
}

}  // namespace

// Checks each window's panes against the runtime session of that window, since windows of one
// session can be filed under different ones. Windows without panes are skipped, and the first
// failure is returned.
Result<void> ServerState::ensure_session_panes_exist(const SessionName& session, const core::Session& value) const {
    for (const auto& [index, window] : value.windows) {
        if (window.panes.empty()) continue;
        if (auto checked =
                pane_terminals.ensure_panes_exist(runtime_session_name_for_window(session, index), pane_ids_of(window));
            !checked) {
            return checked;
        }
    }
    return {};
}

namespace {

// One plan per place that shows one of the windows at `doomed` in `name`,
// each place once.
Result<std::vector<WindowRemovalPlan>> plan_removals(const ServerState& state, const SessionName& name,
                                                     const std::vector<std::uint32_t>& doomed) {
    std::vector<WindowRemovalPlan> plans;
    // Two doomed windows can lead to the same place, for instance when both indexes show one
    // linked window. The set spans all of them, so a place is planned, counted and removed once.
    std::unordered_set<WindowSlot, WindowSlotHash> planned;
    for (std::uint32_t index : doomed) {
        for (const WindowSlot& place : places_showing(state, WindowSlot{name, index})) {
            if (!planned.insert(place).second) continue;
            // A place whose session or window is missing stops the kill here, while the state is
            // still untouched.
            const core::Session* holder = state.sessions.session(place.session);
            if (!holder) return std::unexpected(ZenkError::session_not_found(place.session.str()));
            SessionName runtime = state.runtime_session_name_for_window(place.session, place.window_index);
            const core::Window* window = holder->window_at(place.window_index);
            if (!window) return std::unexpected(missing_window(place.session, place.window_index));
            plans.push_back(WindowRemovalPlan{place.session, runtime, pane_ids_of(*window), place.window_index});
        }
    }
    return plans;
}

// The sessions every one of whose windows is planned, in name order so the
// same state always reports the same session first.
Result<std::vector<SessionName>> sessions_left_empty(const ServerState& state,
                                                     const std::vector<WindowRemovalPlan>& plans) {
    std::map<std::string, std::pair<SessionName, std::size_t>> counts;
    for (const auto& plan : plans) {
        // The first plan for a session inserts a count of 0 and later ones find the existing
        // entry; either way the count then goes up by one.
        ++counts.try_emplace(plan.session_name.str(), plan.session_name, 0).first->second.second;
    }
    std::vector<SessionName> emptied;
    for (const auto& [key, entry] : counts) {
        const core::Session* holder = state.sessions.session(entry.first);
        if (!holder) return std::unexpected(ZenkError::session_not_found(entry.first.str()));
        // A session with two windows and two plans is emptied, while one with three windows and
        // two plans stays. The count is right only because no place is planned twice.
        if (entry.second >= holder->windows.size()) emptied.push_back(entry.first);
    }
    return emptied;
}

bool listed(const std::vector<SessionName>& names, const SessionName& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Every pane of the plans has its terminal under its runtime session.
Result<void> check_planned_panes(const ServerState& state, const std::vector<WindowRemovalPlan>& plans) {
    // Plans that share a runtime session are merged, so the terminals are checked with one call
    // for each runtime session. A pane shown in several places can then be in the list more than
    // once.
    std::map<std::string, std::pair<SessionName, std::vector<PaneId>>> by_runtime;
    for (const auto& plan : plans) {
        auto& panes = by_runtime.try_emplace(plan.runtime_session.str(), plan.runtime_session, std::vector<PaneId>{})
                          .first->second.second;
        panes.insert(panes.end(), plan.pane_ids.begin(), plan.pane_ids.end());
    }
    for (const auto& [key, entry] : by_runtime) {
        if (auto checked = state.pane_terminals.ensure_panes_exist(entry.first, entry.second); !checked) {
            return checked;
        }
    }
    return {};
}

// Reads the window's id and name for the hooks, so it has to run before remove_place takes the
// window away. A window without a name is reported with an empty one.
Result<RemovedWindowHookContext> hook_context_of(const ServerState& state, const WindowRemovalPlan& plan) {
    const core::Session* holder = state.sessions.session(plan.session_name);
    const core::Window* window = holder ? holder->window_at(plan.window_index) : nullptr;
    if (!window) return std::unexpected(missing_window(plan.session_name, plan.window_index));
    return RemovedWindowHookContext{plan.session_name, plan.window_index, window->id, window->name.value_or("")};
}

// Ends each of the plan's panes that this kill has not ended yet.
Result<void> end_planned_panes(ServerState& state, const WindowRemovalPlan& plan,
                               std::set<std::pair<std::string, std::uint32_t>>& ended) {
    for (PaneId pane : plan.pane_ids) {
        // Plans for linked places can name the same panes under the same runtime session. The
        // first plan ends the pane and later ones skip it; without the set, a second attempt could
        // fail as a missing terminal.
        if (!ended.insert({plan.runtime_session.str(), pane.value}).second) continue;
        if (!state.remove_pane_terminal_from_runtime(plan.runtime_session, pane)) {
            return std::unexpected(ZenkError::server("missing pane terminal for pane id " + std::to_string(pane.value) +
                                                     " in session " + plan.runtime_session.str()));
        }
    }
    return {};
}

// The place's window and what the state keeps for it outside the session.
Result<void> remove_place(ServerState& state, const WindowRemovalPlan& plan) {
    core::Session* holder = state.sessions.session_mut(plan.session_name);
    if (!holder) return std::unexpected(ZenkError::session_not_found(plan.session_name.str()));
    // The window goes from the session first, so when the session refuses, its options, hooks,
    // automatic name and link slot are still in place.
    if (auto removed = holder->remove_window(plan.window_index); !removed) return std::unexpected(removed.error());
    const proto::WindowTarget place{plan.session_name, plan.window_index};
    state.options.remove_window(place);
    state.hooks.remove_window(place);
    state.clear_auto_named_window(plan.session_name, plan.window_index);
    state.detach_window_link_slot(plan.session_name, plan.window_index);
    return {};
}

Result<void> synchronize_groups_of(ServerState& state, const std::vector<WindowRemovalPlan>& plans) {
    std::set<std::string> synced;
    for (const auto& plan : plans) {
        // Sessions that have gone are skipped, and a session with several plans is synchronized
        // once.
        if (!state.sessions.session(plan.session_name) || !synced.insert(plan.session_name.str()).second) continue;
        if (auto copied = state.synchronize_session_group_from(plan.session_name); !copied) {
            return std::unexpected(copied.error());
        }
    }
    return {};
}

}  // namespace

// Works in two stages: it plans, refuses, gathers hook contexts and checks terminals while only
// reading, and then removes. New checks belong in the first stage, so that a refused kill leaves
// the state as it was.
Result<WindowKillResult> ServerState::kill_window(const proto::WindowTarget& target, bool kill_all_others) {
    const SessionName& name = target.session_name;
    const core::Session* found = sessions.session(name);
    if (!found) return std::unexpected(ZenkError::session_not_found(name.str()));
    if (!found->window_at(target.window_index)) return std::unexpected(missing_window(name, target.window_index));

    std::vector<std::uint32_t> doomed;
    if (kill_all_others) {
        // The target itself is left out. If it is the session's only window, nothing is doomed and
        // the call succeeds with empty lists.
        for (const auto& [index, window] : found->windows) {
            if (index != target.window_index) doomed.push_back(index);
        }
    } else {
        doomed.push_back(target.window_index);
    }

    auto plans = plan_removals(*this, name, doomed);
    if (!plans) return std::unexpected(plans.error());
    // A kill never leaves a session without windows.
    auto emptied = sessions_left_empty(*this, *plans);
    if (!emptied) return std::unexpected(emptied.error());
    // This also stops a kill of all others when one of them is the target window linked a second
    // time: its places include the target, so every window of the session is planned.
    if (!emptied->empty()) {
        return std::unexpected(ZenkError::server("cannot kill the only window in session " + emptied->front().str()));
    }

    WindowKillResult result;
    result.session_name = name;
    for (const auto& plan : *plans) {
        auto context = hook_context_of(*this, plan);
        if (!context) return std::unexpected(context.error());
        result.removed_windows.push_back(std::move(*context));
    }
    // A missing terminal has to be found here, before the first window is removed.
    if (auto checked = check_planned_panes(*this, *plans); !checked) return std::unexpected(checked.error());
    for (const auto& plan : *plans) {
        // Panes are listed once for each plan, so a window with panes 4 and 5 planned in two
        // places gives 4, 5, 4, 5.
        result.removed_panes.insert(result.removed_panes.end(), plan.pane_ids.begin(), plan.pane_ids.end());
    }

    std::set<std::pair<std::string, std::uint32_t>> ended;
    for (const auto& plan : *plans) {
        if (auto removed = remove_place(*this, plan); !removed) return std::unexpected(removed.error());
        if (auto gone = end_planned_panes(*this, plan, ended); !gone) return std::unexpected(gone.error());
    }

    const core::Session* after = sessions.session(name);
    if (!after) return std::unexpected(ZenkError::session_not_found(name.str()));
    // Read after the removals, because the window that was active may have been among them.
    result.current_window = after->active_window;
    // Groups are brought in line only after all places are gone, so members copy from the finished
    // state.
    if (auto synced = synchronize_groups_of(*this, *plans); !synced) return std::unexpected(synced.error());
    return result;
}

// Follows the same stages as kill_window for a single window, but where that call refuses to empty
// a session, this one removes the session too.
Result<WindowKillResult> ServerState::kill_window_and_emptied_sessions(const proto::WindowTarget& target) {
    const SessionName& name = target.session_name;
    const core::Session* found = sessions.session(name);
    if (!found) return std::unexpected(ZenkError::session_not_found(name.str()));
    if (!found->window_at(target.window_index)) return std::unexpected(missing_window(name, target.window_index));

    auto plans = plan_removals(*this, name, {target.window_index});
    if (!plans) return std::unexpected(plans.error());
    auto emptied = sessions_left_empty(*this, *plans);
    if (!emptied) return std::unexpected(emptied.error());

    WindowKillResult result;
    result.session_name = name;
    for (const auto& plan : *plans) {
        // A session about to go is reported in removed_sessions, not as a removed window, so no
        // window context is made for it.
        if (listed(*emptied, plan.session_name)) continue;
        auto context = hook_context_of(*this, plan);
        if (!context) return std::unexpected(context.error());
        result.removed_windows.push_back(std::move(*context));
    }
    if (auto checked = check_planned_panes(*this, *plans); !checked) return std::unexpected(checked.error());
    std::vector<PaneId> ending;
    for (const auto& plan : *plans) {
        result.removed_panes.insert(result.removed_panes.end(), plan.pane_ids.begin(), plan.pane_ids.end());
        // The pane ids of all plans are collected up front, because each session removal below is
        // told about every pane this kill ends.
        ending.insert(ending.end(), plan.pane_ids.begin(), plan.pane_ids.end());
    }

    // A session about to go keeps its last window until it goes; its place
    // leaves the link group first, so that removing the session hands no
    // part of this window to anyone.
    std::set<std::pair<std::string, std::uint32_t>> ended;
    for (const auto& plan : *plans) {
        if (listed(*emptied, plan.session_name)) {
            clear_auto_named_window(plan.session_name, plan.window_index);
            detach_window_link_slot(plan.session_name, plan.window_index);
        } else if (auto removed = remove_place(*this, plan); !removed) {
            return std::unexpected(removed.error());
        }
        // Panes end in both cases, including those of a session that still holds its window until
        // the next loop.
        if (auto gone = end_planned_panes(*this, plan, ended); !gone) return std::unexpected(gone.error());
    }

    for (const auto& plan : *plans) {
        const SessionName& doomed = plan.session_name;
        // A session can have several plans when it shows the window at more than one index. The
        // first of them removes it, and the lookup keeps the others from trying again.
        if (!listed(*emptied, doomed) || !sessions.session(doomed)) continue;
        auto gone = remove_session_with_state(doomed, ending);
        if (!gone) return std::unexpected(gone.error());
        result.removed_sessions.push_back(RemovedSession{doomed, gone->id});
    }

    // The target's own session may be among those removed; current_window then keeps its initial
    // value.
    if (const core::Session* after = sessions.session(name)) result.current_window = after->active_window;
    if (auto synced = synchronize_groups_of(*this, *plans); !synced) return std::unexpected(synced.error());
    return result;
}

// Tells whether the window is also linked somewhere the session's group does not account for.
// Members of a group show it at the same index, so a different index counts as beyond even within
// the same session.
bool ServerState::window_shown_beyond_session_group(const SessionName& session, std::uint32_t window_index) const {
    const auto members = sessions.session_group_members(session);
    for (const WindowSlot& place : places_showing(*this, WindowSlot{session, window_index})) {
        // With a and b grouped, a:2 and b:2 alone give false; a further link at c:2 or at a:5
        // gives true.
        if (place.window_index != window_index || !listed(members, place.session)) return true;
    }
    return false;
}

}  // namespace zenk::server
