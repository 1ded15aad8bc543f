// The window commands that act on one session's windows in place:
// navigation, listing, renaming and resizing.
#include <algorithm>

#include "zenk/core/formats/context.hpp"
#include "zenk/core/formats/expand.hpp"
#include "zenk/proto/request_records_session.hpp"
#include "zenk/proto/response_records.hpp"
#include "zenk/server/handler_state.hpp"
#include "zenk/types/broken_invariant.hpp"

namespace zenk::server {

using proto::Result;
using proto::SessionName;
using proto::WindowTarget;
using proto::ZenkError;

namespace {

// Serves the commands that work on the windows of a single session. Navigation runs a selection
// step on the stored session and answers with the window that results, and listing renders one
// line per window from a format. Renaming and resizing change the session and then carry the
// change further: a rename to linked windows and the session group, a resize to the pane
// terminals.
constexpr std::string_view kDefaultWindowListFormat =
    "#{window_index}: #{window_name}#{window_raw_flags} (#{window_panes} panes) [#{window_width}x#{window_height}]";

// Shared frame of the four navigation commands. The step receives the mutable session, changes its
// active window and returns the resulting index or an error, which is passed on unchanged.
template <typename Step>
Result<WindowTarget> navigate(HandlerState& state, const SessionName& session, Step step) {
    core::Session* found = state.sessions.session_mut(session);
    if (!found) return std::unexpected(ZenkError::session_not_found(session.str()));
    auto index = step(*found);
    if (!index) return std::unexpected(index.error());
    return WindowTarget{session, *index};
}

}  // namespace

Result<WindowTarget> HandlerState::last_window(const SessionName& session) {
    return navigate(*this, session, [](core::Session& s) { return s.select_last_window(); });
}

Result<WindowTarget> HandlerState::next_window(const SessionName& session, bool alerts_only) {
    return navigate(*this, session, [&](core::Session& s) { return s.next_window_alert_mode(alerts_only); });
}

Result<WindowTarget> HandlerState::previous_window(const SessionName& session, bool alerts_only) {
    return navigate(*this, session, [&](core::Session& s) { return s.previous_window_alert_mode(alerts_only); });
}

// Unlike the other steps, the target index is known beforehand, yet the answer is still read from
// the session after the selection.
Result<WindowTarget> HandlerState::select_window(const WindowTarget& target) {
    // The return type is spelled out because the two return statements have different types, an
    // unexpected error and a plain index.
    return navigate(*this, target.session_name, [&](core::Session& s) -> Result<std::uint32_t> {
        if (auto selected = s.select_window(target.window_index); !selected) return std::unexpected(selected.error());
        return s.active_window;
    });
}

// Returns the windows twice: as structured entries and as the joined text for printing. Both come
// from the same rendering, so the text and the entries always agree.
Result<std::pair<std::vector<proto::WindowListEntry>, std::string>> HandlerState::list_windows(
    const SessionName& session, const std::optional<std::string>& format, std::uint64_t attached_clients) {
    const core::Session* found = sessions.session(session);
    if (!found) return std::unexpected(ZenkError::session_not_found(session.str()));
    core::FormatContext base = core::FormatContext::from_session(*found);
    // The number of attached clients is not part of the session, so the caller supplies it.
    base.session_attached = attached_clients;
    const std::string_view text = format ? std::string_view(*format) : kDefaultWindowListFormat;
    std::vector<proto::WindowListEntry> entries;
    std::string joined;
    for (const auto& [index, window] : found->windows) {
        const bool active = index == found->active_window;
        // last_window is optional; when it is unset it equals no index and no window is marked as
        // last.
        const bool last = found->last_window == index;
        // Each window starts from a fresh copy of the base, so pane values set for one window do
        // not leak into the next.
        core::FormatContext context = core::FormatContext(base).with_window(index, window, active, last);
        // The pane variables describe the window's active pane. Without one they keep whatever the
        // base context holds.
        if (const core::Pane* pane = window.active()) {
            context.pane_id = pane->id;
            context.pane_index = pane->index;
            context.pane_size = TerminalSize{pane->width, pane->height};
            context.pane_active = true;
        }
        // The runtime variables (flags, programs, alerts) come with the
        // server's runtime format context.
        std::string rendered = core::formats::format_expand(text, context);
        // Guards the narrowing cast of the pane count below, which would otherwise cut off the
        // high bits silently.
        if (window.panes.size() > UINT32_MAX) throw BrokenInvariant("pane count fits in u32");
        // The test is on the entries and not on the text, so a first window that renders as an
        // empty string still gets its separator.
        if (!entries.empty()) joined += "\n";
        joined += rendered;
        entries.push_back(proto::WindowListEntry{WindowTarget{session, index},
                                                 "@" + std::to_string(window.id.value),
                                                 window.name,
                                                 static_cast<std::uint32_t>(window.panes.size()),
                                                 TerminalSize{window.width, window.height},
                                                 window.layout_name,
                                                 active,
                                                 last,
                                                 std::move(rendered)});
    }
    // Two windows rendered as a and b give "a\nb\n". When nothing was rendered the output stays
    // empty and has no lone newline.
    std::string output = joined.empty() ? std::string() : joined + "\n";
    return std::pair{std::move(entries), std::move(output)};
}

// Renames the window and then ends automatic naming for it everywhere it is shown, so that the
// chosen name is not replaced later.
Result<WindowTarget> HandlerState::rename_window(const WindowTarget& target, std::string name) {
    const SessionName& session = target.session_name;
    core::Session* found = sessions.session_mut(session);
    if (!found) return std::unexpected(ZenkError::session_not_found(session.str()));
    if (auto renamed = found->rename_window(target.window_index, std::move(name)); !renamed) {
        return std::unexpected(renamed.error());
    }
    // The window can appear through link slots and, at the same index, in every member of the
    // session's group. A place found both ways is simply cleared twice.
    std::vector<WindowSlot> places = window_link_slots_for(session, target.window_index);
    for (const auto& member : sessions.session_group_members(session)) {
        places.push_back(WindowSlot{member, target.window_index});
    }
    for (const WindowSlot& place : places) clear_auto_named_window(place.session, place.window_index);
    // Linked windows are brought up to date before the group copies are made from this session.
    if (auto synced = synchronize_linked_window_from_slot(session, target.window_index); !synced) {
        return std::unexpected(synced.error());
    }
    if (auto synced = synchronize_session_group_from(session); !synced) return std::unexpected(synced.error());
    return target;
}

// Works out the new size inside the mutation, so it is based on the window's size at that moment.
// mutate_session_and_resize_terminals then carries the new layout to the terminals.
Result<WindowTarget> HandlerState::resize_window(const proto::ResizeWindowRequest& request) {
    const WindowTarget& target = request.target;
    auto resized = mutate_session_and_resize_terminals(target.session_name, [&](core::Session& s) -> Result<void> {
        const core::Window* window = s.window_at(target.window_index);
        if (!window) {
            return std::unexpected(ZenkError::invalid_target(
                target.session_name.str() + ":" + std::to_string(target.window_index),
                "window index does not exist in session"));
        }
        // A dimension missing from the request keeps its current value. The sums are done in int
        // so that a shrink can pass below zero without wrapping.
        int width = request.width.value_or(window->width);
        int height = request.height.value_or(window->height);
        if (request.adjustment) {
            using Kind = proto::ResizeWindowAdjustment::Kind;
            const auto& value = request.adjustment->value;
            // Every kind of adjustment carries a cell count, so one generic visitor reads it and
            // the switch only picks the side.
            int cells = std::visit([](const auto& step) { return int(step.cells); }, value);
            // The adjustment is applied on top of a requested size: width 100 with Left 10 gives
            // 90.
            switch (request.adjustment->kind()) {
            case Kind::Up: height -= cells; break;
            case Kind::Down: height += cells; break;
            case Kind::Left: width -= cells; break;
            case Kind::Right: width += cells; break;
            }
        }
        // Keeps each dimension at 1 or more and within 16 bits. A width of 5 with Left 10 comes to
        // -5 and is raised to 1, while 65530 with Right 10 is cut to 65535.
        auto fit = [](int cells) { return static_cast<std::uint16_t>(std::clamp(cells, 1, 65535)); };
        return s.resize_window(target.window_index, TerminalSize{fit(width), fit(height)});
    });
    if (!resized) return std::unexpected(resized.error());
    return target;
}

}  // namespace zenk::server
