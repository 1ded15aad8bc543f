// The menu itself: one key or mouse event turned into a `MenuOutcome` (the
// selection changed in place), the items of a popup's own menu, the menu
// shortcut a key text names, and the bytes that draw a menu.
//
// Selection moves go through the enabled rows (every row that is neither a
// separator nor disabled): next and previous wrap around, the page moves
// (five enabled rows) do not.
//
// Pure functions; nothing here locks, waits or sends.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zenk/core/mouse/mouse_event.hpp"
#include "overlays/overlay_state.hpp"
#include "client_modes/prompt_input_event.hpp"

namespace zenk::server {

struct MenuOutcome {
    enum class Kind : std::uint8_t {
        Action,     // a built-in item of a popup's own menu was chosen
        Command,    // `command` was chosen
        Unhandled,  // the event means nothing here; the menu is unchanged
        Redraw,     // the selection moved
        Close,      // left without a choice
    };
    Kind kind = Kind::Unhandled;
    PopupMenuAction action = PopupMenuAction::Close;
    std::string command;

    static MenuOutcome of(Kind kind) { return MenuOutcome{kind, PopupMenuAction::Close, {}}; }
    friend bool operator==(const MenuOutcome&, const MenuOutcome&) = default;
};

enum class MenuPage : std::uint8_t { Down, Up };

// One key: a shortcut chooses its item (an item that does nothing lets the
// key keep its meaning); q, Escape, C-c and C-g close; Enter chooses the
// selected row; j/k/Down/Up/C-n/C-p, g/G/Home/End and the "PageUp" and
// "PageDown" key names move; anything else is unhandled.
MenuOutcome menu_handle_event(MenuOverlayState& menu, const PromptInputEvent& event);

// One mouse report at client coordinates. Rows of items start below the
// top border (on the top row for a menu drawn without a box). Without -O a
// press or a drag selects a row and the release on that row chooses it.
MenuOutcome menu_handle_mouse(MenuOverlayState& menu, const core::mouse::MouseEvent& event);

// The selection after a page move.
std::optional<std::size_t> menu_page_move(const std::vector<MenuOverlayItem>& items,
                                          std::optional<std::size_t> selected, MenuPage direction);

// Close (q), Paste (p, only with a paste buffer), a separator, Fill Space (F)
// and Centre (C). Nothing in it ends a job the user did not ask to close.
std::vector<MenuOverlayItem> popup_menu_items(bool has_paste_buffer);

// The event a menu shortcut text stands for: a key name (Enter, Escape,
// Up … as those editing events; a one-character key as that character; C-
// and a letter as that control letter; any other key by its canonical
// name), else a text of exactly one character; none otherwise.
std::optional<PromptInputEvent> parse_menu_shortcut(std::string_view text);

// The bytes that draw the menu (each piece saving and restoring the cursor).
std::string render_menu(const MenuOverlayState& menu);

}  // namespace zenk::server
