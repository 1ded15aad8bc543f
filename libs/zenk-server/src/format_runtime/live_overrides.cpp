// The live overrides: values that always come from the live state before
// any stored or named value (geometry as a client sees it, automatic window
// names, window flags, alerts, links and the session size).
#include <algorithm>
#include <array>

#include "format_runtime/variables.hpp"
#include "format_runtime/visible_geometry.hpp"
#include "state/server_state.hpp"

namespace zenk::server::format_runtime::detail {

namespace {

using Value = std::optional<std::string>;
using Context = RuntimeFormatContext;

// The last row or column of a span starting at `start`, and 0 rather than -1
// for an empty span at 0.
std::uint16_t last16(std::uint16_t start, std::uint16_t size) {
    // The last cell is one before the end: start 10 and size 5 give 14. Only an end of 0 is held
    // at 0, where subtracting would wrap to 65535 in the unsigned result.
    std::uint16_t end = sum16(start, size);
    return end == 0 ? 0 : static_cast<std::uint16_t>(end - 1);
}

// Without a window there is no value, but a window without a session answers "0", since the alert
// flags are kept on the session's link to the window.
Value window_flag(const Context& c, std::uint8_t bit) {
    if (!c.window_index) return std::nullopt;
    if (!c.session) return "0";
    return bool_string((c.session->winlink_alert_flags(*c.window_index) & bit) != 0);
}

// Reads the session's own alert flags, so unlike `window_flag` it needs no window index and has no
// value without a session.
Value session_flag(const Context& c, std::uint8_t bit) {
    if (!c.session) return std::nullopt;
    return bool_string((c.session->session_alert_flags() & bit) != 0);
}

// "#" for activity, "!" for bell, "~" for silence, in that order.
std::string alert_marks(std::uint8_t flags) {
    // Several alerts can be set at once, so the marks add up: activity with silence gives "#~",
    // and no alert gives empty text.
    std::string marks;
    if (flags & core::kAlertActivity) marks += '#';
    if (flags & core::kAlertBell) marks += '!';
    if (flags & core::kAlertSilence) marks += '~';
    return marks;
}

// The link variables dereference the session, window index and state, so each checks this first
// and has no value if one is missing.
bool has_link_slot(const Context& c) { return c.session && c.window_index && c.state; }

Value session_size(const Context& c, bool width) {
    // A hidden size or a session with no attached client gives empty text, which is a value and
    // ends the lookup. A size that can't be found gives none at all.
    if (c.hide_session_size || c.session_attached_count() == 0) return std::string();
    auto size = geometry::visible_session_size(c);
    if (!size) return std::nullopt;
    return decimal(width ? size->cols : size->rows);
}

// One variable and the function that reads it from the context. A function may return nothing, and
// `live_override` passes that on.
struct Override {
    std::string_view name;
    Value (*value)(const Context&);
};

// Sorted by name.
constexpr std::array<Override, 24> kOverrides{{
    {"pane_at_bottom",
     [](const Context& c) -> Value {
         auto pane = geometry::visible_pane_snapshot(c);
         if (!pane) return std::nullopt;
         auto window = geometry::visible_window_snapshot(c);
         // A pane at row 12 with height 12 ends at 24 and so touches the bottom of a 24-row
         // window. If the window can't be found the answer is false, not a missing value.
         return bool_string(window && sum16(pane->y, pane->height) >= window->height);
     }},
    {"pane_bottom",
     [](const Context& c) -> Value {
         auto pane = geometry::visible_pane_snapshot(c);
         if (!pane) return std::nullopt;
         // The row is inclusive: a pane at row 12 with height 12 has its bottom at 23.
         return decimal(last16(pane->y, pane->height));
     }},
    {"pane_height",
     [](const Context& c) -> Value {
         auto pane = geometry::visible_pane_snapshot(c);
         if (!pane) return std::nullopt;
         return decimal(pane->height);
     }},
    {"pane_width",
     [](const Context& c) -> Value {
         auto pane = geometry::visible_pane_snapshot(c);
         if (!pane) return std::nullopt;
         return decimal(pane->width);
     }},
    {"session_activity_flag", [](const Context& c) { return session_flag(c, core::kAlertActivity); }},
    {"session_alert",
     [](const Context& c) -> Value {
         if (!c.session) return std::nullopt;
         return alert_marks(c.session->session_alert_flags());
     }},
    {"session_alerts",
     [](const Context& c) -> Value {
         if (!c.session) return std::nullopt;
         std::string out;
         for (std::uint32_t index : c.session->alerted_window_indexes()) {
             std::string marks = alert_marks(c.session->winlink_alert_flags(index));
             // An index without one of the three marks is left out entirely, so the list never
             // holds a bare number.
             if (marks.empty()) continue;
             if (!out.empty()) out += ',';
             // Window 1 with activity and bell and window 3 with silence give "1#!,3~".
             out += decimal(index) + marks;
         }
         return out;
     }},
    {"session_bell_flag", [](const Context& c) { return session_flag(c, core::kAlertBell); }},
    {"session_height", [](const Context& c) { return session_size(c, false); }},
    {"session_silence_flag", [](const Context& c) { return session_flag(c, core::kAlertSilence); }},
    {"session_width", [](const Context& c) { return session_size(c, true); }},
    {"window_activity_flag", [](const Context& c) { return window_flag(c, core::kAlertActivity); }},
    {"window_bell_flag", [](const Context& c) { return window_flag(c, core::kAlertBell); }},
    {"window_flags", [](const Context& c) -> Value { return printable_window_flags(c, true); }},
    {"window_height",
     [](const Context& c) -> Value {
         auto window = geometry::visible_window_snapshot(c);
         if (!window) return std::nullopt;
         return decimal(window->height);
     }},
    {"window_layout", [](const Context& c) { return geometry::unzoomed_window_layout(c); }},
    {"window_linked",
     [](const Context& c) -> Value {
         if (!has_link_slot(c)) return std::nullopt;
         // The count includes this link itself, so a window is linked only from two upward.
         return bool_string(window_link_count(*c.state, c.session->name, *c.window_index) > 1);
     }},
    {"window_linked_sessions",
     [](const Context& c) -> Value {
         if (!has_link_slot(c)) return std::nullopt;
         return decimal(window_linked_session_count(*c.state, c.session->name, *c.window_index));
     }},
    {"window_linked_sessions_list",
     [](const Context& c) -> Value {
         if (!has_link_slot(c)) return std::nullopt;
         std::string out;
         for (const auto& name : window_linked_sessions_list(*c.state, c.session->name, *c.window_index)) {
             // The comma goes before every name but the first, so one session gives just its name.
             if (!out.empty()) out += ',';
             out += name.str();
         }
         return out;
     }},
    {"window_name",
     [](const Context& c) -> Value {
         // An automatic name wins; the name from the base context is used only when there is none.
         if (auto name = c.automatic_window_name()) return name;
         return c.base.format_value_by_name("window_name");
     }},
    {"window_raw_flags", [](const Context& c) -> Value { return printable_window_flags(c, false); }},
    {"window_silence_flag", [](const Context& c) { return window_flag(c, core::kAlertSilence); }},
    {"window_visible_layout", [](const Context& c) { return geometry::unzoomed_window_layout(c); }},
    {"window_width",
     [](const Context& c) -> Value {
         auto window = geometry::visible_window_snapshot(c);
         if (!window) return std::nullopt;
         return decimal(window->width);
     }},
}};

// `live_override` finds names by binary search, so an entry out of order must stop the build.
static_assert(std::ranges::is_sorted(kOverrides, {}, &Override::name));

}  // namespace

// Builds the marks in a fixed order: alerts, then current or last window, then zoom. `escape`
// doubles the activity "#", which is special in format text. An active, zoomed window with
// activity gives "##*Z" escaped and "#*Z" raw.
std::string printable_window_flags(const RuntimeFormatContext& c, bool escape) {
    std::string flags;
    if (c.session && c.window_index) {
        const std::uint8_t alerts = c.session->winlink_alert_flags(*c.window_index);
        if (alerts & core::kAlertActivity) flags += escape ? "##" : "#";
        if (alerts & core::kAlertBell) flags += '!';
        if (alerts & core::kAlertSilence) flags += '~';
    }
    // The active mark takes precedence, so a window never shows both "*" and "-".
    if (c.base.format_value_by_name("window_active") == "1") {
        flags += '*';
    } else if (c.base.format_value_by_name("window_last_flag") == "1") {
        flags += '-';
    }
    if (c.window && c.window->zoomed) flags += 'Z';
    return flags;
}

// An empty result means either that the name is not in the table or that its function had no value
// in this context; the caller can't tell which from the result.
std::optional<std::string> live_override(const RuntimeFormatContext& context, std::string_view name) {
    auto it = std::ranges::lower_bound(kOverrides, name, {}, &Override::name);
    // The search stops at the first name not below the one asked for, which may be a different
    // variable, so equality is checked before its function is called.
    if (it == kOverrides.end() || it->name != name) return std::nullopt;
    return it->value(context);
}

}  // namespace zenk::server::format_runtime::detail
