/*
 * Sorts each mouse event for an open popup by a fixed order of tests: a running drag takes it
 * first, then events outside the rectangle are turned away, then the menu press, the start of a
 * drag and the content are tried. Drag state lives in the caller's frame between calls, so a drag
 * spans several events. Each path that sets a size ends by passing the inner size to the surface
 * and the job, while a move changes only the origin.
 */
#include "overlays/popup_mouse.hpp"

#include <algorithm>

#include "overlays/popup_job.hpp"
#include "overlays/popup_surface.hpp"

namespace zenk::server {

namespace {

using Kind = PopupMouseOutcome::Kind;

constexpr std::uint16_t kButtonMask = 0xc3;       // button, wheel and extra-button bits
// Leaves out bits 0x04, 0x08 and 0x10, so a press matches whatever modifiers it carries, while a
// motion event never equals a plain button value.
constexpr std::uint16_t kPressMask = 0xe3;        // the same with motion
constexpr std::uint16_t kMotion = 0x20;
constexpr std::uint16_t kMeta = 0x08;
constexpr std::uint16_t kLeft = 0;
constexpr std::uint16_t kRight = 2;

PopupMouseOutcome outcome(Kind kind, PopupPoint position = {}) {
    PopupMouseOutcome result;
    result.kind = kind;
    result.position = position;
    return result;
}

// The sum is formed in 32 bits and then capped: 65530 + 10 gives 65535 instead of wrapping to 4.
std::uint16_t sat_add(std::uint16_t a, std::uint32_t b) {
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(a + b, 0xffff));
}
std::uint16_t sat_sub(std::uint16_t a, std::uint16_t b) { return a > b ? a - b : 0; }

// The right and bottom edges are exclusive: column 10 with width 5 covers 10 to 14.
bool contains(const render::overlay::OverlayRect& rect, std::uint16_t x, std::uint16_t y) {
    return x >= rect.column && x < sat_add(rect.column, rect.width) && y >= rect.row &&
           y < sat_add(rect.row, rect.height);
}

// One side of a resize: the pointer's cell becomes the last one. With less
// room than the smallest size the side keeps its length.
std::uint16_t resized_length(std::uint16_t origin, std::uint16_t pointer, std::uint16_t smallest,
                             std::uint16_t client, std::uint16_t current) {
    // With origin 10, client 80 and pointer 19 the length becomes 10; a pointer left of the origin
    // gives 1, raised to the smallest.
    const std::uint16_t room = sat_sub(client, origin);
    // Must come before the clamp, whose behaviour is undefined when its lower bound exceeds its
    // upper one.
    if (room < smallest) return current;
    const std::uint16_t wanted = sat_add(sat_sub(pointer, origin), 1);
    return std::clamp(wanted, smallest, room);
}

void resize_contents(const PopupMouseFrame& frame, PopupSurface* surface, const PopupJob* job) {
    const auto inner = popup_content_size(frame.rect.width, frame.rect.height, frame.bordered);
    if (surface) surface->resize(inner.columns, inner.rows);
    // The result is dropped: the frame and the surface keep the new size even if the terminal
    // refuses it.
    if (job) (void)job->resize(inner.columns, inner.rows);
}

}  // namespace

PopupMouseOutcome popup_handle_mouse(PopupMouseFrame& frame, PopupSurface* surface, const PopupJob* job,
                                     std::uint16_t client_columns, std::uint16_t client_rows,
                                     const core::mouse::MouseEvent& event) {
    auto& rect = frame.rect;
    // Tested before the hit test, so a drag goes on when the pointer leaves the popup.
    if (frame.drag_mode != PopupDragMode::None) {
        // Any event without the motion bit ends the drag, and it is consumed instead of reaching
        // the job.
        if ((event.button & kMotion) == 0) {
            frame.drag_mode = PopupDragMode::None;
            return outcome(Kind::Handled);
        }
        if (frame.drag_mode == PopupDragMode::Resizing) {
            // Three cells with a border leave one cell of content.
            const std::uint16_t smallest = frame.bordered ? 3 : 1;
            rect.width = resized_length(rect.column, event.x, smallest, client_columns, rect.width);
            rect.height = resized_length(rect.row, event.y, smallest, client_rows, rect.height);
            frame.requested_size = {rect.width, rect.height};
            resize_contents(frame, surface, job);
            return outcome(Kind::Handled);
        }
        // Keeps the grabbed cell under the pointer: with offset 5, pointer 70, width 20 and client
        // 80, the wanted column 65 is cut to 60. A popup wider than the client stays at 0.
        rect.column = std::min(sat_sub(event.x, frame.drag_offset.x), sat_sub(client_columns, rect.width));
        rect.row = std::min(sat_sub(event.y, frame.drag_offset.y), sat_sub(client_rows, rect.height));
        return outcome(Kind::Handled);
    }

    if (!contains(rect, event.x, event.y)) return outcome(Kind::Ignored);
    const std::uint16_t last_column = sat_sub(sat_add(rect.column, rect.width), 1);
    const std::uint16_t last_row = sat_sub(sat_add(rect.row, rect.height), 1);
    const bool on_border = frame.bordered && (event.x == rect.column || event.x == last_column ||
                                              event.y == rect.row || event.y == last_row);

    // Precedes the drag and content tests, so this cell opens the menu even on a popup without a
    // border, where it is also content.
    if ((event.button & kPressMask) == kRight && event.x == rect.column && event.y == rect.row) {
        return outcome(Kind::OpenMenu, {event.x, event.y});
    }
    // A drag starts on motion, not on the press. This first event only records the mode; the
    // rectangle changes from the next one on.
    if ((event.button & kMotion) != 0 && (on_border || (event.button & kMeta) != 0)) {
        const std::uint16_t held = event.last_button & kButtonMask;
        if (held == kRight && on_border) {
            frame.drag_mode = PopupDragMode::Resizing;
            return outcome(Kind::Handled);
        }
        if (held == kLeft) {
            frame.drag_mode = PopupDragMode::Moving;
            // Measured from the event's last position, not its current one: origin 10 and last_x
            // 14 give 4, so a next pointer at 20 puts the popup at column 16.
            frame.drag_offset = {sat_sub(event.last_x, rect.column), sat_sub(event.last_y, rect.row)};
            return outcome(Kind::Handled);
        }
    }

    auto content = rect;
    if (frame.bordered) {
        // A bordered popup two cells wide gets content of width 0, which contains nothing.
        content = {sat_add(rect.column, 1), sat_add(rect.row, 1), sat_sub(rect.width, 2), sat_sub(rect.height, 2)};
    }
    // Border events that started no drag and opened no menu end here.
    if (!contains(content, event.x, event.y)) return outcome(Kind::Ignored);
    // The test above guarantees that neither subtraction goes below 0.
    PopupMouseOutcome forward = outcome(Kind::Forward, {static_cast<std::uint16_t>(event.x - content.column),
                                                        static_cast<std::uint16_t>(event.y - content.row)});
    forward.event = event;
    forward.mouse_mode = surface ? surface->mode() : 0;
    return forward;
}

void popup_fill_space(PopupMouseFrame& frame, PopupSurface* surface, const PopupJob* job,
                      std::uint16_t client_columns, std::uint16_t client_rows) {
    frame.rect = {0, 0, std::max<std::uint16_t>(client_columns, 1), std::max<std::uint16_t>(client_rows, 1)};
    frame.requested_size = {frame.rect.width, frame.rect.height};
    resize_contents(frame, surface, job);
}

void popup_centre(PopupMouseFrame& frame, PopupSurface* surface, const PopupJob* job, std::uint16_t client_columns,
                  std::uint16_t client_rows) {
    // Client 80 and width 20 give column 30; an odd remainder rounds towards the left.
    frame.rect.column = sat_sub(client_columns, frame.rect.width) / 2;
    frame.rect.row = sat_sub(client_rows, frame.rect.height) / 2;
    resize_contents(frame, surface, job);
}

render::overlay::OverlayRect popup_menu_rect(std::uint16_t x, std::uint16_t y, std::uint16_t menu_width,
                                             std::size_t item_count, std::uint16_t client_columns,
                                             std::uint16_t client_rows) {
    std::uint16_t width = sat_add(menu_width, 4);
    // Capped while still a size_t, so a huge item count cannot wrap to a small height.
    std::uint16_t height = static_cast<std::uint16_t>(std::min<std::size_t>(item_count + 2, 0xffff));
    // Shifts the box left just enough to fit: x 70, box width 20 and client 80 give 60.
    const std::uint16_t left = std::min(x, sat_sub(client_columns, std::min(client_columns, width)));
    const std::uint16_t top = std::min(y, sat_sub(client_rows, std::min(client_rows, height)));
    width = std::min(width, std::max<std::uint16_t>(client_columns, 1));
    height = std::min(height, std::max<std::uint16_t>(client_rows, 1));
    return {left, top, width, height};
}

}  // namespace zenk::server
