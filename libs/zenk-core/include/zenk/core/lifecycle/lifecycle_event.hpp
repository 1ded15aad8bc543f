#pragma once

// LifecycleEvent: what the server raises when something happens to a client,
// session, window, pane or paste buffer, or after certain commands. Each event
// names the hook it triggers and carries just enough to find the objects
// involved: names and indexes, plus the last known ids of an object that may
// be gone by the time the event is delivered.
//
// Three views derive from an event: the scope at which the hook store looks up
// the hook's commands, the target the hook's commands start from, and the
// window the event is about.
//
// Plain values: copied, compared by value; safe to share once built.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "zenk/proto/identity.hpp"
#include "zenk/proto/names.hpp"

namespace zenk::core {

namespace lifecycle {

struct ClientAttached {
    proto::SessionName session_name;
    std::optional<std::string> client;
    friend bool operator==(const ClientAttached&, const ClientAttached&) = default;
};
struct ClientDetached {
    proto::SessionName session_name;
    std::optional<std::string> client;
    friend bool operator==(const ClientDetached&, const ClientDetached&) = default;
};
struct ClientSessionChanged {
    proto::SessionName session_name;
    std::optional<std::string> client;
    friend bool operator==(const ClientSessionChanged&, const ClientSessionChanged&) = default;
};
struct SessionCreated {
    proto::SessionName session_name;
    friend bool operator==(const SessionCreated&, const SessionCreated&) = default;
};
struct SessionClosed {
    proto::SessionName session_name;
    std::optional<std::uint32_t> session_id;  // recorded while the session still existed
    friend bool operator==(const SessionClosed&, const SessionClosed&) = default;
};
struct SessionRenamed {
    proto::SessionName session_name;  // the new name
    friend bool operator==(const SessionRenamed&, const SessionRenamed&) = default;
};
struct SessionWindowChanged {
    proto::SessionName session_name;
    friend bool operator==(const SessionWindowChanged&, const SessionWindowChanged&) = default;
};
struct WindowLinked {
    proto::SessionName session_name;
    std::optional<proto::WindowTarget> window;
    friend bool operator==(const WindowLinked&, const WindowLinked&) = default;
};
struct WindowUnlinked {
    proto::SessionName session_name;
    std::optional<proto::WindowTarget> window;
    std::optional<std::string> window_name;
    std::optional<std::uint32_t> window_id;
    friend bool operator==(const WindowUnlinked&, const WindowUnlinked&) = default;
};
struct WindowRenamed {
    proto::WindowTarget window;
    friend bool operator==(const WindowRenamed&, const WindowRenamed&) = default;
};
struct WindowLayoutChanged {
    proto::WindowTarget window;
    friend bool operator==(const WindowLayoutChanged&, const WindowLayoutChanged&) = default;
};
struct WindowPaneChanged {
    proto::WindowTarget window;
    friend bool operator==(const WindowPaneChanged&, const WindowPaneChanged&) = default;
};
struct AlertBell {
    proto::WindowTarget window;
    friend bool operator==(const AlertBell&, const AlertBell&) = default;
};
struct AlertActivity {
    proto::WindowTarget window;
    friend bool operator==(const AlertActivity&, const AlertActivity&) = default;
};
struct AlertSilence {
    proto::WindowTarget window;
    friend bool operator==(const AlertSilence&, const AlertSilence&) = default;
};
struct PaneExited {
    proto::PaneTarget pane;
    std::optional<std::string> window_name;
    std::optional<std::uint32_t> pane_id;
    std::optional<std::uint32_t> window_id;
    friend bool operator==(const PaneExited&, const PaneExited&) = default;
};
struct PaneModeChanged {
    proto::PaneTarget pane;
    friend bool operator==(const PaneModeChanged&, const PaneModeChanged&) = default;
};
struct PasteBufferChanged {
    std::string buffer_name;
    friend bool operator==(const PasteBufferChanged&, const PasteBufferChanged&) = default;
};
struct PasteBufferDeleted {
    std::string buffer_name;
    friend bool operator==(const PasteBufferDeleted&, const PasteBufferDeleted&) = default;
};
struct AfterSelectWindow {
    proto::WindowTarget window;
    friend bool operator==(const AfterSelectWindow&, const AfterSelectWindow&) = default;
};
struct AfterSelectPane {
    proto::PaneTarget pane;
    friend bool operator==(const AfterSelectPane&, const AfterSelectPane&) = default;
};
struct AfterSendKeys {
    proto::PaneTarget pane;
    friend bool operator==(const AfterSendKeys&, const AfterSendKeys&) = default;
};
struct AfterSetOption {
    std::optional<proto::SessionName> session_name;
    friend bool operator==(const AfterSetOption&, const AfterSetOption&) = default;
};

}  // namespace lifecycle

class LifecycleEvent {
public:
    // The 23 cases; the alternative index is the case number.
    using Value = std::variant<lifecycle::ClientAttached, lifecycle::ClientDetached, lifecycle::ClientSessionChanged,
                               lifecycle::SessionCreated, lifecycle::SessionClosed, lifecycle::SessionRenamed,
                               lifecycle::SessionWindowChanged, lifecycle::WindowLinked, lifecycle::WindowUnlinked,
                               lifecycle::WindowRenamed, lifecycle::WindowLayoutChanged, lifecycle::WindowPaneChanged,
                               lifecycle::AlertBell, lifecycle::AlertActivity, lifecycle::AlertSilence,
                               lifecycle::PaneExited, lifecycle::PaneModeChanged, lifecycle::PasteBufferChanged,
                               lifecycle::PasteBufferDeleted, lifecycle::AfterSelectWindow,
                               lifecycle::AfterSelectPane, lifecycle::AfterSendKeys, lifecycle::AfterSetOption>;

    // An event converts implicitly from each of its cases. These and the
    // members below are defined out of line (lifecycle_event.cpp): the
    // variant's construction, copy, move, destruction and comparison are
    // compiled once there, not in every file that raises or passes on an event.
    // NOLINTBEGIN(google-explicit-constructor): implicit by design
    LifecycleEvent(lifecycle::ClientAttached event);
    LifecycleEvent(lifecycle::ClientDetached event);
    LifecycleEvent(lifecycle::ClientSessionChanged event);
    LifecycleEvent(lifecycle::SessionCreated event);
    LifecycleEvent(lifecycle::SessionClosed event);
    LifecycleEvent(lifecycle::SessionRenamed event);
    LifecycleEvent(lifecycle::SessionWindowChanged event);
    LifecycleEvent(lifecycle::WindowLinked event);
    LifecycleEvent(lifecycle::WindowUnlinked event);
    LifecycleEvent(lifecycle::WindowRenamed event);
    LifecycleEvent(lifecycle::WindowLayoutChanged event);
    LifecycleEvent(lifecycle::WindowPaneChanged event);
    LifecycleEvent(lifecycle::AlertBell event);
    LifecycleEvent(lifecycle::AlertActivity event);
    LifecycleEvent(lifecycle::AlertSilence event);
    LifecycleEvent(lifecycle::PaneExited event);
    LifecycleEvent(lifecycle::PaneModeChanged event);
    LifecycleEvent(lifecycle::PasteBufferChanged event);
    LifecycleEvent(lifecycle::PasteBufferDeleted event);
    LifecycleEvent(lifecycle::AfterSelectWindow event);
    LifecycleEvent(lifecycle::AfterSelectPane event);
    LifecycleEvent(lifecycle::AfterSendKeys event);
    LifecycleEvent(lifecycle::AfterSetOption event);
    // NOLINTEND(google-explicit-constructor)

    LifecycleEvent(const LifecycleEvent& other);
    LifecycleEvent(LifecycleEvent&& other) noexcept;
    LifecycleEvent& operator=(const LifecycleEvent& other);
    LifecycleEvent& operator=(LifecycleEvent&& other) noexcept;
    ~LifecycleEvent();

    const Value& value() const { return value_; }

    // The hook this event triggers.
    proto::HookName hook() const;
    // Where the hook store looks up the hook's commands (it falls back to wider scopes itself).
    proto::ScopeSelector scope() const;
    // Where the hook's commands start their target context; none for paste-buffer events
    // and for a set-option without a session.
    std::optional<proto::Target> current_target() const;
    // The window the event is about, when it is about one.
    std::optional<proto::WindowTarget> window_target() const;

    friend bool operator==(const LifecycleEvent& a, const LifecycleEvent& b);

private:
    Value value_;
};

}  // namespace zenk::core
