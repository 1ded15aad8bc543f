// Finding a pane's entry in one of the handler state's per-session pane maps.
#pragma once

#include "state/server_state.hpp"

namespace zenk::server {

// The entry of `pane` filed under `session`, or null.
template <typename T>
T* find_in(PerSessionPaneMap<T>& map, const proto::SessionName& session, proto::PaneId pane) {
    auto it = map.find(session);
    if (it == map.end()) return nullptr;
    auto pane_it = it->second.find(pane);
    return pane_it == it->second.end() ? nullptr : &pane_it->second;
}

template <typename T>
const T* find_in(const PerSessionPaneMap<T>& map, const proto::SessionName& session, proto::PaneId pane) {
    return find_in(const_cast<PerSessionPaneMap<T>&>(map), session, pane);
}

}  // namespace zenk::server
