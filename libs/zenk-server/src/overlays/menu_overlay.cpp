/*
 * Turns one key or mouse event into a `MenuOutcome` for an open menu, and also builds a popup's
 * own items, reads shortcut texts and draws the menu. Key moves go through a list of enabled rows
 * made afresh from the items on each call: the selection becomes a position in that list, is
 * moved, and is turned back into an item index. The two handlers change only the selection of the
 * `MenuOverlayState`; carrying out a choice or closing the menu is left to the caller through the
 * returned outcome.
 */
#include "overlays/menu_overlay.hpp"

#include <algorithm>

#include "zenk/core/keys/key_code.hpp"
#include "zenk/render/renderer/overlay.hpp"
#include "zenk/text/utf8.hpp"

namespace zenk::server {

namespace {

using MenuKeyKind = PromptInputEvent::Kind;
using MenuOutcomeKind = MenuOutcome::Kind;

// Counted in enabled rows, so separators and disabled rows in between do not use up the step.
constexpr std::size_t kMenuPageStep = 5;

// The indexes come out in ascending order, which lets the moves below work on positions: items A,
// separator, B give {0, 2}, so one step from A lands on B.
std::vector<std::size_t> menu_enabled_rows(const std::vector<MenuOverlayItem>& items) {
    std::vector<std::size_t> rows;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i].selectable()) rows.push_back(i);
    }
    return rows;
}

// The selection's place among the enabled rows; 0 when nothing (or a
// row that cannot be selected, or a row past the end) is selected.
std::size_t menu_enabled_position(const std::vector<std::size_t>& enabled, std::optional<std::size_t> selected) {
    if (!selected) return 0;
    auto found = std::find(enabled.begin(), enabled.end(), *selected);
    return found == enabled.end() ? 0 : static_cast<std::size_t>(found - enabled.begin());
}

// No selection counts as position 0, so from there a step forward gives the second enabled row and
// a step back the last one.
std::optional<std::size_t> menu_step(const std::vector<MenuOverlayItem>& items, std::optional<std::size_t> selected,
                                bool forward) {
    const auto enabled = menu_enabled_rows(items);
    const std::size_t n = enabled.size();
    if (n == 0) return std::nullopt;
    const std::size_t p = menu_enabled_position(enabled, selected);
    // Adding n before subtracting keeps the unsigned value from going below zero: with n = 3 and p
    // = 0, back gives (0 + 3 - 1) % 3 = 2.
    return enabled[forward ? (p + 1) % n : (p + n - 1) % n];
}

std::optional<std::size_t> menu_edge(const std::vector<MenuOverlayItem>& items, bool first) {
    const auto enabled = menu_enabled_rows(items);
    if (enabled.empty()) return std::nullopt;
    return first ? enabled.front() : enabled.back();
}

// What choosing the item gives; none for an item that does nothing.
std::optional<MenuOutcome> menu_chosen(const MenuOverlayItem& item) {
    // The order of the two tests does not matter, as the variant holds one alternative at a time.
    // An empty command string still counts as a choice; only an item holding neither alternative
    // gives none.
    if (const auto* builtin = std::get_if<PopupMenuAction>(&item.action)) {
        return MenuOutcome{MenuOutcomeKind::Action, *builtin, {}};
    }
    if (const auto* command = std::get_if<std::string>(&item.action)) return MenuOutcome{MenuOutcomeKind::Command, {}, *command};
    return std::nullopt;
}

// Kinds must agree before any payload is compared, so Ctrl with 'c' never matches a plain 'c'.
// Kinds outside the switch's cases carry their whole meaning in the kind itself.
bool menu_shortcut_matches(const PromptInputEvent& key, const PromptInputEvent& event) {
    if (key.kind != event.kind) return false;
    switch (key.kind) {
        case MenuKeyKind::Text: return key.text == event.text;
        case MenuKeyKind::Char:
        case MenuKeyKind::Ctrl: return key.character == event.character;
        default: return true;
    }
}

bool menu_is_char(const PromptInputEvent& event, char32_t c) { return event.kind == MenuKeyKind::Char && event.character == c; }
bool menu_is_ctrl(const PromptInputEvent& event, char32_t c) { return event.kind == MenuKeyKind::Ctrl && event.character == c; }

// Reports Redraw even if the selection stays where it was, as when the menu has a single enabled
// row.
MenuOutcome menu_moved(MenuOverlayState& menu, std::optional<std::size_t> selected) {
    menu.selected = selected;
    return MenuOutcome::of(MenuOutcomeKind::Redraw);
}

// The sum is made in 32 bits and capped, so a box reaching past the last 16-bit coordinate does
// not wrap to a small number: 65530 + 10 gives 65535, not 4.
std::uint16_t menu_add_sat(std::uint32_t a, std::uint32_t b) {
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(a + b, 65535));
}

}  // namespace

std::optional<std::size_t> menu_page_move(const std::vector<MenuOverlayItem>& items,
                                          std::optional<std::size_t> selected, MenuPage direction) {
    const auto enabled = menu_enabled_rows(items);
    const std::size_t n = enabled.size();
    if (n == 0) return std::nullopt;
    const std::size_t p = menu_enabled_position(enabled, selected);
    // The ends are clamped: with 8 enabled rows and p = 4, down gives min(9, 7) = 7. The test for
    // the way up comes before the subtraction, which would wrap for p below 5.
    if (direction == MenuPage::Down) return enabled[std::min(p + kMenuPageStep, n - 1)];
    return enabled[p < kMenuPageStep ? 0 : p - kMenuPageStep];
}

MenuOutcome menu_handle_event(MenuOverlayState& menu, const PromptInputEvent& event) {
    // Shortcuts are tried before the fixed keys, so an item bound to 'q' or 'j' takes that key
    // away from closing or moving.
    for (const MenuOverlayItem& item : menu.items) {
        if (!item.selectable() || !item.key || !menu_shortcut_matches(*item.key, event)) continue;
        if (auto outcome = menu_chosen(item)) return *outcome;
        // Only the first matching item counts; a later one with the same key is not tried.
        break;
    }
    if (menu_is_char(event, 'q') || event.kind == MenuKeyKind::Escape || menu_is_ctrl(event, 'c') || menu_is_ctrl(event, 'g')) {
        return MenuOutcome::of(MenuOutcomeKind::Close);
    }
    if (event.kind == MenuKeyKind::Enter) {
        // The selection is an index kept apart from the items, so it is checked before use; an
        // index past the end closes the menu, as no selection does.
        if (!menu.selected || *menu.selected >= menu.items.size()) return MenuOutcome::of(MenuOutcomeKind::Close);
        return menu_chosen(menu.items[*menu.selected]).value_or(MenuOutcome::of(MenuOutcomeKind::Close));
    }
    if (menu_is_char(event, 'j') || event.kind == MenuKeyKind::Down || menu_is_ctrl(event, 'n')) {
        return menu_moved(menu, menu_step(menu.items, menu.selected, true));
    }
    if (menu_is_char(event, 'k') || event.kind == MenuKeyKind::Up || menu_is_ctrl(event, 'p')) {
        return menu_moved(menu, menu_step(menu.items, menu.selected, false));
    }
    if (menu_is_char(event, 'g') || event.kind == MenuKeyKind::Home) return menu_moved(menu, menu_edge(menu.items, true));
    if (menu_is_char(event, 'G') || event.kind == MenuKeyKind::End) return menu_moved(menu, menu_edge(menu.items, false));
    if (event.kind == MenuKeyKind::Text && event.text == "PageUp") {
        return menu_moved(menu, menu_page_move(menu.items, menu.selected, MenuPage::Up));
    }
    if (event.kind == MenuKeyKind::Text && event.text == "PageDown") {
        return menu_moved(menu, menu_page_move(menu.items, menu.selected, MenuPage::Down));
    }
    return MenuOutcome::of(MenuOutcomeKind::Unhandled);
}

MenuOutcome menu_handle_mouse(MenuOverlayState& menu, const core::mouse::MouseEvent& event) {
    const auto& r = menu.rect;
    const std::uint16_t b = event.button;
    // Motion reports are told apart first because they may select a row but never choose or close.
    const bool motion = (b & 0x20) != 0;
    // The right and bottom edges are exclusive: column 10 with width 20 covers columns 10 to 29.
    const bool inside = r.column <= event.x && event.x < menu_add_sat(r.column, r.width) && r.row <= event.y &&
                        event.y < menu_add_sat(r.row, r.height);
    if (menu.mouse_disabled) return MenuOutcome::of(MenuOutcomeKind::Unhandled);
    if (!inside) {
        if (motion) return MenuOutcome::of(MenuOutcomeKind::Unhandled);
        if (!menu.stay_open) return MenuOutcome::of(MenuOutcomeKind::Close);
        // A menu that stays open takes two events outside to close: the first clears the
        // selection, and the next one, finding none, closes it.
        const bool had = menu.selected.has_value();
        menu.selected.reset();
        return MenuOutcome::of(had ? MenuOutcomeKind::Redraw : MenuOutcomeKind::Close);
    }
    // Item rows: inside the box's borders, or from the top row of a menu
    // drawn without a box (as the drawing places them).
    const bool boxed = menu.border_lines != core::BoxLines::None;
    const std::uint16_t first_row = boxed ? menu_add_sat(r.row, 1) : r.row;
    // Row 4 and height 5 with a border give item rows 5 to 7, so the end is 8. The subtraction
    // cannot go below zero, because an event inside the box means a height of at least 1.
    const std::uint32_t end_row = boxed ? std::uint32_t{r.row} + r.height - 1 : std::uint32_t{r.row} + r.height;
    if (event.y < first_row || event.y >= end_row) return MenuOutcome::of(MenuOutcomeKind::Unhandled);
    const std::size_t index = event.y - first_row;
    if (index >= menu.items.size()) return MenuOutcome::of(MenuOutcomeKind::Unhandled);
    if (!menu.items[index].selectable()) {
        const bool had = menu.selected.has_value();
        menu.selected.reset();
        return MenuOutcome::of(had ? MenuOutcomeKind::Redraw : MenuOutcomeKind::Unhandled);
    }
    // Compared before the assignment below overwrites the old selection; having had none counts as
    // a change.
    const bool changed = menu.selected != index;
    menu.selected = index;
    // A release chooses only the row its press or a drag had selected: the
    // release of the press that opened the menu (which often lands on a row
    // of it) or one after an unreported move selects the row instead.
    const bool release = (b & 0xC3) == 3;
    // With `stay_open`, button value 0 chooses at once and 3 only selects. Without it, 0 only
    // selects, and 3 chooses if the row was already selected.
    const bool choose = !motion && (menu.stay_open ? (b & 0xE3) != 3 : release && !changed);
    if (choose) return menu_chosen(menu.items[index]).value_or(MenuOutcome::of(MenuOutcomeKind::Close));
    return MenuOutcome::of(changed ? MenuOutcomeKind::Redraw : MenuOutcomeKind::Unhandled);
}

std::vector<MenuOverlayItem> popup_menu_items(bool has_paste_buffer) {
    const auto item = [](std::string label, char32_t key, PopupMenuAction action) {
        // The same character serves twice, as the text shown beside the label and as the event
        // that is compared with typed keys.
        return MenuOverlayItem{std::move(label), text::encode_utf8(key), action,
                               PromptInputEvent::character_key(key), false};
    };
    const MenuOverlayItem separator{{}, std::nullopt, std::monostate{}, std::nullopt, true};
    std::vector<MenuOverlayItem> items;
    items.push_back(item("Close", 'q', PopupMenuAction::Close));
    if (has_paste_buffer) items.push_back(item("Paste", 'p', PopupMenuAction::Paste));
    items.push_back(separator);
    items.push_back(item("Fill Space", 'F', PopupMenuAction::FillSpace));
    items.push_back(item("Centre", 'C', PopupMenuAction::Centre));
    return items;
}

std::optional<PromptInputEvent> parse_menu_shortcut(std::string_view text) {
    if (text.empty()) return std::nullopt;
    if (auto key = core::keys::key_string_lookup_string(text)) {
        const core::keys::KeyCode modifiers = *key & core::keys::kModifierMask;
        const core::keys::KeyCode base = *key & core::keys::kKeyMask;
        // Named without its modifiers, so that the table and the one-character test below see the
        // bare key.
        const std::string name = core::keys::key_string_lookup_key(base, false);
        if (modifiers == 0) {
            static constexpr std::pair<std::string_view, MenuKeyKind> kEditing[] = {
                {"Enter", MenuKeyKind::Enter}, {"Escape", MenuKeyKind::Escape}, {"BSpace", MenuKeyKind::BSpace}, {"DC", MenuKeyKind::DC},
                {"Left", MenuKeyKind::Left},   {"Right", MenuKeyKind::Right},   {"Up", MenuKeyKind::Up},         {"Down", MenuKeyKind::Down},
                {"Home", MenuKeyKind::Home},   {"End", MenuKeyKind::End},       {"Tab", MenuKeyKind::Tab},
            };
            for (const auto& [editing, kind] : kEditing) {
                if (name == editing) return PromptInputEvent::of(kind);
            }
            // A character key is matched as the character typed.
            if (text::is_valid_utf8(name)) {
                const std::u32string scalars = text::to_scalars(name);
                // A name of several characters that is not in the table falls through to the named
                // event below.
                if (scalars.size() == 1) return PromptInputEvent::character_key(scalars.front());
            }
        } else if (modifiers == core::keys::kCtrl && base >= 'a' && base <= 'z') {
            return PromptInputEvent::ctrl(static_cast<char>(base));
        }
        // Reached by other keys with modifiers too; here the full key is named, so the modifiers
        // stay part of what is matched.
        return PromptInputEvent::named(core::keys::key_string_lookup_key(*key, false));
    }
    // For text that is no key name: exactly one scalar value is accepted, counted after decoding,
    // so a character of several bytes qualifies.
    if (text::is_valid_utf8(text) && text::to_scalars(text).size() == 1) {
        return PromptInputEvent::character_key(text::to_scalars(text).front());
    }
    return std::nullopt;
}

// Only copies state into the renderer's description; the rectangle must already be set, since
// nothing is measured here. With no selection, no row is marked as selected.
std::string render_menu(const MenuOverlayState& menu) {
    render::overlay::MenuRenderSpec spec;
    spec.title = menu.title;
    for (std::size_t i = 0; i < menu.items.size(); ++i) {
        const MenuOverlayItem& item = menu.items[i];
        // A disabled item is drawn dimmed; its texts are formats, so a style
        // directive in front of each does it.
        const auto dimmed = [&](const std::string& text) { return item.disabled ? "#[dim]" + text : text; };
        std::optional<std::string> shortcut;
        if (item.shortcut) shortcut = dimmed(*item.shortcut);
        spec.items.push_back(render::overlay::MenuRenderItem{dimmed(item.label), std::move(shortcut), item.separator,
                                                             menu.selected == i});
    }
    spec.menu_style = menu.style;
    spec.selected_style = menu.selected_style;
    spec.border_style = menu.border_style;
    spec.rect = menu.rect;
    spec.box_lines = menu.border_lines;
    return render::overlay::render_menu_overlay(spec);
}

}  // namespace zenk::server
