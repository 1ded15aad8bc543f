/*
 * Stores hook bindings by scope and chooses whose commands run when a hook fires. Two fixed sets
 * hold the global bindings, one for session hooks and one for window and pane hooks; maps keyed by
 * session, window and pane hold the narrower ones. Setting first checks that the hook fits the
 * scope, then creates the entry on demand. Dispatch starts at the narrowest scope that applies and
 * moves outward until one yields commands. Window and pane keys contain the session name, so
 * removing or renaming a session has to go through all three maps.
 */
#include "zenk/core/hooks/hook_store.hpp"

#include <functional>
#include <utility>

namespace zenk::core {

namespace {

using proto::HookName;
using proto::PaneTarget;
using proto::ScopeSelector;
using proto::SessionName;
using proto::WindowTarget;
using hooks::rules::HookClass;

// The result depends on the order of the values, so window 1, pane 2 and window 2, pane 1 do not
// simply cancel to the same hash.
std::size_t mix(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// Looks the hook up in one scope's entry; drops the entry when dispatch empties it.
template <class Map, class Key>
std::vector<HookDispatch> dispatch_in(Map& map, const Key& key, HookName hook) {
    const auto it = map.find(key);
    if (it == map.end()) return {};
    auto out = it->second.dispatch(hook);
    if (it->second.empty()) map.erase(it);
    return out;
}

template <class Map, class Key>
std::vector<HookBindingView> views_in(const Map& map, const Key& key, std::optional<HookName> only) {
    const auto it = map.find(key);
    if (it == map.end()) return {};
    return it->second.views(only);
}

template <class Map, class Pred>
bool erase_where(Map& map, Pred pred) {
    return std::erase_if(map, [&](const auto& item) { return pred(item.first); }) > 0;
}

// Rebuilds a map with `from` replaced by `to` in every key; false on a collision.
template <class Map, class Rename>
std::optional<Map> renamed(const Map& map, Rename rename, typename Map::key_type* collision) {
    // The source map is only read and its bindings are copied, so a caller can give up after a
    // collision with nothing changed.
    Map out;
    out.reserve(map.size());
    for (const auto& [key, bindings] : map) {
        typename Map::key_type new_key = rename(key);
        // The key is passed as a copy, so it is still intact when it has to be reported as the
        // collision.
        if (!out.emplace(new_key, bindings).second) {
            *collision = std::move(new_key);
            return std::nullopt;
        }
    }
    return out;
}

}  // namespace

std::size_t WindowTargetHash::operator()(const WindowTarget& target) const noexcept {
    return mix(std::hash<SessionName>{}(target.session_name), std::hash<std::uint32_t>{}(target.window_index));
}

// Extends the window's mix by the pane index, so all three parts of the target count.
std::size_t PaneTargetHash::operator()(const PaneTarget& target) const noexcept {
    const std::size_t window = mix(std::hash<SessionName>{}(target.session_name), target.window_index);
    return mix(window, std::hash<std::uint32_t>{}(target.pane_index));
}

// With create set, a missing entry is made and the result is not null for the four kinds of scope.
// Without it, null means that nothing is bound there. The pointer leads into the store and is good
// only until that entry is erased.
HookBindings* HookStore::bindings_for(const ScopeSelector& scope, HookName hook, bool create) {
    switch (scope.kind()) {
        case ScopeSelector::Kind::Global:
            // Pane hooks share the global window set; dispatch_window falls back to the same set
            // for them.
            return hooks::rules::hook_class(hook) == HookClass::Session ? &global_session_ : &global_window_;
        case ScopeSelector::Kind::Session: {
            const auto& key = std::get<SessionName>(scope.value);
            if (create) return &sessions_[key];
            const auto it = sessions_.find(key);
            return it == sessions_.end() ? nullptr : &it->second;
        }
        case ScopeSelector::Kind::Window: {
            const auto& key = std::get<WindowTarget>(scope.value);
            if (create) return &windows_[key];
            const auto it = windows_.find(key);
            return it == windows_.end() ? nullptr : &it->second;
        }
        case ScopeSelector::Kind::Pane: {
            const auto& key = std::get<PaneTarget>(scope.value);
            if (create) return &panes_[key];
            const auto it = panes_.find(key);
            return it == panes_.end() ? nullptr : &it->second;
        }
    }
    return nullptr;
}

void HookStore::drop_if_empty(const ScopeSelector& scope) {
    const auto drop = [](auto& map, const auto& key) {
        const auto it = map.find(key);
        if (it != map.end() && it->second.empty()) map.erase(it);
    };
    switch (scope.kind()) {
        // The global sets are members rather than map entries, so they stay even when empty.
        case ScopeSelector::Kind::Global: break;
        case ScopeSelector::Kind::Session: drop(sessions_, std::get<SessionName>(scope.value)); break;
        case ScopeSelector::Kind::Window: drop(windows_, std::get<WindowTarget>(scope.value)); break;
        case ScopeSelector::Kind::Pane: drop(panes_, std::get<PaneTarget>(scope.value)); break;
    }
}

proto::Result<std::uint32_t> HookStore::set_with_options(const ScopeSelector& scope, HookName hook,
                                                         std::string command, proto::HookLifecycle lifecycle,
                                                         const HookSetOptions& options) {
    // Checked before bindings_for can create anything, so a refused hook leaves no empty entry
    // behind.
    if (auto valid = hooks::rules::validate_hook_scope(hook, scope); !valid) return proto::fail(valid.error());
    return bindings_for(scope, hook, true)->set(hook, std::move(command), lifecycle, options);
}

proto::Result<void> HookStore::unset(const ScopeSelector& scope, HookName hook, std::optional<std::uint32_t> index) {
    if (auto valid = hooks::rules::validate_hook_scope(hook, scope); !valid) return valid;
    // Looking up without create keeps unset from adding an entry; unsetting what was never bound
    // succeeds.
    if (HookBindings* bindings = bindings_for(scope, hook, false)) {
        bindings->unset(hook, index);
        // This may erase the entry that bindings points to, so it has to come after the last use
        // of the pointer.
        drop_if_empty(scope);
    }
    return {};
}

// Only the first scope with commands runs. If a pane hook is bound on both the pane and its
// window, the pane's commands are returned, and the window's stay untouched, one-shot ones
// included.
std::vector<HookDispatch> HookStore::dispatch(const ScopeSelector& target, HookName hook) {
    switch (hooks::rules::hook_class(hook)) {
        case HookClass::Pane:
            if (target.kind() == ScopeSelector::Kind::Pane) {
                auto out = dispatch_in(panes_, std::get<PaneTarget>(target.value), hook);
                if (!out.empty()) return out;
            }
            return dispatch_window(target, hook);
        // A window hook fired at a pane starts at the window; the pane's own bindings are not
        // asked.
        case HookClass::Window:
            return dispatch_window(target, hook);
        case HookClass::Session:
            break;
    }
    // Session hooks can fire at a narrower target, so the session name is taken from whatever
    // target came. A global target leaves this null and goes straight to the global set.
    const SessionName* session = nullptr;
    switch (target.kind()) {
        case ScopeSelector::Kind::Global: break;
        case ScopeSelector::Kind::Session: session = &std::get<SessionName>(target.value); break;
        case ScopeSelector::Kind::Window: session = &std::get<WindowTarget>(target.value).session_name; break;
        case ScopeSelector::Kind::Pane: session = &std::get<PaneTarget>(target.value).session_name; break;
    }
    if (session) {
        auto out = dispatch_in(sessions_, *session, hook);
        if (!out.empty()) return out;
    }
    return global_session_.dispatch(hook);
}

std::vector<HookDispatch> HookStore::dispatch_window(const ScopeSelector& target, HookName hook) {
    // Stays empty for a session or global target, which names no single window; those use the
    // global window bindings.
    std::optional<WindowTarget> window;
    if (target.kind() == ScopeSelector::Kind::Window) {
        window = std::get<WindowTarget>(target.value);
    } else if (target.kind() == ScopeSelector::Kind::Pane) {
        const auto& pane = std::get<PaneTarget>(target.value);
        // A pane is reduced to the window that contains it, so a pane at window 2 finds what was
        // bound to window 2 of its session.
        window = WindowTarget{pane.session_name, pane.window_index};
    }
    if (window) {
        auto out = dispatch_in(windows_, *window, hook);
        if (!out.empty()) return out;
    }
    return global_window_.dispatch(hook);
}

// The flag picks the set that also holds the global pane hooks, matching the split in
// bindings_for.
std::vector<HookBindingView> HookStore::global_bindings_view(bool window_group, std::optional<HookName> only) const {
    return (window_group ? global_window_ : global_session_).views(only);
}

std::vector<HookBindingView> HookStore::session_bindings_view(const SessionName& session,
                                                              std::optional<HookName> only) const {
    return views_in(sessions_, session, only);
}

std::vector<HookBindingView> HookStore::window_bindings_view(const WindowTarget& window,
                                                             std::optional<HookName> only) const {
    return views_in(windows_, window, only);
}

std::vector<HookBindingView> HookStore::pane_bindings_view(const PaneTarget& pane, std::optional<HookName> only) const {
    return views_in(panes_, pane, only);
}

bool HookStore::remove_pane(const PaneTarget& pane) { return panes_.erase(pane) > 0; }

bool HookStore::remove_window(const WindowTarget& window) {
    // Both removals run before their results are joined. Put directly into the || below, the
    // second would be skipped whenever the first had erased something, and the pane bindings would
    // remain.
    const bool window_removed = windows_.erase(window) > 0;
    const bool panes_removed = erase_where(panes_, [&](const PaneTarget& pane) {
        return pane.session_name == window.session_name && pane.window_index == window.window_index;
    });
    return window_removed || panes_removed;
}

// As in remove_window, each map is cleared before the results are joined. True means that at least
// one binding entry went.
bool HookStore::remove_session(const SessionName& session) {
    const bool session_removed = sessions_.erase(session) > 0;
    const bool windows_removed =
        erase_where(windows_, [&](const WindowTarget& window) { return window.session_name == session; });
    const bool panes_removed = erase_where(panes_, [&](const PaneTarget& pane) { return pane.session_name == session; });
    return session_removed || windows_removed || panes_removed;
}

// All three maps are rebuilt under the new name before any is replaced, so a collision in the last
// one still leaves the store as it was. Keys of other sessions are copied unchanged.
proto::Result<void> HookStore::rename_session(const SessionName& from, const SessionName& to) {
    SessionName session_collision;
    auto sessions = renamed(
        sessions_, [&](const SessionName& name) { return name == from ? to : name; }, &session_collision);
    if (!sessions) return proto::fail(proto::ZenkError::server("hooks already exist for session " + to.str()));

    WindowTarget window_collision;
    // Windows are checked on their own, as they can clash when the session entries do not: window
    // 1 of both sessions would become one key, while window 1 of one and window 2 of the other fit
    // together.
    auto windows = renamed(
        windows_,
        [&](const WindowTarget& window) {
            return window.session_name == from ? WindowTarget{to, window.window_index} : window;
        },
        &window_collision);
    if (!windows) {
        return proto::fail(proto::ZenkError::server("hooks already exist for " + proto::to_string(window_collision)));
    }

    PaneTarget pane_collision;
    auto panes = renamed(
        panes_,
        [&](const PaneTarget& pane) {
            // Window and pane index stay as they are; only the session part of the key changes.
            return pane.session_name == from ? PaneTarget{to, pane.window_index, pane.pane_index} : pane;
        },
        &pane_collision);
    if (!panes) {
        return proto::fail(proto::ZenkError::server("hooks already exist for " + proto::to_string(pane_collision)));
    }

    // No collision is possible from here on, so the three maps change together.
    sessions_ = std::move(*sessions);
    windows_ = std::move(*windows);
    panes_ = std::move(*panes);
    return {};
}

// Takes all moves as one step, from old window index to new. Panes follow their window and keep
// their own index.
void HookStore::reindex_session_windows(const SessionName& session,
                                        const std::map<std::uint32_t, std::uint32_t>& moves) {
    auto new_index = [&](const SessionName& name, std::uint32_t index) -> std::optional<std::uint32_t> {
        // No value means that the key stays: it belongs to another session, is not listed, or
        // moves to where it already is.
        if (name != session) return std::nullopt;
        auto it = moves.find(index);
        if (it == moves.end() || it->second == index) return std::nullopt;
        return it->second;
    };
    WindowMap windows;
    // Moved entries wait here until those that stay are in place. With 1 to 2 and 2 to 1, both are
    // set aside and then inserted, so a swap does not overwrite either.
    std::vector<std::pair<WindowTarget, HookBindings>> moved_windows;
    for (auto& [key, bindings] : windows_) {
        if (auto index = new_index(key.session_name, key.window_index)) {
            moved_windows.emplace_back(WindowTarget{key.session_name, *index}, std::move(bindings));
        } else {
            windows.emplace(key, std::move(bindings));
        }
    }
    // A moved window wins its new index. If only 1 moves to 2, the bindings that had stayed at 2
    // are replaced.
    for (auto& [key, bindings] : moved_windows) windows.insert_or_assign(key, std::move(bindings));
    PaneMap panes;
    std::vector<std::pair<PaneTarget, HookBindings>> moved_panes;
    for (auto& [key, bindings] : panes_) {
        if (auto index = new_index(key.session_name, key.window_index)) {
            moved_panes.emplace_back(PaneTarget{key.session_name, *index, key.pane_index}, std::move(bindings));
        } else {
            panes.emplace(key, std::move(bindings));
        }
    }
    // The same rule for panes: a moved pane replaces one that stayed under the same window and
    // pane index.
    for (auto& [key, bindings] : moved_panes) panes.insert_or_assign(key, std::move(bindings));
    // The old maps now hold bindings that were moved from, so both must be replaced before the
    // store is used again.
    windows_ = std::move(windows);
    panes_ = std::move(panes);
}

}  // namespace zenk::core
