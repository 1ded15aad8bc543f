/*
 * Checks how raw mouse reports become key names such as SecondClick1Pane. Most tests drive a
 * Pointer, which decodes each report with the previous event and classifies it against a fixed
 * layout and a clock that moves only when the test moves it. Click counts, drags and the slider
 * grab live in the state carried between reports, so the order of the calls in a test matters. The
 * remaining tests call the key synthesis, the coordinate helpers and the scrollbar geometry
 * directly with plain numbers.
 */
#include "zenk/core/mouse/mouse_classify.hpp"

#include <gtest/gtest.h>

namespace zenk::core::mouse {
namespace {

using namespace std::chrono_literals;

// An 80 by 24 client: panes 0 (id 10) and 1 (id 11) side by side with the
// border at column 40, the status line on row 23 with a left part on columns
// 0-9 and window 7 on columns 10-19.
MouseLayout two_panes() {
    MouseLayout layout;
    layout.session_name = "s";
    layout.session_id = 3;
    layout.status_shown = true;
    layout.status_row = 23;
    layout.status_lines = 1;
    layout.active_pane = 10;
    // The two ranges state their end differently: the first includes column 9, while the second
    // stops before column 20 because end_exclusive is set.
    layout.status_ranges = std::vector<StatusRange>{
        {.kind = 1, .index = 0, .value = 0, .start = 0, .end = 9},
        {.kind = 4, .index = 0, .value = 7, .start = 10, .end = 20, .end_exclusive = true},
    };
    PaneMouseTarget left;
    left.session_name = "s";
    left.window_index = 1;
    left.sx = 40;
    left.sy = 23;
    left.pane_id = 10;
    left.window_id = 7;
    PaneMouseTarget right = left;
    // Only what differs from the left pane is set. Columns 0-39 and 41-79 leave column 40 to the
    // border, and 23 rows leave row 23 to the status line.
    right.pane_index = 1;
    right.xoff = 41;
    right.sx = 39;
    right.pane_id = 11;
    layout.panes = {left, right};
    return layout;
}

// A client's mouse: reports go through decode_mouse with the previous event,
// as the attached-input path reads them, at instants the test chooses.
struct Pointer {
    MouseLayout layout = two_panes();
    ClientMouseState state;
    // Empty until the first report; decoding needs the event before it, so every report has to
    // pass through report().
    std::optional<MouseEvent> last;
    Clock::time_point now{};

    MouseClassifyOutcome report(const std::string& bytes) {
        const MouseDecodeResult decoded = decode_mouse(bytes, last);
        // An ASSERT cannot be used here, as it needs a function that returns void.
        EXPECT_EQ(decoded.kind, MouseDecodeResult::Kind::Mouse) << bytes;
        last = decoded.event;
        return classify_mouse_event(state, layout, decoded.event, now);
    }
    // The key name of a report's classification, "" for none.
    std::string key(const std::string& bytes) { return name_of(report(bytes).event); }
    static std::string name_of(const std::optional<MouseClassification>& c) {
        return c ? keys::key_string_lookup_key(c->key, false) : "";
    }
};

// Builds an SGR mouse report. Tests count cells from 0 but the report counts from 1, so press(5,
// 5) sends "<0;6;6M". The button value also carries flags: 8 is Meta, 16 Ctrl, 32 motion and 64
// the wheel.
std::string press(int x, int y, int button = 0) {
    return "\x1b[<" + std::to_string(button) + ";" + std::to_string(x + 1) + ";" + std::to_string(y + 1) + "M";
}
std::string release(int x, int y, int button = 0) {
    return "\x1b[<" + std::to_string(button) + ";" + std::to_string(x + 1) + ";" + std::to_string(y + 1) + "m";
}

TEST(MouseClassify, CountsClicksWithinTheTimer) {
    Pointer p;
    EXPECT_EQ(p.key(press(5, 5)), "MouseDown1Pane");
    EXPECT_EQ(p.key(release(5, 5)), "MouseUp1Pane");
    p.now += 100ms;
    EXPECT_EQ(p.key(press(5, 5)), "SecondClick1Pane");
    p.now += 100ms;
    // The cell differs from the earlier clicks, yet the count goes on, because the place is the
    // pane and not the cell. The fourth press below then starts a new count.
    EXPECT_EQ(p.key(press(6, 7)), "TripleClick1Pane");
    p.now += 100ms;
    EXPECT_EQ(p.key(press(5, 5)), "MouseDown1Pane");
    // 400 ms later the count starts again.
    p.now += 400ms;
    auto late = p.report(press(5, 5));
    EXPECT_EQ(Pointer::name_of(late.event), "MouseDown1Pane");
    // The click before was a single one, so its expired timer leaves no DoubleClick to hand over.
    EXPECT_FALSE(late.double_click);
    // Another pane is another place.
    p.now += 100ms;
    EXPECT_EQ(p.key(press(50, 5)), "MouseDown1Pane");
    p.now += 100ms;
    EXPECT_EQ(p.key(press(50, 5)), "SecondClick1Pane");
    // So is another button.
    p.now += 100ms;
    EXPECT_EQ(p.key(press(50, 5, 2)), "MouseDown3Pane");
}

TEST(MouseClassify, ReleaseNamesTheRawButton) {
    Pointer p;
    auto up = p.report(release(5, 5));
    ASSERT_TRUE(up.event);
    EXPECT_EQ(Pointer::name_of(up.event), "MouseUp1Pane");
    // The decoded button of a release is 3, which does not tell which button went up; the 1 in the
    // key name comes from raw_button 0.
    EXPECT_EQ(up.event->event.button, 3);
    EXPECT_EQ(up.event->event.raw_button, 0);
    EXPECT_EQ(up.event->pane_id, 10u);
    EXPECT_EQ(up.event->window_index, 1u);
    EXPECT_EQ(up.event->pane_index, 0u);
    EXPECT_EQ(up.event->session_id, 3u);
}

TEST(MouseClassify, DoubleClickOnceTheTimerRunsOut) {
    Pointer p;
    p.key(press(5, 5));
    p.now += 100ms;
    EXPECT_EQ(p.key(press(5, 5)), "SecondClick1Pane");
    ASSERT_TRUE(p.state.click_deadline);
    // The second press sets the timer anew: presses at 0 and 100 ms give a deadline at 400 ms, not
    // 300.
    EXPECT_EQ(*p.state.click_deadline, p.now + 300ms);
    // The owner's timer wakes at the deadline, not before.
    EXPECT_FALSE(p.state.expire_click_timer(p.now + 299ms));
    auto double_click = p.state.expire_click_timer(p.now + 300ms);
    EXPECT_EQ(Pointer::name_of(double_click), "DoubleClick1Pane");
    // Delivery clears the deadline, so the same DoubleClick cannot come out twice.
    EXPECT_FALSE(p.state.click_deadline);
    EXPECT_FALSE(p.state.expire_click_timer(p.now + 400ms));

    // With Ctrl held the DoubleClick carries it.
    p.now += 1s;
    p.key(press(5, 5, 16));
    p.now += 50ms;
    EXPECT_EQ(p.key(press(5, 5, 16)), "C-SecondClick1Pane");
    // An event after the deadline hands the undelivered DoubleClick back first.
    p.now += 500ms;
    // One report can yield two keys. The double click made 500 ms earlier is past its 300 ms, so
    // it comes back in double_click, beside the new press in event.
    auto next = p.report(press(50, 5));
    EXPECT_EQ(Pointer::name_of(next.double_click), "C-DoubleClick1Pane");
    EXPECT_EQ(Pointer::name_of(next.event), "MouseDown1Pane");
}

TEST(MouseClassify, NoDoubleClickAfterATripleOrASingleClick) {
    Pointer p;
    p.key(press(5, 5));
    EXPECT_FALSE(p.state.expire_click_timer(p.now + 1s));
    p.now += 2s;
    p.key(press(5, 5));
    p.key(press(5, 5));
    EXPECT_EQ(p.key(press(5, 5)), "TripleClick1Pane");
    // The third click takes the deadline away, so no DoubleClick follows a TripleClick.
    EXPECT_FALSE(p.state.click_deadline);
    EXPECT_FALSE(p.state.expire_click_timer(p.now + 1s));
}

TEST(MouseClassify, DragsFromThePressPosition) {
    Pointer p;
    EXPECT_EQ(p.key(press(5, 5)), "MouseDown1Pane");
    // Adding 32 marks motion with button 0 held. The classification points at the press cell (5,
    // 5), while the nested event keeps the reported column 6.
    auto first = p.report(press(6, 5, 32));
    EXPECT_EQ(Pointer::name_of(first.event), "MouseDrag1Pane");
    ASSERT_TRUE(first.event);
    EXPECT_EQ((std::pair{first.event->x, first.event->y}), (std::pair<std::uint16_t, std::uint16_t>{5, 5}))
        << "the first report names where the button went down";
    EXPECT_EQ(first.event->event.x, 6) << "and keeps the report itself";
    // Counted from 1, so that 0 can mean no drag.
    EXPECT_EQ(p.state.drag_button, 1u);
    EXPECT_EQ(p.key(press(6, 5, 32)), "") << "no move, no key";
    auto next = p.report(press(7, 6, 32));
    EXPECT_EQ(Pointer::name_of(next.event), "MouseDrag1Pane");
    ASSERT_TRUE(next.event);
    EXPECT_EQ((std::pair{next.event->x, next.event->y}), (std::pair<std::uint16_t, std::uint16_t>{7, 6}));
    EXPECT_EQ(p.key(release(7, 6)), "MouseDragEnd1Pane");
    EXPECT_EQ(p.state.drag_button, 0u);
    // 35 is the motion flag 32 plus 3, meaning no button is held, so this is a move and not a
    // drag.
    EXPECT_EQ(p.key(press(8, 6, 35)), "MouseMovePane");
}

TEST(MouseClassify, DragsOfCopyModeAreDragging) {
    Pointer p;
    p.key(press(5, 5));
    MouseDragHandler copy_mode;
    copy_mode.pane_id = 10;
    // Set after the press, as copy mode would do it: from here motion is named Dragging in place
    // of MouseDrag1Pane, until the release drops the handler.
    p.state.drag_handler = copy_mode;
    EXPECT_EQ(p.key(press(6, 5, 32)), "Dragging");
    EXPECT_EQ(p.key(press(7, 5, 32 + 8)), "M-Dragging");
    EXPECT_EQ(p.key(release(6, 5)), "MouseDragEnd1Pane");
    EXPECT_FALSE(p.state.drag_handler);
}

TEST(MouseClassify, StatusRangesBordersAndWheels) {
    Pointer p;
    auto window = p.report(press(12, 23));
    EXPECT_EQ(Pointer::name_of(window.event), "MouseDown1Status");
    ASSERT_TRUE(window.event);
    EXPECT_EQ(window.event->window_id, 7u);
    p.now += 1s;
    EXPECT_EQ(p.key(press(3, 23)), "MouseDown1StatusLeft");
    p.now += 1s;
    EXPECT_EQ(p.key(press(20, 23)), "MouseDown1StatusDefault") << "the window range ends before column 20";
    p.now += 1s;
    EXPECT_EQ(p.key(press(40, 5)), "MouseDown1Border");
    p.now += 1s;
    // The wheel reports share one instant and still keep their plain names, so they need no time
    // steps between them.
    EXPECT_EQ(p.key(press(5, 5, 64)), "WheelUpPane");
    EXPECT_EQ(p.key(press(5, 5, 65 + 16)), "C-WheelDownPane");
    EXPECT_EQ(p.key(press(12, 23, 64)), "WheelUpStatus");

    // A range of kind 0 has no key; without ranges the line is the default.
    p.layout.status_ranges->push_back({.kind = 0, .start = 30, .end = 35});
    EXPECT_EQ(p.key(press(31, 23, 64)), "");
    p.layout.status_ranges.reset();
    EXPECT_EQ(p.key(press(3, 23, 64)), "WheelUpStatusDefault");
}

TEST(MouseClassify, StatusOnTopShiftsPaneRows) {
    Pointer p;
    p.layout.status_top = true;
    p.layout.status_row = 0;
    EXPECT_EQ(p.key(press(3, 0, 64)), "WheelUpStatusLeft");
    // Row 0 is the status line here, so client row 1 already lies in the panes; column 45 falls in
    // the right one, which starts at 41.
    auto pane = p.report(press(45, 1, 64));
    EXPECT_EQ(Pointer::name_of(pane.event), "WheelUpPane");
    EXPECT_EQ(pane.event->pane_id, 11u);
}

TEST(MouseClassify, ScrollbarsAndSliderDrags) {
    Pointer p;
    // The left pane, 23 rows, has a right scrollbar in column 40 (pad 0)
    // with a 5-row slider at row 10; its border moves to column 41.
    p.layout.panes.resize(1);
    p.layout.panes[0].scrollbar = {.width = 1, .pad = 0, .slider_offset = 10, .slider_height = 5,
                                   .placement = ScrollbarPlacement::Right};
    // The slider covers rows 10 to 14, so row 2 is above it and row 20 below it.
    EXPECT_EQ(p.key(press(40, 2, 64)), "WheelUpScrollbarUp");
    EXPECT_EQ(p.key(press(40, 20, 64)), "WheelUpScrollbarDown");
    EXPECT_EQ(p.key(press(41, 5, 64)), "WheelUpBorder");
    EXPECT_EQ(p.key(press(40, 12)), "MouseDown1ScrollbarSlider");
    EXPECT_EQ(p.key(press(40, 13, 32)), "MouseDrag1ScrollbarSlider");
    EXPECT_TRUE(p.state.slider_drag);
    // The press was on row 12 and the slider starts at row 10, which gives 12 - 10 = 2.
    EXPECT_EQ(p.state.slider_grab_offset, 2) << "grabbed on the slider's third row";
    // Away from the bar the drag stays on the slider, for the same pane.
    auto away = p.report(press(20, 3, 32));
    EXPECT_EQ(Pointer::name_of(away.event), "MouseDrag1ScrollbarSlider");
    EXPECT_EQ(away.event->pane_id, 10u);
    EXPECT_EQ(p.key(release(20, 3)), "MouseDragEnd1ScrollbarSlider");
    EXPECT_FALSE(p.state.slider_drag);
    // The value that stands for no grab, since 0 is a real offset.
    EXPECT_EQ(p.state.slider_grab_offset, 0xFFFF);
}

TEST(MouseClassify, FocusFollowsTheMouse) {
    Pointer p;
    auto off = p.report(press(50, 5, 35));
    EXPECT_EQ(Pointer::name_of(off.event), "MouseMovePane");
    EXPECT_FALSE(off.event->focus_pane);
    p.layout.focus_follows_mouse = true;
    EXPECT_FALSE(p.report(press(5, 5, 35)).event->focus_pane) << "the active pane";
    // A focus change needs both the option and a pane other than the active one, which is pane 10.
    EXPECT_EQ(p.report(press(50, 5, 35)).event->focus_pane, 11u);
}

TEST(MouseClassify, SynthesizedNames) {
    EXPECT_EQ(synthesize_mouse_key(MouseEventKind::MouseUp, 1, MouseLocation::Control, 3),
              keys::key_string_lookup_string("MouseUp1Control3"));
    EXPECT_EQ(synthesize_mouse_key(MouseEventKind::WheelDown, 0, MouseLocation::Pane, 0),
              keys::key_string_lookup_string("WheelDownPane"));
    EXPECT_FALSE(synthesize_mouse_key(MouseEventKind::MouseDown, 1, MouseLocation::None, 0));
    // A button event needs a button number from 1 up, while the wheel above is named with button
    // 0.
    EXPECT_FALSE(synthesize_mouse_key(MouseEventKind::MouseDown, 0, MouseLocation::Pane, 0));
    EXPECT_EQ(mouse_button_number(2), 3u);
    // Raw values are in groups: 66 is 64 + 2 and gives 6, 131 is 128 + 3 and gives 11. A plain 3
    // is no button and gives 0.
    EXPECT_EQ(mouse_button_number(66), 6u);
    EXPECT_EQ(mouse_button_number(131), 11u);
    EXPECT_EQ(mouse_button_number(3), 0u);
}

TEST(MouseClassify, CopyModeContext) {
    MouseClassification c;
    c.pane_id = 11;
    c.x = 45;
    c.y = 30;
    // The pane starts at (41, 2) and is 39 by 10. Column 45 - 41 = 4; row 30 - 2 = 28 is held to
    // the last row, 9, with the unheld 28 kept as the fourth value.
    EXPECT_EQ(copy_mode_mouse_context(c, 41, 2, 39, 10, 11), (CopyModeMouseContext{4, 11, 9, 28}));
    c.x = 10;  // left of the pane: column 0
    c.y = 5;
    EXPECT_EQ(copy_mode_mouse_context(c, 41, 2, 39, 10, 11), (CopyModeMouseContext{0, 11, 3, 3}));
    c.status_shown = c.status_top = true;
    c.status_lines = 1;
    // The third value takes off the status line, 5 - 1 - 2 = 2, but the fourth does not, 5 - 2 =
    // 3.
    EXPECT_EQ(copy_mode_mouse_context(c, 41, 2, 39, 10, 11), (CopyModeMouseContext{0, 11, 2, 3}));
    c.y = 2;  // above the pane once the status line is taken off
    EXPECT_FALSE(copy_mode_mouse_context(c, 41, 2, 39, 10, 11));
    c.pane_id.reset();
    c.y = 5;
    EXPECT_FALSE(copy_mode_mouse_context(c, 41, 2, 39, 10, 11));
}

TEST(MouseClassify, NearestPaneCellAndWindowCell) {
    MouseClassification c;
    c.x = 45;
    c.y = 3;
    EXPECT_EQ(nearest_pane_cell(c, 41, 0, 39, 23), (PanePosition{4, 3}));
    EXPECT_EQ(nearest_pane_cell(c, 0, 0, 40, 23), (PanePosition{39, 3})) << "right of the pane: its last column";
    EXPECT_EQ(nearest_pane_cell(c, 41, 4, 39, 10), (PanePosition{4, 0})) << "above the pane: its first row";
    EXPECT_EQ(nearest_pane_cell(c, 41, 0, 39, 2), (PanePosition{4, 1})) << "below it: its last row";
    c.status_shown = c.status_top = true;
    c.status_lines = 1;
    EXPECT_EQ(window_cell(c), (PanePosition{45, 2})) << "a status line on top is not the window's";
    c.y = 0;
    // Row 0 is the status line itself and stays 0 instead of going below zero.
    EXPECT_EQ(window_cell(c), (PanePosition{45, 0}));
}

TEST(MouseClassify, PositionRelativeToAPane) {
    MouseClassification c;
    c.event.x = 45;
    c.event.y = 3;
    // Reads the position from the nested event, and gives nothing for a cell outside the pane
    // where nearest_pane_cell would pick the closest one.
    EXPECT_EQ(pane_relative_position(c, 41, 0, 39, 23), (PanePosition{4, 3}));
    EXPECT_FALSE(pane_relative_position(c, 0, 0, 40, 23)) << "left of the pane";
    EXPECT_FALSE(pane_relative_position(c, 41, 4, 39, 10)) << "above the pane";
    c.status_shown = c.status_top = true;
    c.status_lines = 1;
    EXPECT_EQ(pane_relative_position(c, 41, 0, 39, 23), (PanePosition{4, 2}));
}

TEST(MouseClassify, ScrollbarGeometry) {
    EXPECT_EQ(parse_scrollbar_style(std::nullopt), (ScrollbarStyle{1, 0}));
    EXPECT_EQ(parse_scrollbar_style("bg=black,fg=white,width=1,pad=0"), (ScrollbarStyle{1, 0}));
    EXPECT_EQ(parse_scrollbar_style(" width=+3 , pad=2"), (ScrollbarStyle{3, 2}));
    // A value that is not a number, or is too large for 16 bits, falls back to its default of 1 or
    // 0.
    EXPECT_EQ(parse_scrollbar_style("width=x,pad=70000"), (ScrollbarStyle{1, 0}));

    const ScrollbarStyle style{1, 0};
    // No history: the slider is the pane's height, at the top.
    const PaneScrollbar empty = pane_scrollbar(style, 2, false, false, 20, 0, std::nullopt);
    EXPECT_EQ(empty.placement, ScrollbarPlacement::Right);
    EXPECT_EQ(empty.slider_height, 20);
    EXPECT_EQ(empty.slider_offset, 0);
    // 60 lines of history: a quarter of the height, at the bottom, or where
    // copy mode looks.
    const PaneScrollbar full = pane_scrollbar(style, 2, true, false, 20, 60, std::nullopt);
    EXPECT_EQ(full.placement, ScrollbarPlacement::Left);
    // The slider is to the pane as the pane is to all lines: 20 * 20 / (20 + 60) = 5. Its offset
    // is 60 * 20 / 80 = 15, which ends exactly at row 20.
    EXPECT_EQ(full.slider_height, 5);
    EXPECT_EQ(full.slider_offset, 15);
    // The copy mode position replaces the history size in the offset: 40 * 20 / 80 = 10.
    EXPECT_EQ(pane_scrollbar(style, 2, false, false, 20, 60, 40).slider_offset, 10);
    EXPECT_EQ(pane_scrollbar(style, 1, false, false, 20, 60, std::nullopt).placement, ScrollbarPlacement::None);
    // Mode 1 shows the bar only when a copy mode position is given, and 0 counts as given. Test
    // the optional, not its value.
    EXPECT_EQ(pane_scrollbar(style, 1, false, false, 20, 60, 0).placement, ScrollbarPlacement::Right);
    EXPECT_EQ(pane_scrollbar(style, 2, false, true, 20, 60, std::nullopt).placement, ScrollbarPlacement::None);
    EXPECT_EQ(pane_scrollbar({0, 0}, 2, false, false, 20, 60, std::nullopt).placement, ScrollbarPlacement::None);
}

}  // namespace
}  // namespace zenk::core::mouse
