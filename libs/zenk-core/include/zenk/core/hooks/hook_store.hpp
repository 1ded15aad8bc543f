#pragma once

// HookStore: the hook commands users attach to server events with set-hook,
// at global, session, window and pane scope.
//
// When an event happens, `dispatch` answers the commands of the most specific
// scope that has any for the hook (pane, then window, then global for window
// and pane hooks; session, then global for session hooks) and forgets the
// one-shot ones it hands out, so a narrower scope hides the wider ones until it
// runs dry. A session, window or pane has an entry only while it holds a hook.
// The store follows sessions, windows and panes as they are destroyed or a
// session is renamed.
//
// Thread-safety: external synchronization required. It lives in the server
// state, whose lock serialises every call; dispatch changes the store.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "zenk/core/hooks/bindings.hpp"
#include "zenk/core/hooks/rules.hpp"
#include "zenk/proto/error.hpp"
#include "zenk/proto/identity.hpp"
#include "zenk/proto/names.hpp"

namespace zenk::core {

struct WindowTargetHash {
    std::size_t operator()(const proto::WindowTarget& target) const noexcept;
};
struct PaneTargetHash {
    std::size_t operator()(const proto::PaneTarget& target) const noexcept;
};

class HookStore {
public:
    // Stores a command after the scope check; answers the index it went to.
    proto::Result<std::uint32_t> set_with_options(const proto::ScopeSelector& scope, proto::HookName hook,
                                                  std::string command, proto::HookLifecycle lifecycle,
                                                  const HookSetOptions& options);
    proto::Result<void> unset(const proto::ScopeSelector& scope, proto::HookName hook,
                              std::optional<std::uint32_t> index);

    // The commands to run for the hook at the target, in index order.
    std::vector<HookDispatch> dispatch(const proto::ScopeSelector& target, proto::HookName hook);
    // The window step of dispatch: the target's window, else the global window hooks.
    std::vector<HookDispatch> dispatch_window(const proto::ScopeSelector& target, proto::HookName hook);

    // The global window hooks (`window_group`) or the global session hooks.
    std::vector<HookBindingView> global_bindings_view(bool window_group,
                                                      std::optional<proto::HookName> only = std::nullopt) const;
    std::vector<HookBindingView> session_bindings_view(const proto::SessionName& session,
                                                       std::optional<proto::HookName> only = std::nullopt) const;
    std::vector<HookBindingView> window_bindings_view(const proto::WindowTarget& window,
                                                      std::optional<proto::HookName> only = std::nullopt) const;
    std::vector<HookBindingView> pane_bindings_view(const proto::PaneTarget& pane,
                                                    std::optional<proto::HookName> only = std::nullopt) const;

    static std::vector<proto::HookName> shipped_global_hooks(hooks::rules::HookGroup group,
                                                             std::optional<proto::HookName> only = std::nullopt) {
        return hooks::rules::shipped_global_hooks(group, only);
    }

    // Each answers true when any hook went.
    bool remove_pane(const proto::PaneTarget& pane);
    bool remove_window(const proto::WindowTarget& window);
    bool remove_session(const proto::SessionName& session);

    // Moves every session, window and pane hook of `from` to `to`; fails,
    // changing nothing, when `to` already has hooks at the same place.
    proto::Result<void> rename_session(const proto::SessionName& from, const proto::SessionName& to);
    // Files the session's window and pane hooks under the new window indexes
    // of `moves` (old index to new); moved hooks replace any left there.
    void reindex_session_windows(const proto::SessionName& session,
                                 const std::map<std::uint32_t, std::uint32_t>& moves);

private:
    using SessionMap = std::unordered_map<proto::SessionName, HookBindings>;
    using WindowMap = std::unordered_map<proto::WindowTarget, HookBindings, WindowTargetHash>;
    using PaneMap = std::unordered_map<proto::PaneTarget, HookBindings, PaneTargetHash>;

    // The bindings a set or unset at this scope works on; null for unset when absent.
    HookBindings* bindings_for(const proto::ScopeSelector& scope, proto::HookName hook, bool create);
    void drop_if_empty(const proto::ScopeSelector& scope);

    HookBindings global_session_;
    HookBindings global_window_;
    SessionMap sessions_;
    WindowMap windows_;
    PaneMap panes_;
};

}  // namespace zenk::core
