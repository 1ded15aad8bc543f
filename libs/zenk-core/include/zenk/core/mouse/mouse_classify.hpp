// Naming a client's mouse events: `classify_mouse_event` turns one decoded
// report into a mouse key (`MouseDown1Pane`, `WheelUpStatus`,
// `MouseDragEnd1ScrollbarSlider` ...) with the pane, window or session under
// the pointer, from the hit-test layout of the client's session
// (`MouseLayout`) and the client's click and drag state (`ClientMouseState`).
//
// Clicks are counted with a 300 ms timer: a press arms it, a second press at
// the same place before it runs out is `SecondClick` and arms it again, a
// third is `TripleClick` and ends the count. A second click that no third
// followed is reported as `DoubleClick` once the timer has run out
// (`expire_click_timer`): the client's owner wakes at `click_deadline` for it,
// and `classify_mouse_event` hands back one whose time had come before the
// event it classifies. The current instant is always passed in, so time is
// the caller's (tests pass their own).
//
// Ids are the raw numbers of session, window and pane ids.
//
// Pure functions over the state they are given; a `ClientMouseState` needs
// external synchronization (the attach registry's lock).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zenk/core/keys/key_code.hpp"
#include "zenk/core/layout/layout_border.hpp"
#include "zenk/core/mouse/mouse_event.hpp"

namespace zenk::core::mouse {

using Clock = std::chrono::steady_clock;

inline constexpr std::chrono::milliseconds kClickInterval{300};

enum class MouseLocation : std::uint8_t {
    None = 0, Pane = 1, Status = 2, StatusLeft = 3, StatusRight = 4, StatusDefault = 5,
    ScrollbarUp = 6, ScrollbarSlider = 7, ScrollbarDown = 8, Border = 9, Control = 10,
};

enum class MouseEventKind : std::uint8_t {
    MouseMove = 0, MouseDown = 1, MouseUp = 2, MouseDrag = 3, MouseDragEnd = 4,
    WheelDown = 5, WheelUp = 6, SecondClick = 7, DoubleClick = 8, TripleClick = 9,
};

// A clickable range of the status line (kind 0 none, 1 left, 2 right, 3 pane,
// 4 window, 5 session, 6 other, 7 and above a control range).
struct StatusRange {
    std::uint8_t kind = 0;
    std::uint8_t index = 0;
    std::uint32_t value = 0;  // pane, window or session id
    std::uint16_t start = 0, end = 0;
    bool end_exclusive = false;
};

struct BorderStatusRange {
    std::uint16_t row = 0, start = 0, end = 0;
    bool end_exclusive = false;
    std::uint8_t index = 0;
};

enum class ScrollbarPlacement : std::uint8_t { Left = 0, Right = 1, None = 2 };

struct PaneScrollbar {
    std::uint16_t width = 0, pad = 0;
    std::uint16_t slider_offset = 0;  // rows from the pane's top
    std::uint16_t slider_height = 0;
    ScrollbarPlacement placement = ScrollbarPlacement::None;
};

struct PaneMouseTarget {
    std::string session_name;
    std::uint32_t window_index = 0;
    std::uint32_t pane_index = 0;
    std::uint16_t xoff = 0, yoff = 0, sx = 0, sy = 0;
    std::uint32_t pane_id = 0, window_id = 0;
    PaneScrollbar scrollbar;
    std::vector<BorderStatusRange> border_ranges;
};

// The hit-test layout of a session's current window.
struct MouseLayout {
    std::string session_name;
    std::vector<PaneMouseTarget> panes;
    std::optional<std::vector<StatusRange>> status_ranges;
    std::optional<std::uint32_t> active_pane;
    bool status_shown = false;
    bool status_top = false;
    std::uint16_t status_row = 0;
    std::uint16_t status_lines = 0;
    std::uint32_t session_id = 0;
    bool focus_follows_mouse = false;
    std::uint8_t border_status = 0;  // 0 off, 1 top, 2 bottom
};

struct MouseClassification {
    keys::KeyCode key = 0;
    MouseEventKind kind = MouseEventKind::MouseMove;
    std::uint16_t button = 0;  // the button code the key was made from
    MouseLocation location = MouseLocation::None;
    std::uint8_t range_index = 0;
    std::string session_name;
    std::optional<std::uint32_t> window_index, pane_index;
    std::optional<std::uint32_t> pane_id, window_id;
    std::uint32_t session_id = 0;
    MouseEvent event;
    // The cell the key names, on the client's terminal: the event's, but
    // for a drag's first report the one where its button went down.
    std::uint16_t x = 0, y = 0;
    bool status_shown = false;
    bool status_top = false;
    std::uint16_t status_row = 0;
    std::uint16_t status_lines = 0;
    std::optional<std::uint32_t> focus_pane;  // focus-follows-mouse asks for this pane

    friend bool operator==(const MouseClassification&, const MouseClassification&) = default;
};

// What follows a drag once a binding took hold of it: copy mode's cursor
// in a pane, or a border of a window's layout. Classification only tests
// for it (drags become `Dragging`) and clears it when the drag ends.
struct MouseDragHandler {
    enum class Kind : std::uint8_t { CopyMode, Border };
    std::uint32_t pane_id = 0;  // CopyMode: the pane whose cursor follows
    Kind kind = Kind::CopyMode;
    std::uint32_t window_id = 0;  // Border: the window whose border moves
    LayoutBorder border;

    friend bool operator==(const MouseDragHandler&, const MouseDragHandler&) = default;
};

struct ClientMouseState {
    std::optional<Clock::time_point> click_deadline;
    bool first_click = false, second_click = false;
    std::optional<MouseClassification> pending_click;
    struct LastClick {
        std::uint16_t button = 0;
        MouseLocation location = MouseLocation::None;
        std::uint8_t range_index = 0;
        std::optional<std::uint32_t> pane;
    } last_click;
    std::uint32_t drag_button = 0;  // 0, or the dragging button + 1
    bool slider_drag = false;
    std::uint16_t slider_grab_offset = 0xFFFF;
    std::optional<MouseDragHandler> drag_handler;
    std::optional<MouseClassification> last_classification;

    // The DoubleClick of a second click that no third press followed, once
    // `now` has reached the click deadline; the timer and the click count
    // end whenever the deadline has passed.
    std::optional<MouseClassification> expire_click_timer(Clock::time_point now);
};

struct MouseClassifyOutcome {
    // A DoubleClick whose deadline had passed before this event; it comes
    // first.
    std::optional<MouseClassification> double_click;
    // The event's own classification; none when it names no key.
    std::optional<MouseClassification> event;
};

MouseClassifyOutcome classify_mouse_event(ClientMouseState& state, const MouseLayout& layout, const MouseEvent& event,
                                          Clock::time_point now);

// The key named kind, button number and location (`MouseDown1Pane`,
// `WheelUpStatus`, `MouseUp1Control3`); none for location None or a name
// that names no key.
std::optional<keys::KeyCode> synthesize_mouse_key(MouseEventKind kind, unsigned button, MouseLocation location,
                                                  std::uint8_t range_index);

// The button number of a button code: 1-3, 6, 7, 8-11, or 0.
unsigned mouse_button_number(std::uint16_t button);

struct CopyModeMouseContext {
    std::uint16_t x = 0;
    std::uint32_t pane_id = 0;
    std::uint16_t y = 0;
    std::uint16_t unclamped_row = 0;

    friend bool operator==(const CopyModeMouseContext&, const CopyModeMouseContext&) = default;
};

// The cell of a pane under a classified event (where its key names),
// clamped into the pane; none without a pane or above it.
std::optional<CopyModeMouseContext> copy_mode_mouse_context(const MouseClassification& classification,
                                                            std::uint16_t xoff, std::uint16_t yoff, std::uint16_t sx,
                                                            std::uint16_t sy, std::uint32_t pane_id);

// The event's position relative to a pane at (xoff, yoff) of sx by sy cells
// (a status line above the panes taken off); none outside the pane.
struct PanePosition {
    std::uint16_t x = 0, y = 0;
    friend bool operator==(const PanePosition&, const PanePosition&) = default;
};
std::optional<PanePosition> pane_relative_position(const MouseClassification& classification, std::uint16_t xoff,
                                                   std::uint16_t yoff, std::uint16_t sx, std::uint16_t sy);
// The cell of the pane nearest to where the event's key names, wherever
// that is: what a drag that left the pane still points at.
PanePosition nearest_pane_cell(const MouseClassification& classification, std::uint16_t xoff, std::uint16_t yoff,
                               std::uint16_t sx, std::uint16_t sy);
// Where the event's key names, within the window's area (a status line
// above it taken off), for the layout's borders.
PanePosition window_cell(const MouseClassification& classification);

// Width and pad of `pane-scrollbars-style` ("width=N", "pad=N" among
// comma-separated items); width 1 and pad 0 by default.
struct ScrollbarStyle {
    std::uint16_t width = 1, pad = 0;
    friend bool operator==(const ScrollbarStyle&, const ScrollbarStyle&) = default;
};
ScrollbarStyle parse_scrollbar_style(std::optional<std::string_view> text);

// A pane's scrollbar: `scrollbars` is the `pane-scrollbars` mode (0 off, 1
// modal, 2 on); `copy_position` is the copy-mode position when the pane is in
// copy mode. No scrollbar for width 0, the alternate screen, an empty pane,
// scrollbars off, or modal ones out of copy mode.
PaneScrollbar pane_scrollbar(ScrollbarStyle style, std::uint8_t scrollbars, bool left, bool alternate_screen,
                             std::uint16_t height, std::uint64_t history_size,
                             std::optional<std::uint64_t> copy_position);

}  // namespace zenk::core::mouse
