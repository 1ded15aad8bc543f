// The interactive overlays of an attached client: a menu (`MenuOverlayState`)
// or a popup (`PopupOverlayState`, which may carry a menu of its own over
// it), kept as `ClientOverlayState` in the client's attach registry entry.
//
// Every overlay carries the generation the client's `overlay_generation`
// counter gave it when it was installed; a task started for an overlay
// (a popup's reader and waiter, a render in flight) acts only while the
// client's overlay still carries that generation.
//
// The popup's surface and job are shared with its reader and waiter tasks;
// they are declared here and defined with the popup's job
// (overlays/popup_job.hpp, overlays/popup_surface.hpp).
//
// Thread-safety: plain values, under the attach registry's lock; the surface
// and the job guard themselves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "zenk/core/style/style.hpp"
#include "zenk/core/vis/box_lines.hpp"
#include "zenk/proto/identity.hpp"
#include "zenk/render/renderer/overlay.hpp"
#include "client_modes/prompt_input_event.hpp"

namespace zenk::server {

class PopupSurface;
class PopupJob;

// What a built-in item of a popup's own menu does.
enum class PopupMenuAction : std::uint8_t { Close = 0, Paste = 1, FillSpace = 2, Centre = 3 };

// What choosing a menu item does: nothing (a separator), a built-in popup
// action, or a command list run for the client that opened the menu.
using MenuItemAction = std::variant<std::monostate, PopupMenuAction, std::string>;

struct MenuOverlayItem {
    std::string label;                    // empty for a separator
    std::optional<std::string> shortcut;  // shown at the right end of the row
    MenuItemAction action{};
    std::optional<PromptInputEvent> key;  // pressing it chooses the item
    bool separator = false;
    bool disabled = false;  // shown dimmed; neither selected nor chosen

    // Whether the selection may rest on it.
    bool selectable() const { return !separator && !disabled; }

    friend bool operator==(const MenuOverlayItem&, const MenuOverlayItem&) = default;
};

struct MenuOverlayState {
    std::optional<std::size_t> selected;
    proto::Target target;  // chosen commands run against it
    std::string title;
    std::vector<MenuOverlayItem> items;
    core::Style style;
    core::Style selected_style;
    core::Style border_style;
    std::uint64_t generation = 0;
    render::overlay::OverlayRect rect;
    std::uint32_t requesting_client = 0;  // chosen commands run on its behalf
    // The user of a requester that could only read: chosen commands keep
    // its rights, also once it has gone.
    std::optional<std::uint32_t> read_only_user;
    core::BoxLines border_lines = core::BoxLines::Single;
    bool stay_open = false;       // -O: a press chooses, a click outside first clears the selection
    bool mouse_disabled = false;  // opened without a mouse event and without -M: takes no mouse

    friend bool operator==(const MenuOverlayState&, const MenuOverlayState&) = default;
};

struct PopupOverlayState {
    proto::Target target;
    std::optional<MenuOverlayState> menu;  // a menu open over the popup
    std::string title;
    core::Style style;
    core::Style border_style;
    std::shared_ptr<PopupSurface> surface;  // shared with the reader
    std::uint64_t generation = 0;
    render::overlay::OverlayRect rect;  // borders included
    std::shared_ptr<PopupJob> job;      // none without a job, or once it ended
    std::uint32_t requesting_client = 0;
    // Mouse dragging: 0 none, 1 moving, 2 resizing; where the press was
    // relative to the popup's origin when a move began.
    std::uint16_t drag_mode = 0;
    std::uint16_t drag_offset_x = 0;
    std::uint16_t drag_offset_y = 0;
    // The outer size last chosen (-w/-h at first, later a mouse resize).
    std::uint16_t requested_width = 0;
    std::uint16_t requested_height = 0;
    bool close_on_exit = false;     // -E
    bool close_on_success = false;  // -EE
    bool close_on_key = false;      // -k
    bool without_job = false;       // -k or -N
    core::BoxLines border_lines = core::BoxLines::Single;
};

struct ClientOverlayState {
    std::variant<MenuOverlayState, PopupOverlayState> value;

    MenuOverlayState* menu() { return std::get_if<MenuOverlayState>(&value); }
    const MenuOverlayState* menu() const { return std::get_if<MenuOverlayState>(&value); }
    PopupOverlayState* popup() { return std::get_if<PopupOverlayState>(&value); }
    const PopupOverlayState* popup() const { return std::get_if<PopupOverlayState>(&value); }
    // The generation of the overlay as installed (a popup's, with or without
    // a menu over it).
    std::uint64_t generation() const {
        if (const auto* open = menu()) return open->generation;
        return std::get<PopupOverlayState>(value).generation;
    }
};

}  // namespace zenk::server
