/*
 * Formats a lifecycle event as the text lines that control clients receive.
 * collect_control_notifications visits the event with ControlNotificationCollector, whose overload
 * for that kind appends at most one line per client, in the order of the client snapshots. Most
 * overloads look up the session, window or pane in the server state as it is now, not as it was
 * when the event was raised, and add nothing when it is gone. The caller must therefore hold the
 * state lock throughout. Names taken from clients, windows and buffers are escaped so that a
 * control byte in them cannot break a line.
 */
#include "hooks/notifications.hpp"

#include <charconv>
#include <variant>

#include "zenk/core/lifecycle/lifecycle_event.hpp"
#include "format_runtime/runtime_format_context.hpp"
#include "state/server_state.hpp"
#include "hooks/lifecycle_consumer.hpp"
#include "zenk/text/octal_escape.hpp"
#include "zenk/text/utf8.hpp"

namespace zenk::server {

namespace control {

std::string escape_notification_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        // Without the cast, a platform with signed char would see UTF-8 bytes such as 0xC3 as
        // negative, hence below 0x20, and escape them. As unsigned values they are copied
        // unchanged, so multi-byte characters survive.
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped as well, so that one in a name cannot be mistaken for the start
        // of an escape. Tab (0x09) and DEL (0x7F) are escaped, while a space (0x20) is kept.
        if (byte < 0x20 || byte == 0x7F || byte == '\\') {
            text::append_octal_escape(out, byte);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string format_control_message_line(std::string_view message) {
    return "%message " + text::octal_escape_unprintable(message);
}

}  // namespace control

namespace {

namespace lc = core::lifecycle;
using control::escape_notification_name;

constexpr std::string_view kLayoutChangeTemplate =
    "%layout-change #{window_id} #{window_layout} #{window_visible_layout} #{window_raw_flags}";

// Compares window ids rather than indexes, because the same window may be held by several
// sessions. The client's session name was copied under an earlier lock, so the session may be gone
// by now, which counts as not having the window.
bool control_snapshot_session_has_window(const ServerState& state, const ControlClientSnapshot& client,
                                         proto::WindowId window) {
    if (!client.session) return false;
    const core::Session* session = state.sessions.session(*client.session);
    if (session == nullptr) return false;
    for (const auto& [index, candidate] : session->windows) {
        if (candidate.id == window) return true;
    }
    return false;
}

// Null when either the session or the window index no longer exists, so callers must check. The
// pointer refers into the state and is good only while the lock is held.
const core::Window* control_window_for(const ServerState& state, const proto::WindowTarget& target) {
    const core::Session* session = state.sessions.session(target.session_name);
    return session == nullptr ? nullptr : session->window_at(target.window_index);
}

// The client name as a client id: an optional "+", then decimal digits.
std::optional<std::uint32_t> control_client_number(std::string_view name) {
    // Drops one plus at most: "+12" and "12" both give 12, while "+" alone and "++12" give
    // nothing.
    if (!name.empty() && name.front() == '+') name.remove_prefix(1);
    if (name.empty()) return std::nullopt;
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), value);
    // The whole text has to be a number that fits 32 bits. "12a" stops before its end, 4294967296
    // is out of range, and "-1" is refused because from_chars takes a minus only for signed types.
    if (error != std::errc() || end != name.data() + name.size()) return std::nullopt;
    return value;
}

using ControlNotifications = std::vector<ControlNotification>;

// Includes clients that have no session. Since every client gets the same text, this is the result
// that uniform_broadcast_line can recognise and turn into a broadcast.
void control_to_all(ControlNotifications& out, const std::vector<ControlClientSnapshot>& clients,
                    const std::string& line) {
    for (const ControlClientSnapshot& client : clients) out.push_back({client.pid, line});
}

// The linked form for clients whose session shows the window, the unlinked
// form for the other clients on a session.
void control_window_membership(ControlNotifications& out, const ServerState& state,
                               const std::vector<ControlClientSnapshot>& clients, proto::WindowId window,
                               std::string_view linked, std::string_view unlinked, const std::string& tail) {
    for (const ControlClientSnapshot& client : clients) {
        if (!client.session) continue;
        const std::string_view head = control_snapshot_session_has_window(state, client, window) ? linked : unlinked;
        // The tail is appended as it stands, so a caller that has one must begin it with a space.
        out.push_back({client.pid, std::string(head) + " " + proto::to_string(window) + tail});
    }
}

// Holds references only, so it must not outlive the visit it is built for. The operators are const
// yet can append, because const covers the reference and not the vector behind it.
struct ControlNotificationCollector {
    const ServerState& state;
    const std::vector<ControlClientSnapshot>& clients;
    ControlNotifications& out;

    void operator()(const lc::ClientDetached& event) const {
        if (event.client) control_to_all(out, clients, "%client-detached " + escape_notification_name(*event.client));
    }
    void operator()(const lc::ClientSessionChanged& event) const {
        if (!event.client) return;
        const core::Session* session = state.sessions.session(event.session_name);
        if (session == nullptr) return;
        const std::string described = proto::to_string(session->id) + " " + session->name.str();
        // A client whose pid equals this number is the one that switched and gets %session-changed
        // without a name. If the event names "10", client 10 gets that form and client 20 gets
        // %client-session-changed with the name. A name that is not a number matches nobody, so
        // each client on a session gets the second form.
        const std::optional<std::uint32_t> number = control_client_number(*event.client);
        for (const ControlClientSnapshot& client : clients) {
            if (!client.session) continue;
            if (number && *number == client.pid) {
                out.push_back({client.pid, "%session-changed " + described});
            } else {
                out.push_back({client.pid,
                               "%client-session-changed " + escape_notification_name(*event.client) + " " + described});
            }
        }
    }
    void operator()(const lc::SessionCreated&) const { control_to_all(out, clients, "%sessions-changed"); }
    // The line carries no id or name, so a session already removed from the state needs no lookup.
    void operator()(const lc::SessionClosed&) const { control_to_all(out, clients, "%sessions-changed"); }
    void operator()(const lc::SessionRenamed& event) const {
        const core::Session* session = state.sessions.session(event.session_name);
        // A session that can no longer be found under the event's name, for instance because it
        // was renamed again, gives no line.
        if (session == nullptr) return;
        control_to_all(out, clients, "%session-renamed " + proto::to_string(session->id) + " " + session->name.str());
    }
    void operator()(const lc::SessionWindowChanged& event) const {
        const core::Session* session = state.sessions.session(event.session_name);
        if (session == nullptr) return;
        // Reads the window that is active now. If a session moves to window 2 and then to window 3
        // before the first event is handled, both lines name window 3.
        const core::Window* window = session->window_at(session->active_window);
        if (window == nullptr) return;
        control_to_all(out, clients,
                       "%session-window-changed " + proto::to_string(session->id) + " " + proto::to_string(window->id));
    }
    void operator()(const lc::WindowLinked& event) const {
        if (!event.window) return;
        const core::Window* window = control_window_for(state, *event.window);
        if (window == nullptr) return;
        control_window_membership(out, state, clients, window->id, "%window-add", "%unlinked-window-add", "");
    }
    void operator()(const lc::WindowUnlinked& event) const {
        // The id recorded in the event comes first, because the window may already have left the
        // state. The lookup by target serves events without a recorded id, and when neither yields
        // one no line is sent.
        std::optional<proto::WindowId> id;
        if (event.window_id) {
            id = proto::WindowId(*event.window_id);
        } else if (event.window) {
            if (const core::Window* window = control_window_for(state, *event.window)) id = window->id;
        }
        if (!id) return;
        // The window has left the session by now: membership is the session
        // the event names, not what the session still holds.
        const std::string tail = " " + proto::to_string(*id);
        for (const ControlClientSnapshot& client : clients) {
            if (!client.session) continue;
            // For a window unlinked from session a, a client on a gets %window-close and a client
            // on b gets %unlinked-window-close.
            const bool held = *client.session == event.session_name;
            out.push_back({client.pid, (held ? "%window-close" : "%unlinked-window-close") + tail});
        }
    }
    void operator()(const lc::WindowRenamed& event) const {
        const core::Window* window = control_window_for(state, event.window);
        if (window == nullptr) return;
        // A window without a name still gives a line, ending in the space that precedes the empty
        // name.
        control_window_membership(out, state, clients, window->id, "%window-renamed", "%unlinked-window-renamed",
                                  " " + escape_notification_name(window->name.value_or("")));
    }
    void operator()(const lc::WindowLayoutChanged& event) const {
        const core::Window* window = control_window_for(state, event.window);
        if (window == nullptr || window->panes.empty()) return;
        // Expanded once, against the session and index the event names, and sent unchanged to
        // clients on other sessions that hold the same window. There is no unlinked form: clients
        // whose session lacks the window get nothing.
        const std::string line = format_runtime::expand_for_target(state, kLayoutChangeTemplate,
                                                                   proto::Target{proto::Target::Value(event.window)});
        for (const ControlClientSnapshot& client : clients) {
            if (control_snapshot_session_has_window(state, client, window->id)) out.push_back({client.pid, line});
        }
    }
    void operator()(const lc::WindowPaneChanged& event) const {
        const core::Window* window = control_window_for(state, event.window);
        if (window == nullptr) return;
        // As with the session's active window, this is the pane active when the line is formatted,
        // which may be later than the change that raised the event.
        const core::Pane* pane = window->active();
        if (pane == nullptr) return;
        control_to_all(out, clients,
                       "%window-pane-changed " + proto::to_string(window->id) + " " + proto::to_string(pane->id));
    }
    void operator()(const lc::PaneModeChanged& event) const {
        const core::Window* window =
            control_window_for(state, proto::WindowTarget{event.pane.session_name, event.pane.window_index});
        if (window == nullptr) return;
        // The event gives the pane's position, while the line needs its id, so the pane must still
        // be at that index.
        const core::Pane* pane = window->pane(event.pane.pane_index);
        if (pane == nullptr) return;
        control_to_all(out, clients, "%pane-mode-changed " + proto::to_string(pane->id));
    }
    void operator()(const lc::PasteBufferChanged& event) const {
        control_to_all(out, clients, "%paste-buffer-changed " + escape_notification_name(event.buffer_name));
    }
    // The name comes from the event itself, so the line can be built although the buffer is no
    // longer there to look up.
    void operator()(const lc::PasteBufferDeleted& event) const {
        control_to_all(out, clients, "%paste-buffer-deleted " + escape_notification_name(event.buffer_name));
    }
    // Catches the kinds without an overload above, such as ClientAttached and PaneExited, and adds
    // no line. Overload resolution prefers the exact non-template operators. A new event kind
    // therefore compiles without a change here but stays silent to control clients until it gets
    // its own operator.
    template <typename Other>
    void operator()(const Other&) const {}
};

}  // namespace

std::vector<ControlNotification> collect_control_notifications(const ServerState& state,
                                                               const QueuedLifecycleEvent& event,
                                                               const std::vector<ControlClientSnapshot>& clients) {
    ControlNotifications out;
    std::visit(ControlNotificationCollector{state, clients, out}, event.event.value());
    return out;
}

}  // namespace zenk::server
