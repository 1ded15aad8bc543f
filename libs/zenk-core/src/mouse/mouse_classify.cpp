// Naming mouse events by what lies under the pointer, with click counting
// and drags.
#include "zenk/core/mouse/mouse_classify.hpp"

#include <algorithm>
#include <cmath>

#include "zenk/text/number.hpp"
#include "zenk/text/whitespace.hpp"

namespace zenk::core::mouse {

namespace mouse_classify_detail {

using keys::KeyCode;

// Indexed by the numeric value of MouseEventKind, so the order must follow that enum. The strings
// become the first part of a key name.
constexpr std::string_view kKindNames[] = {"MouseMove", "MouseDown", "MouseUp",  "MouseDrag",   "MouseDragEnd",
                                           "WheelDown", "WheelUp",   "SecondClick", "DoubleClick", "TripleClick"};
// Indexed by MouseLocation in the same way and appended as the last word of the key name.
constexpr std::string_view kLocationNames[] = {"",          "Pane",          "Status",          "StatusLeft",
                                               "StatusRight", "StatusDefault", "ScrollbarUp", "ScrollbarSlider",
                                               "ScrollbarDown", "Border",      "Control"};
// The same three bits that modifiers_of tests; used to swap modifiers when a drag ends.
constexpr std::uint16_t kModifierBits = 4 | 8 | 16;

// A button value of 20 is 4 + 16 and gives Shift and Ctrl. Other bits are ignored.
KeyCode modifiers_of(std::uint16_t button) {
    KeyCode out = 0;
    if (button & 4) out |= keys::kShift;
    if (button & 8) out |= keys::kMeta;
    if (button & 16) out |= keys::kCtrl;
    return out;
}

// With start 3 and end 5, column 5 is inside only when the end is inclusive.
bool range_holds(std::uint16_t start, std::uint16_t end, bool end_exclusive, int column) {
    return column >= start && (end_exclusive ? column < end : column <= end);
}

// Where an event landed: its location and what it names.
struct Hit {
    MouseLocation location = MouseLocation::None;
    std::uint8_t range_index = 0;
    // Points into the layout's pane list, so a Hit must not outlive the layout it came from.
    const PaneMouseTarget* pane = nullptr;
    // Set only by status ranges that name a pane or window; they are applied after any pane
    // target.
    std::optional<std::uint32_t> pane_id, window_id;
    bool has_session_id = false;
    std::uint32_t session_id = 0;
    int grab_row = -1;  // the row grabbed on a scrollbar slider
};

// The first range holding the column decides. An empty result means the event is dropped, which
// differs from StatusDefault, a hit that can still be bound to a key.
std::optional<Hit> locate_on_status(const MouseLayout& layout, int column) {
    Hit hit;
    hit.location = MouseLocation::StatusDefault;
    if (!layout.status_ranges) return hit;
    for (const StatusRange& range : *layout.status_ranges) {
        if (!range_holds(range.start, range.end, range.end_exclusive, column)) continue;
        switch (range.kind) {
            case 0: return std::nullopt;
            case 1: hit.location = MouseLocation::StatusLeft; break;
            case 2: hit.location = MouseLocation::StatusRight; break;
            case 3: hit.location = MouseLocation::Status; hit.pane_id = range.value; break;
            case 4: hit.location = MouseLocation::Status; hit.window_id = range.value; break;
            case 5:
                hit.location = MouseLocation::Status;
                hit.has_session_id = true;
                hit.session_id = range.value;
                break;
            case 6: hit.location = MouseLocation::Status; break;
            // Any kind above 6 is a numbered control, told apart by the range's own index.
            default: hit.location = MouseLocation::Control; hit.range_index = range.index; break;
        }
        return hit;
    }
    // The column fell in a gap between ranges, so the default location stands.
    return hit;
}

// The pane under column m, pane row n, and the part of it.
std::optional<Hit> locate_in_panes(const MouseLayout& layout, int m, int n) {
    // The first pane whose outer box holds the point settles the answer; later panes are not
    // tried, even if the point then turns out to name nothing.
    for (const PaneMouseTarget& pane : layout.panes) {
        const PaneScrollbar& bar = pane.scrollbar;
        const bool has_bar = bar.placement != ScrollbarPlacement::None;
        const int xoff = pane.xoff, yoff = pane.yoff, sx = pane.sx, sy = pane.sy;
        const int extra = has_bar ? bar.width + bar.pad : 0;
        const int left = bar.placement == ScrollbarPlacement::Left ? xoff - extra : xoff;
        // The upper bound is inclusive to take in the border column: a pane at 0 with width 80 and
        // no scrollbar accepts columns 0 to 80.
        if (m < left || m > left + sx + extra) continue;
        // With border status 1 the extra row is above the pane, otherwise below. For yoff 5 and
        // height 10 that is rows 4 to 14 or rows 5 to 15.
        const bool rows = layout.border_status == 1 ? (std::max(yoff - 2, 0) < n && n <= yoff + sy - 1)
                                                    : (n >= yoff && n <= yoff + sy);
        if (!rows) continue;

        Hit hit;
        hit.pane = &pane;
        const bool border_status_row =
            (layout.border_status == 1 && n == yoff - 1) || (layout.border_status == 2 && n == yoff + sy);
        if ((n >= yoff && n < yoff + sy) || border_status_row) {
            if (has_bar) {
                // The padding lies between the pane and its bar, so a right bar starts after the
                // padding, while a left bar starts a full bar and padding before the pane.
                const int start = bar.placement == ScrollbarPlacement::Left ? std::max(xoff - bar.pad - bar.width, 0)
                                                                            : xoff + sx + bar.pad;
                if (m >= start && m < start + bar.width) {
                    // With yoff 0, slider offset 5 and slider height 3, rows 0 to 4 are above the
                    // slider, 5 to 7 on it and 8 onwards below it.
                    const int slider_top = yoff + bar.slider_offset;
                    if (n < slider_top) {
                        hit.location = MouseLocation::ScrollbarUp;
                    } else if (n <= slider_top + bar.slider_height - 1) {
                        hit.location = MouseLocation::ScrollbarSlider;
                        hit.grab_row = n - slider_top;
                    } else {
                        hit.location = MouseLocation::ScrollbarDown;
                    }
                    return hit;
                }
            }
            if (m >= xoff && m < xoff + sx) {
                hit.location = MouseLocation::Pane;
                return hit;
            }
        }
        // A right-hand scrollbar pushes the border column out past its padding and width.
        const int right_border = bar.placement == ScrollbarPlacement::Right ? xoff + sx + bar.pad + bar.width : xoff + sx;
        const bool on_border = (m == right_border && n >= yoff - 1 && n <= yoff + sy) ||
                               ((n == yoff - 1 || n == yoff + sy) && m >= xoff - 1 && m <= xoff + sx);
        // A point in the box but on neither pane, bar nor border, such as the scrollbar padding,
        // drops the event.
        if (!on_border) return std::nullopt;
        hit.location = MouseLocation::Border;
        // A border hit becomes a Control when a range on this row covers the column; the first
        // such range wins.
        for (const BorderStatusRange& range : pane.border_ranges) {
            if (range.row == n && range_holds(range.start, range.end, range.end_exclusive, m)) {
                hit.location = MouseLocation::Control;
                hit.range_index = range.index;
                break;
            }
        }
        return hit;
    }
    return std::nullopt;
}

// Leaves session_id alone, so it keeps the value taken from the layout.
void fill_target_from_pane(MouseClassification& c, const PaneMouseTarget& pane) {
    c.session_name = pane.session_name;
    c.window_index = pane.window_index;
    c.pane_index = pane.pane_index;
    c.pane_id = pane.pane_id;
    c.window_id = pane.window_id;
}

}  // namespace mouse_classify_detail

using namespace mouse_classify_detail;

// The mask 0xc3 removes the modifier and motion bits, so a drag gives the same number as its
// press. Values 0 to 2 give 1 to 3, 66 and 67 give 6 and 7, and 128 to 131 give 8 to 11. Anything
// else, wheel codes 64 and 65 included, gives 0.
unsigned mouse_button_number(std::uint16_t button) {
    const unsigned b3 = button & 0xc3;
    if (b3 <= 2) return b3 + 1;
    if (b3 == 66 || b3 == 67) return b3 - 60;
    if (b3 >= 128 && b3 <= 131) return b3 - 120;
    return 0;
}

// Builds a key name and looks it up, so bindings and events share one spelling: a press of button
// 1 on a pane is "MouseDown1Pane", and on control 3 it is "MouseDown1Control3". Location None has
// no key.
std::optional<KeyCode> synthesize_mouse_key(MouseEventKind kind, unsigned button, MouseLocation location,
                                            std::uint8_t range_index) {
    if (location == MouseLocation::None) return std::nullopt;
    std::string name(kKindNames[static_cast<std::size_t>(kind)]);
    // Plain moves and wheel turns carry no button number, as in "WheelUpPane".
    if (kind != MouseEventKind::MouseMove && kind != MouseEventKind::WheelUp && kind != MouseEventKind::WheelDown) {
        name += std::to_string(button);
    }
    name += kLocationNames[static_cast<std::size_t>(location)];
    if (location == MouseLocation::Control) name += std::to_string(range_index);
    return keys::key_string_lookup_string(name);
}

// A double click is reported only here, once the interval has run out with no third press. Before
// the deadline nothing changes; after it the click state is cleared, whether or not a double click
// came out.
std::optional<MouseClassification> ClientMouseState::expire_click_timer(Clock::time_point now) {
    if (!click_deadline || now < *click_deadline) return std::nullopt;
    std::optional<MouseClassification> out;
    if (second_click && pending_click) {
        MouseClassification c = *pending_click;
        auto key = synthesize_mouse_key(MouseEventKind::DoubleClick, mouse_button_number(c.button), c.location,
                                        c.range_index);
        // The stored click still has its SecondClick kind and no key, so both are filled in now.
        if (key) {
            c.kind = MouseEventKind::DoubleClick;
            c.key = *key | modifiers_of(c.button);
            out = std::move(c);
        }
    }
    click_deadline.reset();
    first_click = second_click = false;
    pending_click.reset();
    return out;
}

// Works in a fixed order: expire old clicks, decide the kind, find what was hit, correct the click
// count, end or start drags, then build the key. Click state changes before the hit test, so an
// early return without an event can still have altered it.
MouseClassifyOutcome classify_mouse_event(ClientMouseState& state, const MouseLayout& layout, const MouseEvent& event,
                                          Clock::time_point now) {
    MouseClassifyOutcome out;
    // Must run before the click flags are read, so that a late press counts as a first one. The
    // result is kept on every early return below.
    out.double_click = state.expire_click_timer(now);

    // The kind, and the button and position it is about.
    const std::uint16_t b = event.button;
    const unsigned b3 = b & 0xc3;
    const bool sgr = event.report_kind != ' ';
    const bool motion = (b & 0x20) != 0;
    MouseEventKind kind;
    std::uint16_t button = b;
    int x = event.x, y = event.y;
    // 0xe3 keeps the motion bit and button bits but not modifiers, so raw 35 and, with Shift, 39
    // both count as a bare move. With a report kind of space, the previous button must also have
    // been 3; otherwise the motion is a drag.
    const bool bare_move =
        sgr ? (event.raw_button & 0xe3) == 0x23 : (motion && b3 == 3 && (event.last_button & 0xc3) == 3);
    if (bare_move) {
        kind = MouseEventKind::MouseMove;
    } else if (motion) {
        kind = MouseEventKind::MouseDrag;
        // Once a drag is running, a report from the same cell adds nothing and is dropped.
        if (state.drag_button != 0) {
            if (event.x == event.last_x && event.y == event.last_y) return out;
        } else {
            // A drag starts where its button went down.
            x = event.last_x;
            y = event.last_y;
            button = event.last_button;
        }
    } else if (b3 == 64) {
        kind = MouseEventKind::WheelUp;
    } else if (b3 == 65) {
        kind = MouseEventKind::WheelDown;
    } else if (b3 == 3) {
        kind = MouseEventKind::MouseUp;
        // A value of 3 does not say which button was released: an 'm' report has it in raw_button,
        // and otherwise the previous button is used.
        button = event.report_kind == 'm' ? event.raw_button : event.last_button;
    } else if (state.first_click) {
        kind = MouseEventKind::SecondClick;
        // Cleared for now and set again below once the press is known to have hit something.
        state.click_deadline.reset();
        state.first_click = false;
        state.second_click = true;
    } else if (state.second_click) {
        kind = MouseEventKind::TripleClick;
        // No new deadline follows a triple click, so the pending double click cannot fire.
        state.click_deadline.reset();
        state.second_click = false;
    } else {
        kind = MouseEventKind::MouseDown;
        state.first_click = true;
    }

    // What lies under (x, y).
    std::optional<Hit> hit;
    // Tested before the slider drag, so the status lines win even while a slider is being dragged.
    const bool on_status = layout.status_shown && y >= layout.status_row && y < layout.status_row + layout.status_lines;
    MouseClassification c;
    c.session_name = layout.session_name;
    c.session_id = layout.session_id;
    if (on_status) {
        hit = locate_on_status(layout, x);
    } else if (state.slider_drag) {
        // The slider keeps the drag even when the pointer leaves it, so the target comes from the
        // last classification instead of the pointer's position.
        hit.emplace();
        hit->location = MouseLocation::ScrollbarSlider;
        if (state.last_classification) {
            const MouseClassification& last = *state.last_classification;
            c.session_name = last.session_name;
            c.window_index = last.window_index;
            c.pane_index = last.pane_index;
            c.pane_id = last.pane_id;
            c.window_id = last.window_id;
        }
    } else {
        int n = y;
        if (layout.status_shown) {
            // Turns a client row into a row of the pane area. With two status lines on top, row 5
            // becomes 3; with the status at the bottom, rows are held to the one above it.
            n = layout.status_top ? y - layout.status_lines : std::min(y, layout.status_row - 1);
        }
        hit = locate_in_panes(layout, x, n);
    }
    if (!hit) return out;
    if (hit->pane) fill_target_from_pane(c, *hit->pane);
    if (hit->pane_id) c.pane_id = hit->pane_id;
    if (hit->window_id) c.window_id = hit->window_id;
    if (hit->has_session_id) c.session_id = hit->session_id;
    c.location = hit->location;
    c.range_index = hit->range_index;
    c.event = event;
    // At the start of a drag these are the press position, while c.event keeps the position just
    // reported.
    c.x = static_cast<std::uint16_t>(x);
    c.y = static_cast<std::uint16_t>(y);
    c.status_shown = layout.status_shown;
    c.status_top = layout.status_top;
    c.status_row = layout.status_row;
    c.status_lines = layout.status_lines;

    // Click counting: a second or third press elsewhere starts again.
    if (kind == MouseEventKind::SecondClick || kind == MouseEventKind::TripleClick) {
        const auto& last = state.last_click;
        // The button is compared with its modifier bits, so adding Shift between two presses
        // starts the count again.
        const bool same_place = last.button == button && last.location == c.location &&
                                (c.location != MouseLocation::Control || last.range_index == c.range_index) &&
                                last.pane == c.pane_id;
        if (!same_place) {
            kind = MouseEventKind::MouseDown;
            state.first_click = true;
            state.second_click = false;
        }
    }
    c.kind = kind;
    c.button = button;
    if (kind == MouseEventKind::TripleClick) state.pending_click.reset();
    if (kind == MouseEventKind::MouseDown || kind == MouseEventKind::SecondClick) {
        // Each counted press restarts the interval, and the stored copy is what expire_click_timer
        // later turns into a double click.
        state.click_deadline = now + kClickInterval;
        state.last_click = {button, c.location, c.range_index, c.pane_id};
        state.pending_click = c;
    }

    // Any press, release or plain move ends a drag.
    const bool ends_drag = kind == MouseEventKind::MouseMove || kind == MouseEventKind::MouseDown ||
                           kind == MouseEventKind::MouseUp || kind == MouseEventKind::SecondClick;
    if (ends_drag && state.drag_button != 0) {
        kind = MouseEventKind::MouseDragEnd;
        // The stored value is one too high, so 1 is taken off; modifiers come from the ending
        // event. A stored 33 ended with Ctrl held gives 32 | 16 = 48, still button 1.
        button = static_cast<std::uint16_t>(((state.drag_button - 1) & ~kModifierBits) | (b & kModifierBits));
        state.drag_button = 0;
        state.slider_drag = false;
        state.drag_handler.reset();
        state.slider_grab_offset = 0xFFFF;
        c.kind = kind;
        c.button = button;
    }

    // Uses the updated kind, so a move that has just ended a drag does not change focus.
    if (kind == MouseEventKind::MouseMove && c.location == MouseLocation::Pane && layout.focus_follows_mouse &&
        c.pane_id && layout.active_pane != c.pane_id) {
        c.focus_pane = c.pane_id;
    }

    // With a handler in place, drags share one Dragging key wherever the pointer is. The handler
    // is cleared in this function but never set here.
    if (kind == MouseEventKind::MouseDrag && state.drag_handler) {
        c.key = keys::special_key(keys::SpecialKey::Dragging) | modifiers_of(button);
    } else {
        auto key = synthesize_mouse_key(kind, mouse_button_number(button), c.location, c.range_index);
        // Returning here also means that a drag without a key never becomes the current drag.
        if (!key) return out;
        c.key = *key | modifiers_of(button);
    }

    if (kind == MouseEventKind::MouseDrag) {
        // Stored plus one because button code 0 is a real button and 0 must mean no drag.
        state.drag_button = static_cast<std::uint32_t>(button) + 1;
        // Only a drag that starts on the slider takes hold of it, and the first drag event is
        // located where the button went down.
        if (c.location == MouseLocation::ScrollbarSlider && !state.slider_drag && hit->grab_row >= 0) {
            state.slider_drag = true;
            // Client rows include a status area on top, so its lines are added: grabbing slider
            // row 1 under two status lines stores 3.
            const int above = layout.status_shown && layout.status_top ? layout.status_lines : 0;
            state.slider_grab_offset = static_cast<std::uint16_t>(std::clamp(hit->grab_row + above, 0, 0xFFFF));
        }
    }
    // Copied before the move below; the next slider drag takes its target from this copy.
    state.last_classification = c;
    out.event = std::move(c);
    return out;
}

// Gives nothing if the event named no pane or lies above this one. The returned id is the caller's
// pane_id, not the one in the event.
std::optional<CopyModeMouseContext> copy_mode_mouse_context(const MouseClassification& c, std::uint16_t xoff,
                                                            std::uint16_t yoff, std::uint16_t sx, std::uint16_t sy,
                                                            std::uint32_t pane_id) {
    if (!c.pane_id) return std::nullopt;
    const bool top = c.status_shown && c.status_top;
    int y = c.y;
    if (top && y >= c.status_lines) y -= c.status_lines;
    if (y < yoff) return std::nullopt;
    CopyModeMouseContext out;
    // Clamps to the pane: with xoff 10 and width 80, column 95 becomes 79 and column 4 becomes 0.
    // The outer max also turns a zero width into 0.
    out.x = static_cast<std::uint16_t>(std::max(std::min(int{c.x} - xoff, sx - 1), 0));
    out.pane_id = pane_id;
    out.y = static_cast<std::uint16_t>(std::max(std::min(y - yoff, sy - 1), 0));
    // Keeps rows past the pane's bottom and adds the top status lines back, like
    // slider_grab_offset. With yoff 0, height 10 and one status line on top, client row 15 gives y
    // 9 but an unclamped row of 15.
    out.unclamped_row = static_cast<std::uint16_t>(std::min(y - yoff + (top ? c.status_lines : 0), 0xFFFF));
    return out;
}

// Reads the reported position from c.event, not c.x and c.y, so the first event of a drag gives
// the pointer's present cell. Points outside the pane give nothing, with no clamping.
std::optional<PanePosition> pane_relative_position(const MouseClassification& c, std::uint16_t xoff,
                                                   std::uint16_t yoff, std::uint16_t sx, std::uint16_t sy) {
    int y = c.event.y;
    if (c.status_shown && c.status_top) y -= c.status_lines;
    const int x = c.event.x;
    if (x < xoff || x >= xoff + sx || y < yoff || y >= yoff + sy) return std::nullopt;
    return PanePosition{static_cast<std::uint16_t>(x - xoff), static_cast<std::uint16_t>(y - yoff)};
}

// Uses the classified position with the top status lines taken off; a point on those lines becomes
// row 0.
PanePosition window_cell(const MouseClassification& c) {
    int y = c.y;
    if (c.status_shown && c.status_top) y = std::max(y - int{c.status_lines}, 0);
    return PanePosition{c.x, static_cast<std::uint16_t>(y)};
}

// Always gives a cell, unlike pane_relative_position: along an axis with offset 10 and size 5,
// position 20 becomes 4 and position 3 becomes 0.
PanePosition nearest_pane_cell(const MouseClassification& c, std::uint16_t xoff, std::uint16_t yoff,
                               std::uint16_t sx, std::uint16_t sy) {
    const PanePosition at = window_cell(c);
    // The inner max keeps the upper bound from falling below 0 for an empty pane, as clamp
    // requires ordered bounds.
    auto along = [](int value, int offset, int size) {
        return static_cast<std::uint16_t>(std::clamp(value - offset, 0, std::max(size - 1, 0)));
    };
    return PanePosition{along(at.x, xoff, sx), along(at.y, yoff, sy)};
}

// Reads comma-separated items, so "width=2, pad=1" sets both. Unknown items and numbers that do
// not parse are skipped, leaving the earlier value or the default, and a repeated item overrides
// the one before.
ScrollbarStyle parse_scrollbar_style(std::optional<std::string_view> text) {
    ScrollbarStyle style;
    if (!text) return style;
    std::string_view rest = *text;
    for (;;) {
        const std::size_t comma = rest.find(',');
        const std::string_view item = text::trim(rest.substr(0, comma));
        auto number_after = [&](std::string_view prefix) -> std::optional<std::uint16_t> {
            if (!item.starts_with(prefix)) return std::nullopt;
            auto value = text::parse_int<std::uint16_t>(item.substr(prefix.size()));
            if (!value) return std::nullopt;
            return *value;
        };
        if (auto width = number_after("width=")) style.width = *width;
        if (auto pad = number_after("pad=")) style.pad = *pad;
        // Checked after the item is read, because the last item has no comma behind it.
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return style;
}

// Sizes the slider by the share of all lines that is visible and places it by the copy position.
// Width and padding are filled in even when no bar is shown.
PaneScrollbar pane_scrollbar(ScrollbarStyle style, std::uint8_t scrollbars, bool left, bool alternate_screen,
                             std::uint16_t height, std::uint64_t history_size,
                             std::optional<std::uint64_t> copy_position) {
    PaneScrollbar bar;
    bar.width = style.width;
    bar.pad = style.pad;
    // Setting 1 shows the bar only while there is a copy position; 0 hides it altogether.
    if (style.width == 0 || alternate_screen || height == 0 || scrollbars == 0 || (scrollbars == 1 && !copy_position)) {
        return bar;
    }
    bar.placement = left ? ScrollbarPlacement::Left : ScrollbarPlacement::Right;
    // Holds the sum at the maximum, since wrapping round would make a huge history look tiny.
    const std::uint64_t total = history_size > UINT64_MAX - height ? UINT64_MAX : history_size + height;
    const double h = height;
    // Height 50 with 150 lines of history gives 50 / 200 * 50 = 12.5, so 12 rows. The clamp below
    // keeps at least one row however long the history is.
    const double slider = std::floor(h / static_cast<double>(total) * h);
    bar.slider_height = static_cast<std::uint16_t>(std::clamp(slider, 1.0, h));
    // Without a copy position the slider rests at the bottom, here 50 - 12 = 38.
    double offset = height - bar.slider_height;
    // Copy position 100 in the same example gives 100 / 200 * 51 = 25.5, so row 25.
    if (copy_position) offset = std::floor(static_cast<double>(*copy_position) / static_cast<double>(total) * (h + 1));
    // Stops the slider from running past the bar: position 200 would give 51 and is cut to 38.
    bar.slider_offset = static_cast<std::uint16_t>(std::min(offset, static_cast<double>(height - bar.slider_height)));
    return bar;
}

}  // namespace zenk::core::mouse
