/*
 * Wraps one lifecycle event in a variant and answers questions about it: which hook it fires,
 * which scope that hook is looked up in, and which session, window or pane it concerns. The
 * constructors fill the variant. The hook comes from a table indexed by the variant's position,
 * while the scope and target methods visit the held event and branch at compile time on concepts
 * that group event types by the fields they carry. A new event type therefore needs a constructor,
 * a table entry at the matching position and a place in the right concept.
 */
#include "zenk/core/lifecycle/lifecycle_event.hpp"

#include <type_traits>

namespace zenk::core {

namespace {

using namespace lifecycle;
using proto::HookName;
using proto::PaneTarget;
using proto::ScopeSelector;
using proto::SessionName;
using proto::Target;
using proto::WindowTarget;

// Membership promises a session_name field that can be read directly, without a null check.
template <class T>
concept SessionCase = std::is_same_v<T, ClientAttached> || std::is_same_v<T, ClientDetached> ||
                      std::is_same_v<T, ClientSessionChanged> || std::is_same_v<T, SessionCreated> ||
                      std::is_same_v<T, SessionClosed> || std::is_same_v<T, SessionRenamed> ||
                      std::is_same_v<T, SessionWindowChanged>;

// Kept apart from the session group because these events also carry an optional window, which the
// target methods prefer over the session.
template <class T>
concept LinkCase = std::is_same_v<T, WindowLinked> || std::is_same_v<T, WindowUnlinked>;

// Members must have a window field that converts to both a scope and a target. Listing a type here
// is enough for the three visitors below to handle it.
template <class T>
concept WindowCase = std::is_same_v<T, WindowRenamed> || std::is_same_v<T, WindowLayoutChanged> ||
                     std::is_same_v<T, WindowPaneChanged> || std::is_same_v<T, AlertBell> ||
                     std::is_same_v<T, AlertActivity> || std::is_same_v<T, AlertSilence> ||
                     std::is_same_v<T, AfterSelectWindow>;

// Members must have a pane field; their window is derived from it through window_of.
template <class T>
concept PaneCase = std::is_same_v<T, PaneExited> || std::is_same_v<T, PaneModeChanged> ||
                   std::is_same_v<T, AfterSelectPane> || std::is_same_v<T, AfterSendKeys>;

// No field of these events is read below, since they belong to no session, window or pane.
template <class T>
concept BufferCase = std::is_same_v<T, PasteBufferChanged> || std::is_same_v<T, PasteBufferDeleted>;

// Drops the pane part and keeps the session name and window index.
WindowTarget window_of(const PaneTarget& pane) { return {pane.session_name, pane.window_index}; }

// Hooks in case order.
constexpr HookName kHooks[] = {
    HookName::ClientAttached,    HookName::ClientDetached,     HookName::ClientSessionChanged,
    HookName::SessionCreated,    HookName::SessionClosed,      HookName::SessionRenamed,
    HookName::SessionWindowChanged, HookName::WindowLinked,    HookName::WindowUnlinked,
    HookName::WindowRenamed,     HookName::WindowLayoutChanged, HookName::WindowPaneChanged,
    HookName::AlertBell,         HookName::AlertActivity,      HookName::AlertSilence,
    HookName::PaneExited,        HookName::PaneModeChanged,    HookName::PasteBufferChanged,
    HookName::PasteBufferDeleted, HookName::AfterSelectWindow, HookName::AfterSelectPane,
    HookName::AfterSendKeys,     HookName::AfterSetOption,
};
// Catches a missing or extra entry, but not a wrong order: swapping two entries still compiles and
// makes hook() return the wrong name.
static_assert(std::size(kHooks) == std::variant_size_v<LifecycleEvent::Value>);

}  // namespace

// Each constructor takes its event by value and moves it into the variant, where the argument's
// type alone selects the alternative and so the index used by hook().
LifecycleEvent::LifecycleEvent(ClientAttached event) : value_(std::move(event)) {}
LifecycleEvent::LifecycleEvent(ClientDetached event) : value_(std::move(event)) {}
LifecycleEvent::LifecycleEvent(ClientSessionChanged event) : value_(std::move(event)) {}
LifecycleEvent::LifecycleEvent(SessionCreated event) : value_(std::move(event)) {}
LifecycleEvent::LifecycleEvent(SessionClosed event) : value_(std::move(event)) {}
LifecycleEvent::LifecycleEvent(SessionRenamed event) : value_(std::move(event)) {}
LifecycleEvent::LifecycleEvent(SessionWindowChanged event) : value_(std::move(event)) {}
LifecycleEvent::LifecycleEvent(WindowLinked event) : value_(std::move(event)) {}
LifecycleEvent::LifecycleEvent(WindowUnlinked event) : value_(std::move(event)) {}
LifecycleEvent::LifecycleEvent(WindowRenamed event) : value_(std::move(event)) {}
LifecycleEvent::LifecycleEvent(WindowLayoutChanged event) : value_(std::move(event)) {}
LifecycleEvent::LifecycleEvent(WindowPaneChanged event) : value_(std::move(event)) {}
LifecycleEvent::LifecycleEvent(AlertBell event) : value_(std::move(event)) {}
LifecycleEvent::LifecycleEvent(AlertActivity event) : value_(std::move(event)) {}
LifecycleEvent::LifecycleEvent(AlertSilence event) : value_(std::move(event)) {}
LifecycleEvent::LifecycleEvent(PaneExited event) : value_(std::move(event)) {}
LifecycleEvent::LifecycleEvent(PaneModeChanged event) : value_(std::move(event)) {}
LifecycleEvent::LifecycleEvent(PasteBufferChanged event) : value_(std::move(event)) {}
LifecycleEvent::LifecycleEvent(PasteBufferDeleted event) : value_(std::move(event)) {}
LifecycleEvent::LifecycleEvent(AfterSelectWindow event) : value_(std::move(event)) {}
LifecycleEvent::LifecycleEvent(AfterSelectPane event) : value_(std::move(event)) {}
LifecycleEvent::LifecycleEvent(AfterSendKeys event) : value_(std::move(event)) {}
LifecycleEvent::LifecycleEvent(AfterSetOption event) : value_(std::move(event)) {}

LifecycleEvent::LifecycleEvent(const LifecycleEvent& other) = default;
LifecycleEvent::LifecycleEvent(LifecycleEvent&& other) noexcept = default;
LifecycleEvent& LifecycleEvent::operator=(const LifecycleEvent& other) = default;
LifecycleEvent& LifecycleEvent::operator=(LifecycleEvent&& other) noexcept = default;
LifecycleEvent::~LifecycleEvent() = default;

// Two events are equal only if they hold the same alternative with equal contents.
bool operator==(const LifecycleEvent& a, const LifecycleEvent& b) = default;

// Index 7, for example, gives WindowLinked, so the variant's alternatives must be declared in the
// table's order.
HookName LifecycleEvent::hook() const { return kHooks[value_.index()]; }

ScopeSelector LifecycleEvent::scope() const {
    return std::visit(
        [](const auto& e) -> ScopeSelector {
            using T = std::decay_t<decltype(e)>;
            // Link events scope to their session even when they carry a window; current_target()
            // chooses differently.
            if constexpr (SessionCase<T> || LinkCase<T>) {
                return {e.session_name};
            } else if constexpr (WindowCase<T>) {
                return {e.window};
            } else if constexpr (PaneCase<T>) {
                return {e.pane};
            } else if constexpr (BufferCase<T>) {
                return {ScopeSelector::Global{}};
            } else {
                // An event type left out of every concept stops the build here instead of being
                // treated as an option change.
                static_assert(std::is_same_v<T, AfterSetOption>);
                // The session is optional here: an option change without one belongs to the global
                // scope.
                if (e.session_name) return {*e.session_name};
                return {ScopeSelector::Global{}};
            }
        },
        value_);
}

// Gives the most specific target the event knows, or nothing when it concerns no session.
std::optional<Target> LifecycleEvent::current_target() const {
    return std::visit(
        [](const auto& e) -> std::optional<Target> {
            using T = std::decay_t<decltype(e)>;
            if constexpr (SessionCase<T>) {
                return Target{e.session_name};
            } else if constexpr (LinkCase<T>) {
                // Falls back to the session when the event names no window.
                if (e.window) return Target{*e.window};
                return Target{e.session_name};
            } else if constexpr (WindowCase<T>) {
                return Target{e.window};
            } else if constexpr (PaneCase<T>) {
                return Target{e.pane};
            } else if constexpr (BufferCase<T>) {
                return std::nullopt;
            } else {
                static_assert(std::is_same_v<T, AfterSetOption>);
                if (e.session_name) return Target{*e.session_name};
                return std::nullopt;
            }
        },
        value_);
}

// Narrower than current_target(): session, buffer and option events give nothing.
std::optional<WindowTarget> LifecycleEvent::window_target() const {
    return std::visit(
        [](const auto& e) -> std::optional<WindowTarget> {
            using T = std::decay_t<decltype(e)>;
            if constexpr (WindowCase<T>) {
                return e.window;
            } else if constexpr (PaneCase<T>) {
                return window_of(e.pane);
            } else if constexpr (LinkCase<T>) {
                // This field is already optional, so a link event without a window gives an empty
                // result and no session fallback.
                return e.window;
            } else {
                // Unlike the other visitors, this branch has no static_assert, so an ungrouped
                // event type would quietly end up here.
                return std::nullopt;
            }
        },
        value_);
}

}  // namespace zenk::core
