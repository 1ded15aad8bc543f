// The window-link and automatic-name queries of the variables, over the link
// groups and automatic-name marks that the state keeps.
#include <algorithm>

#include "format_runtime/variables.hpp"
#include "state/server_state.hpp"

namespace zenk::server::format_runtime::detail {

namespace {

// Looks up in two steps, from slot to group id and from id to group; null when either is absent,
// which callers treat as a window shown in one place. The pointer leads into the state's own map,
// so use it before the state changes.
const WindowLinkGroup* link_group(const ServerState& state, const proto::SessionName& session, std::uint32_t index) {
    auto slot = state.window_link_group_by_slot.find(WindowSlot{session, index});
    if (slot == state.window_link_group_by_slot.end()) return nullptr;
    auto group = state.window_link_groups.find(slot->second);
    return group == state.window_link_groups.end() ? nullptr : &group->second;
}

}  // namespace

std::uint64_t window_link_count(const ServerState& state, const proto::SessionName& session, std::uint32_t index) {
    const WindowLinkGroup* group = link_group(state, session, index);
    return group ? group->slots.size() : 1;
}

// Counts distinct sessions, not slots: a group with slots a:0, a:3 and b:1 has a link count of 3
// but a session count of 2.
std::uint64_t window_linked_session_count(const ServerState& state, const proto::SessionName& session,
                                          std::uint32_t index) {
    const WindowLinkGroup* group = link_group(state, session, index);
    if (!group) return 1;
    std::vector<proto::SessionName> names;
    for (const auto& slot : group->slots) {
        if (std::ranges::find(names, slot.session) == names.end()) names.push_back(slot.session);
    }
    return names.size();
}

// Gives one name per slot in the group's order, without removing repeats: slots a:0, a:3 and b:1
// give a, a, b. Its length therefore matches the link count, not the session count.
std::vector<proto::SessionName> window_linked_sessions_list(const ServerState& state, const proto::SessionName& session,
                                                            std::uint32_t index) {
    const WindowLinkGroup* group = link_group(state, session, index);
    if (!group) return {session};
    std::vector<proto::SessionName> names;
    for (const auto& slot : group->slots) names.push_back(slot.session);
    return names;
}

bool tracks_auto_named_window(const ServerState& state, const proto::SessionName& session, std::uint32_t index) {
    // The marks are looked up under the name runtime_owner_or_self returns, whereas the link
    // groups above are looked up under the session name as given.
    return state.auto_named_windows.contains(WindowSlot{state.runtime_owner_or_self(session), index});
}

}  // namespace zenk::server::format_runtime::detail
