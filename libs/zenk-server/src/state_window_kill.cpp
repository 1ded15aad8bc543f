// kill-window: a window goes from every place that shows it.
#include <algorithm>
#include <map>
#include <set>
#include <unordered_set>

#include "zenk/server/handler_state.hpp"

namespace zenk::server {

using proto::PaneId;
using proto::Result;
using proto::SessionName;
using proto::ZenkError;

namespace {

// Removes a window, or every window but one, from all the sessions that show it. The work runs in
// phases: collect every place into plans, check that no session would lose its last window and
// that the terminals exist, gather what the hooks need, and only then change state. The plans hold
// copies of names, indexes and pane ids, so they stay usable after the windows they describe are
// gone. Session groups are synchronized at the end, once all removals are done.
ZenkError missing_window(const SessionName& session, std::uint32_t index) {
    return ZenkError::invalid_target(session.str() + ":" + std::to_string(index),
                                     "window index does not exist in session");
}

// One place from which a window will be removed. The session name says whose window list shrinks,
// while the runtime session says where the pane terminals are filed; for linked or grouped windows
// the two can differ.
struct WindowRemovalPlan {
    SessionName session_name;
    SessionName runtime_session;
    std::vector<PaneId> pane_ids;
    std::uint32_t window_index = 0;
};

// Every place that shows the window at `start`: its link slots, the same
// index in every member of each place's session group, and so on.
std::vector<WindowSlot> places_showing(const HandlerState& state, const WindowSlot& start) {
    // The search is seeded with the link slots alone; start is not added separately.
    std::vector<WindowSlot> work = state.window_link_slots_for(start.session, start.window_index);
    std::unordered_set<WindowSlot, WindowSlotHash> visited;
    std::vector<WindowSlot> collected;
    while (!work.empty()) {
        WindowSlot place = work.back();
        work.pop_back();
        // Links and groups lead back to places already seen, so this test is what ends the loop.
        // With a group of a and b and window 1, a:1 queues b:1 and b:1 queues a:1 again, which is
        // dropped here.
        if (!visited.insert(place).second) continue;
        for (const auto& member : state.sessions.session_group_members(place.session)) {
            work.push_back(WindowSlot{member, place.window_index});
        }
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

// Checks that the terminals of every pane in the given session value are filed, and returns the
// first failure. The value is passed in separately, so a layout other than the stored one can be
// checked under the same session name.
Result<void> HandlerState::ensure_session_panes_exist(const SessionName& session, const core::Session& value) const {
    for (const auto& [index, window] : value.windows) {
        // A window without panes has nothing to check, so its runtime name is not looked up.
        if (window.panes.empty()) continue;
        if (auto checked = pane_terminals.ensure_panes_exist(runtime_session_name_for_window(session, index),
                                                             pane_ids_of(window));
            !checked) {
            return checked;
        }
    }
    return {};
}

// Everything up to the removal loop only reads state, so an error there leaves the sessions as
// they were. When all others are to go and the target is the only window, no plan is made and the
// result just names the current window.
Result<WindowKillResult> HandlerState::kill_window(const proto::WindowTarget& target, bool kill_all_others) {
    const SessionName& name = target.session_name;
    const core::Session* found = sessions.session(name);
    if (!found) return std::unexpected(ZenkError::session_not_found(name.str()));
    if (!found->window_at(target.window_index)) return std::unexpected(missing_window(name, target.window_index));

    // The indexes are copied out first, so the removals do not run while iterating over the
    // session's own window map.
    std::vector<std::uint32_t> doomed;
    if (kill_all_others) {
        for (const auto& [index, window] : found->windows) {
            if (index != target.window_index) doomed.push_back(index);
        }
    } else {
        doomed.push_back(target.window_index);
    }

    std::vector<WindowRemovalPlan> plans;
    // Two doomed windows can lead to the same place. Planning it twice would count it twice in the
    // check below and make the second removal fail.
    std::unordered_set<WindowSlot, WindowSlotHash> planned;
    for (std::uint32_t index : doomed) {
        for (const WindowSlot& place : places_showing(*this, WindowSlot{name, index})) {
            if (!planned.insert(place).second) continue;
            const core::Session* holder = sessions.session(place.session);
            if (!holder) return std::unexpected(ZenkError::session_not_found(place.session.str()));
            SessionName runtime = runtime_session_name_for_window(place.session, place.window_index);
            const core::Window* window = holder->window_at(place.window_index);
            if (!window) return std::unexpected(missing_window(place.session, place.window_index));
            plans.push_back(WindowRemovalPlan{place.session, runtime, pane_ids_of(*window), place.window_index});
        }
    }

    // A kill never leaves a session without windows. Sessions are checked
    // in name order so the same state always reports the same session.
    std::map<std::string, std::pair<SessionName, std::size_t>> counts;
    // Counts the planned removals for each session, starting from 0 the first time a session is
    // seen.
    for (const auto& plan : plans) {
        ++counts.try_emplace(plan.session_name.str(), plan.session_name, 0).first->second.second;
    }
    for (const auto& [key, entry] : counts) {
        const core::Session* holder = sessions.session(entry.first);
        if (!holder) return std::unexpected(ZenkError::session_not_found(entry.first.str()));
        // With 3 windows, 2 planned removals pass and 3 are refused. The count is per session, so
        // a linked window can be refused because of another session in which it is the only one.
        if (entry.second >= holder->windows.size()) {
            return std::unexpected(ZenkError::server("cannot kill the only window in session " + entry.first.str()));
        }
    }

    WindowKillResult result;
    result.session_name = name;
    for (const auto& plan : plans) {
        const core::Session* holder = sessions.session(plan.session_name);
        const core::Window* window = holder ? holder->window_at(plan.window_index) : nullptr;
        if (!window) return std::unexpected(missing_window(plan.session_name, plan.window_index));
        // The window's id and name are saved now because the hooks run with them after the window
        // has been removed. A window without a name is given an empty one.
        result.removed_windows.push_back(
            RemovedWindowHookContext{plan.session_name, plan.window_index, window->id, window->name.value_or("")});
    }

    // Collects the panes of all plans by the runtime session that holds their terminals, so each
    // runtime is checked once.
    std::map<std::string, std::pair<SessionName, std::vector<PaneId>>> by_runtime;
    for (const auto& plan : plans) {
        auto& panes = by_runtime.try_emplace(plan.runtime_session.str(), plan.runtime_session, std::vector<PaneId>{})
                          .first->second.second;
        panes.insert(panes.end(), plan.pane_ids.begin(), plan.pane_ids.end());
    }
    // This has to come before the first removal, so that a missing terminal is reported while the
    // sessions are still whole.
    for (const auto& [key, entry] : by_runtime) {
        if (auto checked = pane_terminals.ensure_panes_exist(entry.first, entry.second); !checked) {
            return std::unexpected(checked.error());
        }
    }

    for (const auto& plan : plans) {
        result.removed_panes.insert(result.removed_panes.end(), plan.pane_ids.begin(), plan.pane_ids.end());
    }

    // A window shown in several places brings the same panes into several plans, but each terminal
    // can be removed only once. The key pairs the runtime name with the pane id.
    std::set<std::pair<std::string, std::uint32_t>> ended;
    for (const auto& plan : plans) {
        core::Session* holder = sessions.session_mut(plan.session_name);
        if (!holder) return std::unexpected(ZenkError::session_not_found(plan.session_name.str()));
        if (auto removed = holder->remove_window(plan.window_index); !removed) {
            return std::unexpected(removed.error());
        }
        const proto::WindowTarget place{plan.session_name, plan.window_index};
        // Options, hooks, the automatic name mark and the link slot are all keyed by session and
        // index. They are cleared along with the window so that a new window at the same index
        // does not inherit them.
        options.remove_window(place);
        hooks.remove_window(place);
        clear_auto_named_window(plan.session_name, plan.window_index);
        detach_window_link_slot(plan.session_name, plan.window_index);
        for (PaneId pane : plan.pane_ids) {
            // The pane's terminal was already removed through an earlier place.
            if (!ended.insert({plan.runtime_session.str(), pane.value}).second) continue;
            if (!remove_pane_terminal_from_runtime(plan.runtime_session, pane)) {
                return std::unexpected(ZenkError::server("missing pane terminal for pane id " +
                                                         std::to_string(pane.value) + " in session " +
                                                         plan.runtime_session.str()));
            }
        }
    }

    // Looked up again after the removals, because removing the active window makes the session
    // choose another one.
    const core::Session* after = sessions.session(name);
    if (!after) return std::unexpected(ZenkError::session_not_found(name.str()));
    result.current_window = after->active_window;

    // A session can have several plans, but one synchronization after all removals is enough.
    std::set<std::string> synced;
    for (const auto& plan : plans) {
        if (!synced.insert(plan.session_name.str()).second) continue;
        if (auto copied = synchronize_session_group_from(plan.session_name); !copied) {
            return std::unexpected(copied.error());
        }
    }
    return result;
}

}  // namespace zenk::server
