/*
 * Holds the fixed rules for hooks: their display order, the scopes that accept them, and the names
 * refused at registration or left out of listings. Classification starts in hook_class; hook_group
 * and validate_hook_scope build on its answer, and validate_hook_registration puts a refusal list
 * in front of the scope check. The display order is written as text and converted to HookName
 * values once, on first use. That one table then serves both display_order and
 * shipped_global_hooks, so the two agree on order.
 */
#include "zenk/core/hooks/rules.hpp"
#include "zenk/types/broken_invariant.hpp"

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zenk::core::hooks::rules {

namespace {

using proto::HookName;

// The order is significant, because listings return it as it stands, and it is not alphabetical:
// client-light-theme follows client-session-changed, and the paste-buffer names come last. The
// size 70 is repeated in display_order_table, so a new entry means changing both.
constexpr std::array<std::string_view, 70> kDisplayOrderTexts = {
    "after-bind-key",        "after-capture-pane",     "after-copy-mode",       "after-display-message",
    "after-display-panes",   "after-kill-pane",        "after-list-buffers",    "after-list-clients",
    "after-list-keys",       "after-list-panes",       "after-list-sessions",   "after-list-windows",
    "after-load-buffer",     "after-lock-server",      "after-new-session",     "after-new-window",
    "after-paste-buffer",    "after-pipe-pane",        "after-queue",           "after-refresh-client",
    "after-rename-session",  "after-rename-window",    "after-resize-pane",     "after-resize-window",
    "after-save-buffer",     "after-select-layout",    "after-select-pane",     "after-select-window",
    "after-send-keys",       "after-set-buffer",       "after-set-environment", "after-set-hook",
    "after-set-option",      "after-show-environment", "after-show-messages",   "after-show-options",
    "after-split-window",    "after-unbind-key",       "alert-activity",        "alert-bell",
    "alert-silence",         "client-active",          "client-attached",       "client-detached",
    "client-focus-in",       "client-focus-out",       "client-resized",        "client-session-changed",
    "client-light-theme",    "client-dark-theme",      "command-error",         "pane-died",
    "pane-exited",           "pane-focus-in",          "pane-focus-out",        "pane-mode-changed",
    "pane-set-clipboard",    "pane-title-changed",     "session-closed",        "session-created",
    "session-renamed",       "session-window-changed", "window-layout-changed", "window-linked",
    "window-pane-changed",   "window-renamed",         "window-resized",        "window-unlinked",
    "paste-buffer-changed",  "paste-buffer-deleted",
};

const std::array<HookName, 70>& display_order_table() {
    // A function-local static is built on the first call, and concurrent first calls wait for it.
    // If the lambda throws, the table stays unbuilt and the next call tries again.
    static const std::array<HookName, 70> table = [] {
        std::array<HookName, 70> names{};
        for (std::size_t i = 0; i < kDisplayOrderTexts.size(); ++i) {
            const auto name = proto::hook_name_from_str(kDisplayOrderTexts[i]);
            // A misspelt entry stops here rather than leaving a default HookName in its slot,
            // which would show up as a wrong hook in listings.
            if (!name) throw BrokenInvariant("hook display order names an unknown hook");
            names[i] = *name;
        }
        return names;
    }();
    return table;
}

// Never raised by the server, so set-hook refuses them. (command-error and
// the two paste-buffer hooks are raised, and accepted like any other
// session-level hook.)
bool refused_at_registration(HookName hook) {
    // This list and the one in hidden_from_shipped_listing share just the two theme hooks.
    // PaneTitleChanged and WindowResized are refused here yet still listed, while CommandError is
    // accepted here yet hidden there.
    switch (hook) {
        case HookName::ClientLightTheme:
        case HookName::ClientDarkTheme:
        case HookName::PaneTitleChanged:
        case HookName::WindowResized:
            return true;
        default:
            return false;
    }
}

// Left out of the names a global listing shows without commands.
bool hidden_from_shipped_listing(HookName hook) {
    switch (hook) {
        case HookName::PasteBufferChanged:
        case HookName::PasteBufferDeleted:
        case HookName::ClientLightTheme:
        case HookName::ClientDarkTheme:
        case HookName::CommandError:
            return true;
        default:
            return false;
    }
}

const char* scope_word(proto::ScopeSelector::Kind kind) {
    switch (kind) {
        case proto::ScopeSelector::Kind::Global: return "global";
        case proto::ScopeSelector::Kind::Session: return "session";
        case proto::ScopeSelector::Kind::Window: return "window";
        case proto::ScopeSelector::Kind::Pane: return "pane";
    }
    // Gives a kind outside the four cases a defined result instead of running off the end of the
    // function.
    return "global";
}

}  // namespace

// Hooks not named in the switch count as session hooks, so a new window or pane hook needs a case
// here, or it will be accepted in session scope and refused in its own.
HookClass hook_class(HookName hook) {
    switch (hook) {
        case HookName::WindowRenamed:
        case HookName::WindowLayoutChanged:
        case HookName::WindowPaneChanged:
        case HookName::WindowResized:
            return HookClass::Window;
        case HookName::PaneExited:
        case HookName::PaneModeChanged:
        case HookName::PaneDied:
        case HookName::PaneFocusIn:
        case HookName::PaneFocusOut:
        case HookName::PaneSetClipboard:
        case HookName::PaneTitleChanged:
            return HookClass::Pane;
        default:
            return HookClass::Session;
    }
}

// Window and pane hooks share one group: WindowRenamed and PaneDied both give WindowScope.
HookGroup hook_group(HookName hook) {
    return hook_class(hook) == HookClass::Session ? HookGroup::SessionScope : HookGroup::WindowScope;
}

// Global scope passes for every class, and the switch adds the scopes of the hook's own class. A
// pane hook may also be set on a window, but not the reverse: PaneDied passes with Window, while
// WindowRenamed with Pane returns an error.
proto::Result<void> validate_hook_scope(HookName hook, const proto::ScopeSelector& scope) {
    using Kind = proto::ScopeSelector::Kind;
    const Kind kind = scope.kind();
    bool accepted = kind == Kind::Global;
    switch (hook_class(hook)) {
        case HookClass::Session: accepted = accepted || kind == Kind::Session; break;
        case HookClass::Window: accepted = accepted || kind == Kind::Window; break;
        case HookClass::Pane: accepted = accepted || kind == Kind::Window || kind == Kind::Pane; break;
    }
    if (accepted) return {};
    return proto::fail(proto::ZenkError::server(std::string(proto::as_str(hook)) + " does not support " +
                                                scope_word(kind) + " scope"));
}

proto::Result<void> validate_hook_registration(HookName hook, const proto::ScopeSelector& scope) {
    // Checked before the scope, so WindowResized gets the "not supported" message even with a
    // window scope that would otherwise be valid.
    if (refused_at_registration(hook)) {
        return proto::fail(proto::ZenkError::message(std::string(proto::as_str(hook)) +
                                                     " is not supported: zenk does not dispatch this hook"));
    }
    return validate_hook_scope(hook, scope);
}

// The span views the static table, so it stays valid after the call and the caller owns nothing.
std::span<const HookName> display_order() { return display_order_table(); }

std::vector<HookName> shipped_global_hooks(HookGroup group, std::optional<HookName> only) {
    std::vector<HookName> names;
    for (const HookName hook : display_order_table()) {
        if (hook_group(hook) != group || hidden_from_shipped_listing(hook)) continue;
        // The filter narrows the listing and does not override it: asking for a hidden hook, or
        // one of the other group, gives an empty vector and no error.
        if (only && *only != hook) continue;
        names.push_back(hook);
    }
    return names;
}

}  // namespace zenk::core::hooks::rules
