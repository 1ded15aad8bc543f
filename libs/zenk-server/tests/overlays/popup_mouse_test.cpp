/*
 * Sends made-up mouse events to popup_handle_mouse and checks the outcome it returns and the
 * changes it makes to the PopupMouseFrame. The frame carries the state from one event to the next:
 * an event may start a drag, later motion moves or resizes the rectangle, and a release or new
 * press ends it. Many cases pass null pointers and look at the frame and outcome alone; others
 * pass a real PopupSurface to see its size follow or its mouse mode reported. The last tests check
 * filling, centring and the menu box against the client's size.
 */
#include "overlays/popup_mouse.hpp"

#include <algorithm>
#include <utility>

#include <gtest/gtest.h>

#include "overlays/popup_surface.hpp"

namespace zenk::server {
namespace {

using core::mouse::MouseEvent;
using Kind = PopupMouseOutcome::Kind;
using Rect = render::overlay::OverlayRect;

constexpr std::uint16_t kColumns = 80;
constexpr std::uint16_t kRows = 24;

// Builds an event from xterm's button bits: 0 left, 1 middle, 2 right, 3 released, plus 0x08 for
// Meta and 0x20 for motion, so 0x2a is a right drag with Meta. The last_ values describe the event
// before this one.
MouseEvent mouse(std::uint16_t button, std::uint16_t x, std::uint16_t y, std::uint16_t last_button = 0,
                 std::uint16_t last_x = 0, std::uint16_t last_y = 0) {
    MouseEvent event;
    event.report_kind = 'M';
    event.button = button;
    event.last_button = last_button;
    event.x = x;
    event.y = y;
    event.last_x = last_x;
    event.last_y = last_y;
    return event;
}

// The default popup covers columns 10 to 29 and rows 5 to 12; inside the border the content is
// columns 11 to 28 and rows 6 to 11.
PopupMouseFrame popup(Rect rect = {10, 5, 20, 8}, bool bordered = true) {
    return PopupMouseFrame{rect, PopupDragMode::None, {}, {rect.width, rect.height}, bordered};
}

// With no drag in progress: what the event means, and the drag it starts.
TEST(PopupMouse, EventsWithoutADragInProgress) {
    // The position depends on the kind: Forward counts from the first content cell, OpenMenu gives
    // client coordinates, and the other kinds leave it at zero. With a border 12, 7 becomes 12 -
    // 11, 7 - 6 = 1, 1; without one 10, 7 becomes 0, 2.
    struct Case {
        const char* why;
        PopupMouseFrame frame;
        MouseEvent event;
        Kind kind;
        PopupPoint position;
        PopupDragMode drag;
        PopupPoint offset;
    };
    const auto none = PopupDragMode::None;
    // The offset of a move is the cell grabbed, taken from the last position and counted from the
    // popup's corner, border included: last 14, 5 gives 4, 0 although the pointer is already at
    // 15. Inside the content a left drag needs Meta to start a move; a right drag there is
    // forwarded even with Meta.
    const Case cases[] = {
        {"outside the popup", popup(), mouse(0, 9, 5), Kind::Ignored, {}, none, {}},
        {"below the popup", popup(), mouse(0, 12, 13), Kind::Ignored, {}, none, {}},
        {"left click on the border", popup(), mouse(0, 10, 7), Kind::Ignored, {}, none, {}},
        {"the same click without a border", popup({10, 5, 20, 8}, false), mouse(0, 10, 7), Kind::Forward, {0, 2},
         none, {}},
        {"left click in the content", popup(), mouse(0, 12, 7), Kind::Forward, {1, 1}, none, {}},
        {"last content cell", popup(), mouse(0, 28, 11), Kind::Forward, {17, 5}, none, {}},
        {"right press on the top-left cell", popup(), mouse(2, 10, 5), Kind::OpenMenu, {10, 5}, none, {}},
        {"right press on the top-left cell without a border", popup({10, 5, 20, 8}, false), mouse(2, 10, 5),
         Kind::OpenMenu, {10, 5}, none, {}},
        {"right press elsewhere on the border", popup(), mouse(2, 15, 5), Kind::Ignored, {}, none, {}},
        {"right press in the content", popup(), mouse(2, 12, 7), Kind::Forward, {1, 1}, none, {}},
        {"right release on the top-left cell", popup(), mouse(3, 10, 5), Kind::Ignored, {}, none, {}},
        {"left drag from the top border", popup(), mouse(0x20, 15, 5, 0, 14, 5), Kind::Handled, {},
         PopupDragMode::Moving, {4, 0}},
        {"left drag from the bottom-right corner", popup(), mouse(0x20, 29, 12, 0, 29, 12), Kind::Handled, {},
         PopupDragMode::Moving, {19, 7}},
        {"Meta left drag in the content", popup(), mouse(0x28, 13, 8, 0x08, 12, 7), Kind::Handled, {},
         PopupDragMode::Moving, {2, 2}},
        {"left drag in the content without Meta", popup(), mouse(0x20, 13, 8, 0, 12, 7), Kind::Forward, {2, 2},
         none, {}},
        {"right drag on the border", popup(), mouse(0x22, 29, 12, 2, 29, 12), Kind::Handled, {},
         PopupDragMode::Resizing, {}},
        {"Meta right drag in the content is the job's", popup(), mouse(0x2a, 13, 8, 0x0a, 12, 7), Kind::Forward,
         {2, 2}, none, {}},
        {"middle drag on the border", popup(), mouse(0x21, 15, 5, 1, 15, 5), Kind::Ignored, {}, none, {}},
        {"left drag on a borderless popup's edge is the job's", popup({10, 5, 20, 8}, false),
         mouse(0x20, 10, 5, 0, 10, 5), Kind::Forward, {0, 0}, none, {}},
    };
    for (const auto& c : cases) {
        auto frame = c.frame;
        const auto outcome = popup_handle_mouse(frame, nullptr, nullptr, kColumns, kRows, c.event);
        EXPECT_EQ(outcome.kind, c.kind) << c.why;
        EXPECT_EQ(outcome.position, c.position) << c.why;
        if (c.kind == Kind::Forward) EXPECT_EQ(outcome.event, c.event) << c.why;
        EXPECT_EQ(frame.drag_mode, c.drag) << c.why;
        if (c.drag == PopupDragMode::Moving) EXPECT_EQ(frame.drag_offset, c.offset) << c.why;
        // Starting a drag leaves the rectangle alone; only later motion moves or resizes it.
        EXPECT_EQ(frame.rect, c.frame.rect) << c.why;
    }
}

// With a drag in progress: where the popup goes and what size it takes.
TEST(PopupMouse, DragStepsMoveAndResizeWithinTheClient) {
    struct Case {
        const char* why;
        Rect rect;
        bool bordered;
        PopupDragMode drag;
        PopupPoint offset;
        MouseEvent event;
        Rect after;
        PopupDragMode drag_after;
    };
    // A move puts the corner at pointer minus offset: 50 - 4 = 46. It is held between 0 and client
    // minus size, so 79 - 4 = 75 becomes 80 - 20 = 60, and a popup 100 wide goes to 0.
    const auto moving = PopupDragMode::Moving;
    // A resize counts the pointer's own cell: 40 - 10 + 1 = 31 wide. The upper limit is the room
    // from the corner to the client's edge, 80 - 10 = 70; the lower is 3 with a border, 1 without.
    // Where the room is below the lower limit, that side keeps its size, each side judged on its
    // own.
    const auto resizing = PopupDragMode::Resizing;
    const Rect start{10, 5, 20, 8};
    const Case cases[] = {
        {"the grabbed cell stays under the pointer", start, true, moving, {4, 0}, mouse(0x20, 50, 10),
         {46, 10, 20, 8}, moving},
        {"never past the right or bottom edge", start, true, moving, {4, 0}, mouse(0x20, 79, 23), {60, 16, 20, 8},
         moving},
        {"never before the left or top edge", start, true, moving, {4, 3}, mouse(0x20, 1, 1), {0, 0, 20, 8},
         moving},
        {"wider than the client stays at column 0", {0, 0, 100, 8}, true, moving, {0, 0}, mouse(0x20, 30, 2),
         {0, 2, 100, 8}, moving},
        {"a release ends the move", start, true, moving, {4, 0}, mouse(3, 50, 10), start, PopupDragMode::None},
        {"a new press ends the resize", start, true, resizing, {}, mouse(0, 50, 10), start, PopupDragMode::None},
        {"the bottom-right corner follows the pointer", start, true, resizing, {}, mouse(0x22, 40, 15),
         {10, 5, 31, 11}, resizing},
        {"never smaller than 3 by 3", start, true, resizing, {}, mouse(0x22, 5, 2), {10, 5, 3, 3}, resizing},
        {"1 by 1 without a border", start, false, resizing, {}, mouse(0x22, 5, 2), {10, 5, 1, 1}, resizing},
        {"never past the client", start, true, resizing, {}, mouse(0x22, 200, 100), {10, 5, 70, 19}, resizing},
        {"too little room keeps the size", {78, 22, 2, 2}, true, resizing, {}, mouse(0x22, 79, 23),
         {78, 22, 2, 2}, resizing},
        {"too little room on one side only", {60, 22, 5, 2}, true, resizing, {}, mouse(0x22, 70, 23),
         {60, 22, 11, 2}, resizing},
    };
    for (const auto& c : cases) {
        PopupMouseFrame frame{c.rect, c.drag, c.offset, {c.rect.width, c.rect.height}, c.bordered};
        const auto outcome = popup_handle_mouse(frame, nullptr, nullptr, kColumns, kRows, c.event);
        // The event that ends a drag is consumed as well, not forwarded to the job.
        EXPECT_EQ(outcome.kind, Kind::Handled) << c.why;
        EXPECT_EQ(frame.rect, c.after) << c.why;
        EXPECT_EQ(frame.drag_mode, c.drag_after) << c.why;
        if (c.drag == resizing && c.drag_after == resizing) {
            EXPECT_EQ(frame.requested_size, (PopupPoint{c.after.width, c.after.height})) << c.why;
        } else {
            EXPECT_EQ(frame.requested_size, (PopupPoint{c.rect.width, c.rect.height})) << c.why;
        }
    }
}

// Had the release left the move in force with its offset 4, 0, the last motion would have put the
// popup at 12 - 4 = 8, 7 instead of leaving it at 10, 5.
TEST(PopupMouse, AfterAReleaseTheNextMotionIsJudgedAfresh) {
    auto frame = popup();
    popup_handle_mouse(frame, nullptr, nullptr, kColumns, kRows, mouse(0x20, 15, 5, 0, 14, 5));
    popup_handle_mouse(frame, nullptr, nullptr, kColumns, kRows, mouse(3, 15, 5));
    // Motion inside the content, no button held on the border: the job's.
    auto outcome = popup_handle_mouse(frame, nullptr, nullptr, kColumns, kRows, mouse(0x20, 12, 7, 3, 15, 5));
    EXPECT_EQ(outcome.kind, Kind::Forward);
    EXPECT_EQ(frame.rect, (Rect{10, 5, 20, 8}));
}

// The pointer at 40, 15 makes the popup 31 by 11; the surface gets that less the border, 29 by 9,
// or all of it without one.
TEST(PopupMouse, AResizeResizesTheSurfaceToTheInnerSize) {
    struct Case {
        bool bordered;
        std::uint32_t columns, rows;
    };
    for (const auto& c : {Case{true, 29, 9}, Case{false, 31, 11}}) {
        PopupSurface surface(18, 6);
        PopupMouseFrame frame{{10, 5, 20, 8}, PopupDragMode::Resizing, {}, {20, 8}, c.bordered};
        popup_handle_mouse(frame, &surface, nullptr, kColumns, kRows, mouse(0x22, 40, 15));
        auto size = surface.with([](const core::TerminalScreen& t) {
            return std::pair(t.screen().screen_size_x(), t.screen().screen_size_y());
        });
        EXPECT_EQ(size, std::pair(c.columns, c.rows));
    }
}

// The same click is sent twice and only the surface's state differs, so the mode must be read
// afresh for each event.
TEST(PopupMouse, ForwardCarriesTheSurfacesMouseMode) {
    PopupSurface surface(18, 6);
    auto frame = popup();
    auto before = popup_handle_mouse(frame, &surface, nullptr, kColumns, kRows, mouse(0, 12, 7));
    EXPECT_EQ(before.mouse_mode & core::mode::kMouseAny, 0u);
    surface.feed("\x1b[?1002h\x1b[?1006h");
    auto after = popup_handle_mouse(frame, &surface, nullptr, kColumns, kRows, mouse(0, 12, 7));
    EXPECT_NE(after.mouse_mode & core::mode::kMouseButtonMotion, 0u);
    EXPECT_NE(after.mouse_mode & core::mode::kMouseSgr, 0u);
}

}  // namespace
}  // namespace zenk::server

namespace zenk::server {
namespace {

TEST(PopupMenuActions, FillSpaceCoversTheClientAndCentreKeepsTheSize) {
    struct Case {
        const char* why;
        bool fill;
        std::uint16_t columns, rows;
        render::overlay::OverlayRect rect;
        render::overlay::OverlayRect after;
        PopupPoint requested;
    };
    // Centring halves the free space and drops the remainder: (81 - 20) / 2 = 30 and (25 - 8) / 2
    // = 8. A popup larger than the client goes to 0, 0 with its size uncut.
    const Case cases[] = {
        {"fill space", true, 80, 24, {10, 5, 20, 8}, {0, 0, 80, 24}, {80, 24}},
        {"fill space on a client without rows", true, 80, 0, {0, 0, 20, 8}, {0, 0, 80, 1}, {80, 1}},
        {"centre", false, 80, 24, {0, 0, 20, 8}, {30, 8, 20, 8}, {20, 8}},
        {"centre truncates", false, 81, 25, {0, 0, 20, 8}, {30, 8, 20, 8}, {20, 8}},
        {"centre a popup larger than the client", false, 10, 5, {3, 2, 20, 8}, {0, 0, 20, 8}, {20, 8}},
    };
    for (const auto& c : cases) {
        PopupMouseFrame frame{c.rect, PopupDragMode::None, {}, {20, 8}, true};
        // Starts at 1 by 1 so that a larger size found later can only come from the action under
        // test.
        PopupSurface surface(1, 1);
        if (c.fill) {
            popup_fill_space(frame, &surface, nullptr, c.columns, c.rows);
        } else {
            popup_centre(frame, &surface, nullptr, c.columns, c.rows);
        }
        EXPECT_EQ(frame.rect, c.after) << c.why;
        EXPECT_EQ(frame.requested_size, c.requested) << c.why;
        const auto inner = popup_content_size(c.after.width, c.after.height, true);
        auto size = surface.with([](const core::TerminalScreen& t) {
            return std::pair(t.screen().screen_size_x(), t.screen().screen_size_y());
        });
        // The border can use up everything: 80 by 1 has an inner size of 78 by 0, and the surface
        // then still takes 1 row.
        const std::pair<std::uint32_t, std::uint32_t> expected{std::max<std::uint16_t>(inner.columns, 1),
                                                               std::max<std::uint16_t>(inner.rows, 1)};
        EXPECT_EQ(size, expected) << c.why;
    }
}

TEST(PopupMenuActions, TheMenuBoxStaysInsideTheClient) {
    struct Case {
        std::uint16_t x, y, menu_width;
        std::size_t items;
        std::uint16_t columns, rows;
        render::overlay::OverlayRect rect;
    };
    // The box is 4 columns wider than menu_width and 2 rows higher than the item count: 14 by 8.
    // Pushed back, it starts at 80 - 14 = 66 and 24 - 8 = 16.
    const Case cases[] = {
        {10, 5, 10, 6, 80, 24, {10, 5, 14, 8}},    // where the press was
        {75, 20, 10, 6, 80, 24, {66, 16, 14, 8}},  // pushed back from the right and bottom edges
        {5, 5, 10, 6, 8, 4, {0, 0, 8, 4}},         // larger than the client: cut to it
        {0, 0, 10, 6, 0, 0, {0, 0, 1, 1}},         // a client of no size
    };
    for (const auto& c : cases) {
        EXPECT_EQ(popup_menu_rect(c.x, c.y, c.menu_width, c.items, c.columns, c.rows), c.rect) << c.x << "," << c.y;
    }
}

}  // namespace
}  // namespace zenk::server
