// What a mouse event does to an open popup: a left-button drag on its border
// (or anywhere with Meta) moves it within the client, a right-button drag on
// its border resizes it from the top-left corner, a right-button press on
// its top-left cell asks for the popup's own menu, and an event inside its
// content goes to its job at content-relative coordinates.
//
// `popup_handle_mouse` works on the popup's geometry and drag state
// (`PopupMouseFrame`), changed in place; after a resize it resizes the
// surface and the job's terminal to the new inner size. All coordinate
// arithmetic is unsigned 16-bit and saturating.
//
// Thread-safety: the caller owns the frame (the popup state under the attach
// registry lock); the surface and job take their own locks for a moment.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zenk/core/mouse/mouse_event.hpp"
#include "zenk/render/renderer/overlay.hpp"

namespace zenk::server {

class PopupSurface;
class PopupJob;

enum class PopupDragMode : std::uint16_t { None = 0, Moving = 1, Resizing = 2 };

struct PopupPoint {
    std::uint16_t x = 0;
    std::uint16_t y = 0;
    friend bool operator==(const PopupPoint&, const PopupPoint&) = default;
};

// The popup's fields that the mouse reads and changes.
struct PopupMouseFrame {
    render::overlay::OverlayRect rect;  // borders included
    PopupDragMode drag_mode = PopupDragMode::None;
    PopupPoint drag_offset;     // the press position relative to the popup's origin, while moving
    PopupPoint requested_size;  // x: width, y: height; the size a resize chose last
    bool bordered = true;       // false for the border set none

    friend bool operator==(const PopupMouseFrame&, const PopupMouseFrame&) = default;
};

struct PopupMouseOutcome {
    enum class Kind : std::uint8_t {
        Ignored,   // not the popup's concern
        Handled,   // a drag step, or the start or end of a drag
        OpenMenu,  // open the popup's own menu at `position` (client cells)
        Forward,   // pass `event` to the job at `position` (content cells) with `mouse_mode`
    };
    Kind kind = Kind::Ignored;
    PopupPoint position;
    core::mouse::MouseEvent event;
    std::uint32_t mouse_mode = 0;  // the surface screen's mode word

    friend bool operator==(const PopupMouseOutcome&, const PopupMouseOutcome&) = default;
};

// `surface` and `job` may be null (a popup without a job, a test).
PopupMouseOutcome popup_handle_mouse(PopupMouseFrame& frame, PopupSurface* surface, const PopupJob* job,
                                     std::uint16_t client_columns, std::uint16_t client_rows,
                                     const core::mouse::MouseEvent& event);

// The size actions of the popup's own menu. "Fill Space" covers the client
// (at least 1 by 1) and makes that the requested size; "Centre" keeps the
// size and centres the popup (at 0 where it is larger than the client).
// Both resize the surface and the job's terminal to the inner size.
void popup_fill_space(PopupMouseFrame& frame, PopupSurface* surface, const PopupJob* job,
                      std::uint16_t client_columns, std::uint16_t client_rows);
void popup_centre(PopupMouseFrame& frame, PopupSurface* surface, const PopupJob* job, std::uint16_t client_columns,
                  std::uint16_t client_rows);

// Where the popup's own menu opens for a press at (x, y): a box of the menu
// width plus 4 by the item count plus 2, kept inside the client and never
// larger than it.
render::overlay::OverlayRect popup_menu_rect(std::uint16_t x, std::uint16_t y, std::uint16_t menu_width,
                                             std::size_t item_count, std::uint16_t client_columns,
                                             std::uint16_t client_rows);

}  // namespace zenk::server
