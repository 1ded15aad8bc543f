/*
 * Turns a session name, window index and pane index into a pane id and the name of the session its
 * runtime objects are filed under, then uses that pair to reach the pane's terminal, output
 * channel or exit record. The two can name different sessions, because grouped sessions and linked
 * windows show panes that another session runs. Lookups therefore check the target in the session
 * store first and consult the link slots and groups next. One search goes the other way, from a
 * filed pane back to a place that shows it. The global environment is also filled here.
 */
#include "state/server_state.hpp"

#include <algorithm>

#include "per_session_pane_lookup.hpp"

namespace zenk::server {

using proto::PaneId;
using proto::Result;
using proto::SessionName;
using proto::ZenkError;

void ServerState::seed_global_environment(const std::map<std::string, std::string>& values) {
    const proto::ScopeSelector global{proto::ScopeSelector::Global{}};
    for (const auto& [name, value] : values) {
        environment.set(global, name, value);
    }
}

// A name comes back in every case, so getting one does not prove that the session exists.
SessionName ServerState::runtime_owner_or_self(const SessionName& session) const {
    return sessions.runtime_owner(session).value_or(session);
}

// Tries the slot's own link group, then the slots of the session's group members, then the runtime
// owner. Say "b" is grouped with "a" and only a:2 has a slot, in a link group run by "c": index 2
// of "b" gives "c", while index 3 gives the runtime owner of "b", or "b" itself if it has none.
SessionName ServerState::runtime_session_name_for_window(const SessionName& session, std::uint32_t window_index) const {
    if (auto slot = window_link_group_by_slot.find(WindowSlot{session, window_index});
        slot != window_link_group_by_slot.end()) {
        // A slot whose group id is not found falls through to the rules below instead of failing.
        if (auto group = window_link_groups.find(slot->second); group != window_link_groups.end()) {
            return group->second.runtime_session;
        }
    }
    // A session in no group (or none at all) runs its own panes: asked on
    // every key typed and every chunk a pane prints, that is answered
    // without listing a group.
    const core::Session* found = sessions.session(session);
    if (found == nullptr || !found->group) return session;
    // A grouped session shows its group's windows without slots of its own:
    // a member's slot at the same index decides.
    for (const auto& member : sessions.sessions_in_group(*found->group)) {
        // This session's own slot was already tried at the top.
        if (member == session) continue;
        auto slot = window_link_group_by_slot.find(WindowSlot{member, window_index});
        if (slot == window_link_group_by_slot.end()) continue;
        if (auto group = window_link_groups.find(slot->second); group != window_link_groups.end()) {
            return group->second.runtime_session;
        }
        // The first member that has a slot settles the matter even if its group is not found; the
        // remaining members are not asked.
        break;
    }
    return runtime_owner_or_self(session);
}

// Each step has its own error, so a caller can tell a missing session from a missing window such
// as "work:3" or a missing pane such as "work:3.1".
Result<PaneId> pane_id_for_target(const core::SessionStore& sessions, const SessionName& session, std::uint32_t w,
                                  std::uint32_t p) {
    const core::Session* found = sessions.session(session);
    if (!found) return std::unexpected(ZenkError::session_not_found(session.str()));
    const core::Window* window = found->window_at(w);
    if (!window) {
        return std::unexpected(ZenkError::invalid_target(session.str() + ":" + std::to_string(w),
                                                         "window index does not exist in session"));
    }
    // Compares the pane's own index field, so the order of the vector does not matter.
    for (const auto& pane : window->panes) {
        if (pane.index == p) return pane.id;
    }
    return std::unexpected(ZenkError::invalid_target(session.str() + ":" + std::to_string(w) + "." + std::to_string(p),
                                                     "pane index does not exist in session"));
}

// Reads the session's active window, whichever that is at the time of the call, so for a new
// session call it before another window becomes current.
Result<InitialPane> initial_pane(const core::SessionStore& sessions, const SessionName& session) {
    const core::Session* found = sessions.session(session);
    if (!found) return std::unexpected(ZenkError::session_not_found(session.str()));
    const core::Window& window = found->window();
    const core::Pane* pane = window.pane(0);
    if (!pane) return std::unexpected(ZenkError::server("initial pane missing for session " + session.str()));
    // The values are matched to InitialPane's fields by position: width and height land in cols
    // and rows, and the last 0 is the pane index asked for above.
    return InitialPane{pane->x, pane->y, pane->width, pane->height, pane->id, found->active_window, 0};
}

namespace {

// The road of every accessor by target: pane id, runtime session, store.
template <typename State, typename F>
auto by_target(State& state, const SessionName& session, std::uint32_t w, std::uint32_t p, F&& op)
    -> decltype(op(session, PaneId{})) {
    // A bad target returns here, before `op` runs, so the accessors below need no target checks of
    // their own. The error converts to whatever Result type `op` returns.
    auto pane = pane_id_for_target(state.sessions, session, w, p);
    if (!pane) return std::unexpected(pane.error());
    // `op` gets the runtime session and not the one asked for. The pane id is found through the
    // caller's session, but the stores are keyed by the runtime name.
    return op(state.runtime_session_name_for_window(session, w), *pane);
}

}  // namespace

// The answer is a plain int, which does not keep the terminal open. Callers that need a handle of
// their own use clone_pane_master_if_alive.
Result<int> ServerState::pane_master_fd(const SessionName& session, std::uint32_t w, std::uint32_t p) const {
    return by_target(*this, session, w, p, [&](const SessionName& runtime, PaneId pane) {
        return pane_terminals.pane_master_fd(runtime, pane, w, p);
    });
}

Result<std::uint32_t> ServerState::pane_pid_in_window(const SessionName& session, std::uint32_t w,
                                                      std::uint32_t p) const {
    return by_target(*this, session, w, p, [&](const SessionName& runtime, PaneId pane) {
        return pane_terminals.pane_pid(runtime, pane, w, p);
    });
}

// The pointer keeps nothing alive, so it should not be held after the state lock is released.
Result<const TerminalProfile*> ServerState::pane_profile_in_window(const SessionName& session, std::uint32_t w,
                                                                   std::uint32_t p) const {
    return by_target(*this, session, w, p, [&](const SessionName& runtime, PaneId pane) {
        return pane_terminals.pane_profile(runtime, pane, w, p);
    });
}

Result<std::string> ServerState::pane_tty_path_in_window(const SessionName& session, std::uint32_t w,
                                                         std::uint32_t p) const {
    return by_target(*this, session, w, p, [&](const SessionName& runtime, PaneId pane) {
        return pane_terminals.pane_tty_path(runtime, pane, w, p);
    });
}

Result<pty::PtyMaster> ServerState::clone_pane_master_if_alive(const SessionName& session, std::uint32_t w,
                                                               std::uint32_t p) {
    return by_target(*this, session, w, p, [&](const SessionName& runtime, PaneId pane) {
        return pane_terminals.clone_pane_master_if_alive(runtime, pane, w, p);
    });
}

Result<std::optional<std::string>> ServerState::pane_runtime_window_name_in_window(const SessionName& session,
                                                                                   std::uint32_t w,
                                                                                   std::uint32_t p) const {
    // The lambda spells out its return type because its two returns, an error and a name, have
    // different types and could not be deduced together.
    return by_target(*this, session, w, p,
                     [&](const SessionName& runtime, PaneId pane) -> Result<std::optional<std::string>> {
                         auto name = pane_terminals.pane_runtime_window_name(runtime, pane, w, p);
                         if (!name) return std::unexpected(name.error());
                         // The first star opens the Result and the second follows what it holds,
                         // so the caller receives a copy of the name.
                         return **name;
                     });
}

// Takes the active pane straight from the session, so no index lookup is needed. The window index
// still matters: if the active window is linked, the terminal is filed under the link group's
// runtime session.
Result<pty::PtyMaster> ServerState::active_pane_master(const SessionName& session) const {
    const core::Session* found = sessions.session(session);
    if (!found) return std::unexpected(ZenkError::session_not_found(session.str()));
    std::uint32_t w = found->active_window;
    std::uint32_t p = found->active_pane_index();
    const core::Pane* pane = found->active_pane();
    if (!pane) return std::unexpected(missing_pane_terminal(session, w, p));
    return pane_terminals.clone_pane_master(runtime_session_name_for_window(session, w), pane->id, w, p);
}

// Looks under the session's runtime owner only. No window index is given, so link groups play no
// part in the answer.
Result<void> ServerState::ensure_panes_exist(const SessionName& session, const std::vector<PaneId>& panes) const {
    return pane_terminals.ensure_panes_exist(runtime_owner_or_self(session), panes);
}

bool ServerState::contains_session_terminals(const SessionName& session) const {
    return pane_terminals.contains_session(runtime_owner_or_self(session));
}

// Empty when the session is gone, when none of its windows holds the pane, or when no exit was
// recorded. The window is looked up only because the runtime session depends on it.
std::optional<PaneExitMetadata> ServerState::pane_exit_metadata(const SessionName& session, PaneId pane) const {
    const core::Session* found = sessions.session(session);
    if (!found) return std::nullopt;
    auto w = found->window_index_for_pane_id(pane);
    if (!w) return std::nullopt;
    const auto* record = find_in(pane_exit_records, runtime_session_name_for_window(session, *w), pane);
    return record ? std::optional(*record) : std::nullopt;
}

// Several sessions may show the same pane. Sorting the names makes the choice repeatable: if "b"
// and "a" both match, the answer is always the place in "a".
std::optional<proto::PaneTarget> ServerState::pane_target_for_runtime_pane(const SessionName& runtime_session,
                                                                           PaneId pane) const {
    std::vector<SessionName> names;
    for (const auto& [name, session] : sessions.iter()) names.push_back(name);
    std::sort(names.begin(), names.end(), [](const SessionName& a, const SessionName& b) { return a.str() < b.str(); });
    for (const auto& name : names) {
        // Used without a null check because the name was just listed from this same store and
        // nothing has changed it since.
        const core::Session* session = sessions.session(name);
        auto w = session->window_index_for_pane_id(pane);
        // Holding the pane id is not enough: the place must also resolve to the runtime session
        // asked about.
        if (!w || runtime_session_name_for_window(name, *w) != runtime_session) continue;
        for (const auto& listed : session->window_at(*w)->panes) {
            if (listed.id == pane) return proto::PaneTarget{name, *w, listed.index};
        }
        return std::nullopt;
    }
    return std::nullopt;
}

// With no expected generation anything matches, even a pane that has none recorded. Otherwise a
// missing record counts as a mismatch, and so does expecting 3 when a respawn has moved the pane
// on to 4.
bool ServerState::pane_output_generation_matches(const SessionName& runtime_session, PaneId pane,
                                                 std::optional<std::uint64_t> expected) const {
    if (!expected) return true;
    const auto* generation = find_in(pane_output_generations, runtime_session, pane);
    return generation && *generation == *expected;
}

Result<PaneOutputSender> ServerState::pane_output_for_target(const SessionName& session, std::uint32_t w,
                                                             std::uint32_t p) const {
    auto pane = pane_id_for_target(sessions, session, w, p);
    if (!pane) return std::unexpected(pane.error());
    const auto* sender = find_in(pane_outputs, runtime_session_name_for_window(session, w), *pane);
    // The error names the session and indexes the caller gave, not the runtime session that was
    // searched.
    if (!sender) return std::unexpected(missing_pane_terminal(session, w, p));
    return *sender;
}

}  // namespace zenk::server
