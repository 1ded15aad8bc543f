// A menu's keys, clicks and drawing, and the shortcut a key text names.
#include "overlays/menu_overlay.hpp"

#include <gtest/gtest.h>

#include "session_names.hpp"

namespace zenk::server {
namespace {

using MenuTestKey = PromptInputEvent::Kind;
using MenuTestOutcome = MenuOutcome::Kind;

// Makes an enabled item that runs a command. The shortcut text, which is for display, stays unset,
// because key events are matched against the key field.
MenuOverlayItem menu_test_item(std::string label, std::string command, std::optional<PromptInputEvent> key = {}) {
    return MenuOverlayItem{std::move(label), std::nullopt, std::move(command), std::move(key), false};
}
// A separator has an empty action and no key, so neither a shortcut nor Enter can choose it.
MenuOverlayItem menu_test_separator() { return MenuOverlayItem{{}, std::nullopt, std::monostate{}, std::nullopt, true}; }

// Rows 0 a, 1 separator, 2 b, 3 c, 4 d, 5 e, 6 f, 7 g, 8 h.
MenuOverlayState nine_row_menu() {
    MenuOverlayState menu;
    menu.target = proto::Target{session_names::sname("work")};
    menu.items = {menu_test_item("a", "ca"), menu_test_separator(),         menu_test_item("b", "cb"),
                  menu_test_item("c", "cc"), menu_test_item("d", "cd"), menu_test_item("e", "ce"),
                  menu_test_item("f", "cf"), menu_test_item("g", "cg"), menu_test_item("h", "ch")};
    // Nine items and the two border rows make the height of 11. The top border is on row 5, so
    // item i is drawn on row 6 + i.
    menu.rect = {10, 5, 8, 11};
    return menu;
}

PromptInputEvent menu_test_char(char32_t c) { return PromptInputEvent::character_key(c); }
PromptInputEvent menu_test_key(MenuTestKey kind) { return PromptInputEvent::of(kind); }

TEST(MenuOverlay, KeysMoveWithWrapAroundAndPageWithout) {
    // Moves count enabled rows, not items: the enabled ones are 0, 2, 3, 4, 5, 6, 7 and 8, at
    // positions 0 to 7. No selection counts as position 0, so PageDown goes to position 5, which
    // is item 6. From item 5, position 4, it would reach 9 and is held at 7, item 8. PageUp from
    // item 8 goes from position 7 to 2, item 3.
    const struct {
        const char* why;
        std::optional<std::size_t> from;
        PromptInputEvent event;
        std::optional<std::size_t> to;
    } cases[] = {
        {"j from nothing selects the second enabled row", std::nullopt, menu_test_char('j'), 2},
        {"k from nothing selects the last", std::nullopt, menu_test_char('k'), 8},
        {"j skips the separator", 0, menu_test_char('j'), 2},
        {"Down wraps to the first", 8, menu_test_key(MenuTestKey::Down), 0},
        {"k wraps from the first", 0, menu_test_char('k'), 8},
        {"C-p moves back", 3, PromptInputEvent::ctrl('p'), 2},
        {"C-n moves on", 3, PromptInputEvent::ctrl('n'), 4},
        {"g and Home go to the first", 6, menu_test_char('g'), 0},
        {"End goes to the last", 2, menu_test_key(MenuTestKey::End), 8},
        {"G goes to the last", std::nullopt, menu_test_char('G'), 8},
        {"PageDown from nothing: the sixth enabled row", std::nullopt, PromptInputEvent::named("PageDown"), 6},
        {"PageDown stops at the last", 5, PromptInputEvent::named("PageDown"), 8},
        {"PageUp from the third enabled row: the first", 3, PromptInputEvent::named("PageUp"), 0},
        {"PageUp by five enabled rows", 8, PromptInputEvent::named("PageUp"), 3},
        {"a separator selected counts as nothing", 1, menu_test_char('j'), 2},
    };
    // Every case gets a new menu, because handling a key changes the selection.
    for (const auto& c : cases) {
        MenuOverlayState menu = nine_row_menu();
        menu.selected = c.from;
        EXPECT_EQ(menu_handle_event(menu, c.event), MenuOutcome::of(MenuTestOutcome::Redraw)) << c.why;
        EXPECT_EQ(menu.selected, c.to) << c.why;
    }
}

TEST(MenuOverlay, KeysChooseCloseOrAreUnhandled) {
    MenuOverlayState menu = nine_row_menu();
    menu.items[3].key = menu_test_char('j');  // a shortcut equal to a navigation key chooses
    menu.items[4].key = menu_test_char('x');
    menu.items[4].action = std::monostate{};  // an item doing nothing: x keeps its meaning (none)
    menu.items[5].key = menu_test_key(MenuTestKey::Up);
    menu.selected = 2;
    // Item keys are looked up before the navigation keys, so j runs item 3 and does not move down.
    // The selected row plays no part in it: item 2 is selected here and stays so.
    EXPECT_EQ(menu_handle_event(menu, menu_test_char('j')), (MenuOutcome{MenuTestOutcome::Command, {}, "cc"}));
    EXPECT_EQ(menu_handle_event(menu, menu_test_key(MenuTestKey::Up)), (MenuOutcome{MenuTestOutcome::Command, {}, "ce"}));
    EXPECT_EQ(menu_handle_event(menu, menu_test_char('x')), MenuOutcome::of(MenuTestOutcome::Unhandled));
    // Enter has no item key of its own here and runs the selected item 2.
    EXPECT_EQ(menu_handle_event(menu, menu_test_key(MenuTestKey::Enter)), (MenuOutcome{MenuTestOutcome::Command, {}, "cb"}));
    for (const auto& closing : {menu_test_char('q'), menu_test_key(MenuTestKey::Escape), PromptInputEvent::ctrl('c'), PromptInputEvent::ctrl('g')}) {
        EXPECT_EQ(menu_handle_event(menu, closing), MenuOutcome::of(MenuTestOutcome::Close));
    }
    for (const auto& other : {menu_test_char('z'), menu_test_key(MenuTestKey::Tab), menu_test_key(MenuTestKey::BSpace), menu_test_key(MenuTestKey::Left), PromptInputEvent::ctrl('x'),
                              PromptInputEvent::named("F1")}) {
        EXPECT_EQ(menu_handle_event(menu, other), MenuOutcome::of(MenuTestOutcome::Unhandled));
    }
    // None of the keys above moved the selection, neither the shortcuts that chose another item
    // nor the closing and unhandled ones.
    EXPECT_EQ(menu.selected, 2u);
    // Enter with nothing selected, past the end, or on a separator closes.
    for (const std::optional<std::size_t> selected : {std::optional<std::size_t>{}, std::optional<std::size_t>{40},
                                                      std::optional<std::size_t>{1}}) {
        // An index of 40 is past the nine items, so the selection must be checked against the size
        // before the item is read.
        menu.selected = selected;
        EXPECT_EQ(menu_handle_event(menu, menu_test_key(MenuTestKey::Enter)), MenuOutcome::of(MenuTestOutcome::Close));
    }
    // A menu of separators only: every move selects nothing.
    MenuOverlayState empty;
    // There are no enabled rows at all, so wrapping round and paging have no position to land on
    // and must not compute with a count of zero. The answer is still Redraw, as for any other
    // move.
    empty.items = {menu_test_separator(), menu_test_separator()};
    EXPECT_EQ(menu_handle_event(empty, menu_test_char('j')), MenuOutcome::of(MenuTestOutcome::Redraw));
    EXPECT_FALSE(empty.selected);
    EXPECT_EQ(menu_handle_event(empty, PromptInputEvent::named("PageDown")), MenuOutcome::of(MenuTestOutcome::Redraw));
    EXPECT_FALSE(empty.selected);
}

// Coordinates count from 0 on the whole screen, not within the menu. In these tests button 0 is a
// press, 3 a release and 32 motion.
core::mouse::MouseEvent menu_test_mouse(std::uint16_t x, std::uint16_t y, std::uint16_t button) {
    core::mouse::MouseEvent event;
    event.x = x;
    event.y = y;
    event.button = button;
    return event;
}

TEST(MenuOverlay, ClicksSelectOnPressAndChooseOnRelease) {
    MenuOverlayState menu = nine_row_menu();  // rect 10,5 8x11: rows 6..14 are items 0..8
    // Row 8 is item 8 - 6 = 2. The first press selects it and asks for a redraw; the same press
    // again changes nothing and is unhandled; the release on the selected row runs its command.
    EXPECT_EQ(menu_handle_mouse(menu, menu_test_mouse(12, 8, 0)), MenuOutcome::of(MenuTestOutcome::Redraw));
    EXPECT_EQ(menu.selected, 2u);
    EXPECT_EQ(menu_handle_mouse(menu, menu_test_mouse(12, 8, 0)), MenuOutcome::of(MenuTestOutcome::Unhandled));
    EXPECT_EQ(menu_handle_mouse(menu, menu_test_mouse(12, 8, 3)), (MenuOutcome{MenuTestOutcome::Command, {}, "cb"}));
    // The side border columns belong to the row; motion only selects.
    EXPECT_EQ(menu_handle_mouse(menu, menu_test_mouse(10, 6, 32)), MenuOutcome::of(MenuTestOutcome::Redraw));
    EXPECT_EQ(menu.selected, 0u);
    // Border rows and separators.
    EXPECT_EQ(menu_handle_mouse(menu, menu_test_mouse(12, 5, 0)), MenuOutcome::of(MenuTestOutcome::Unhandled));
    // Row 15 is the bottom border, 5 + 11 - 1, just as row 5 is the top one. Neither belongs to an
    // item.
    EXPECT_EQ(menu_handle_mouse(menu, menu_test_mouse(12, 15, 3)), MenuOutcome::of(MenuTestOutcome::Unhandled));
    // Row 7 is the separator. Pressing it drops the selection, and the redraw shows that item 0
    // was still selected after the two border events. The repeat has nothing left to drop and is
    // unhandled.
    EXPECT_EQ(menu_handle_mouse(menu, menu_test_mouse(12, 7, 0)), MenuOutcome::of(MenuTestOutcome::Redraw));
    EXPECT_FALSE(menu.selected);
    EXPECT_EQ(menu_handle_mouse(menu, menu_test_mouse(12, 7, 0)), MenuOutcome::of(MenuTestOutcome::Unhandled));
    // Outside: motion is nothing, a click closes.
    EXPECT_EQ(menu_handle_mouse(menu, menu_test_mouse(0, 0, 32)), MenuOutcome::of(MenuTestOutcome::Unhandled));
    EXPECT_EQ(menu_handle_mouse(menu, menu_test_mouse(0, 0, 0)), MenuOutcome::of(MenuTestOutcome::Close));
}

TEST(MenuOverlay, StayOpenChoosesOnPressAndClearsBeforeClosing) {
    MenuOverlayState menu = nine_row_menu();
    menu.stay_open = true;
    // Here the press alone runs item 3, on row 9, and selects it too, with no release needed.
    EXPECT_EQ(menu_handle_mouse(menu, menu_test_mouse(12, 9, 0)), (MenuOutcome{MenuTestOutcome::Command, {}, "cc"}));
    EXPECT_EQ(menu.selected, 3u);
    EXPECT_EQ(menu_handle_mouse(menu, menu_test_mouse(12, 9, 64)), (MenuOutcome{MenuTestOutcome::Command, {}, "cc"}));
    // The release on row 10 only moves the selection to item 4, and gives the next click something
    // to clear.
    EXPECT_EQ(menu_handle_mouse(menu, menu_test_mouse(12, 10, 3)), MenuOutcome::of(MenuTestOutcome::Redraw));
    // The first click outside clears the selection and keeps the menu open. Only a click outside
    // with nothing selected closes it.
    EXPECT_EQ(menu_handle_mouse(menu, menu_test_mouse(0, 0, 0)), MenuOutcome::of(MenuTestOutcome::Redraw));
    EXPECT_FALSE(menu.selected);
    EXPECT_EQ(menu_handle_mouse(menu, menu_test_mouse(0, 0, 0)), MenuOutcome::of(MenuTestOutcome::Close));
}

TEST(MenuOverlay, MouseDisabledAndBoxlessRows) {
    MenuOverlayState menu = nine_row_menu();
    menu.mouse_disabled = true;
    // Even the click outside, which would otherwise close the menu, is left unhandled, and no row
    // gets selected.
    for (const auto& event : {menu_test_mouse(12, 8, 0), menu_test_mouse(0, 0, 0), menu_test_mouse(12, 8, 3)}) {
        EXPECT_EQ(menu_handle_mouse(menu, event), MenuOutcome::of(MenuTestOutcome::Unhandled));
    }
    EXPECT_FALSE(menu.selected);
    // Without a box the first item is on the rectangle's top row, as drawn.
    MenuOverlayState boxless = nine_row_menu();
    boxless.border_lines = core::BoxLines::None;
    // Without the border the nine items fill the whole height, so item i is on row 5 + i: row 5 is
    // item 0 and row 13 is item 8. Using the offset of the bordered menu would run the command of
    // the row above.
    boxless.rect = {10, 5, 4, 9};
    EXPECT_EQ(menu_handle_mouse(boxless, menu_test_mouse(11, 5, 0)), MenuOutcome::of(MenuTestOutcome::Redraw));
    EXPECT_EQ(menu_handle_mouse(boxless, menu_test_mouse(11, 5, 3)), (MenuOutcome{MenuTestOutcome::Command, {}, "ca"}));
    EXPECT_EQ(menu_handle_mouse(boxless, menu_test_mouse(11, 13, 0)), MenuOutcome::of(MenuTestOutcome::Redraw));
    EXPECT_EQ(menu_handle_mouse(boxless, menu_test_mouse(11, 13, 3)), (MenuOutcome{MenuTestOutcome::Command, {}, "ch"}));
}

// A menu opened by a mouse press usually appears under the pointer, so the
// release of that same press lands on some row: it must not run that row's
// command (a quick right-click low in a pane ran "Kill"). A release chooses
// only the row that a press or a drag over it selected first.
TEST(MenuOverlay, AReleaseChoosesOnlyTheRowAPressOrADragSelected) {
    MenuOverlayState menu = nine_row_menu();  // rows 6..14 are items 0..8
    // Row 12 is item 6. It is only selected by this release, since nothing was selected before.
    EXPECT_EQ(menu_handle_mouse(menu, menu_test_mouse(12, 12, 3)), MenuOutcome::of(MenuTestOutcome::Redraw));
    EXPECT_EQ(menu.selected, 6u);
    // The press finds its row already selected and reports nothing to do, yet the release after it
    // runs the command.
    EXPECT_EQ(menu_handle_mouse(menu, menu_test_mouse(12, 12, 0)), MenuOutcome::of(MenuTestOutcome::Unhandled));
    EXPECT_EQ(menu_handle_mouse(menu, menu_test_mouse(12, 12, 3)), (MenuOutcome{MenuTestOutcome::Command, {}, "cf"}));
    // Dragged onto a row, released there: chosen.
    menu.selected.reset();
    EXPECT_EQ(menu_handle_mouse(menu, menu_test_mouse(12, 10, 32)), MenuOutcome::of(MenuTestOutcome::Redraw));
    EXPECT_EQ(menu_handle_mouse(menu, menu_test_mouse(12, 10, 3)), (MenuOutcome{MenuTestOutcome::Command, {}, "cd"}));
    // Released on another row than the selected one (no motion reported on
    // the way): that row is selected, nothing runs.
    EXPECT_EQ(menu_handle_mouse(menu, menu_test_mouse(12, 14, 3)), MenuOutcome::of(MenuTestOutcome::Redraw));
    EXPECT_EQ(menu.selected, 8u);
}

TEST(MenuOverlay, PopupMenuItems) {
    // The separator is tested first because it may have no shortcut to dereference. Every other
    // item must have one.
    const auto labels = [](const std::vector<MenuOverlayItem>& items) {
        std::vector<std::string> out;
        for (const auto& item : items) out.push_back(item.separator ? "-" : item.label + "/" + *item.shortcut);
        return out;
    };
    EXPECT_EQ(labels(popup_menu_items(false)), (std::vector<std::string>{"Close/q", "-", "Fill Space/F", "Centre/C"}));
    EXPECT_EQ(labels(popup_menu_items(true)),
              (std::vector<std::string>{"Close/q", "Paste/p", "-", "Fill Space/F", "Centre/C"}));
    MenuOverlayState menu;
    menu.items = popup_menu_items(true);
    // The items carry keys as well as shortcut texts, so they are chosen with nothing selected.
    // The outcome holds an action and an empty command, unlike that of items with a command text.
    EXPECT_EQ(menu_handle_event(menu, menu_test_char('p')), (MenuOutcome{MenuTestOutcome::Action, PopupMenuAction::Paste, {}}));
    EXPECT_EQ(menu_handle_event(menu, menu_test_char('C')), (MenuOutcome{MenuTestOutcome::Action, PopupMenuAction::Centre, {}}));
    // Nothing in it hangs up the job but Close.
    for (const auto& item : menu.items) {
        // Null for a separator or an item with a command, so only items that hold a popup action
        // are compared.
        const auto* action = std::get_if<PopupMenuAction>(&item.action);
        if (action != nullptr && *action == PopupMenuAction::Close) EXPECT_EQ(item.label, "Close");
    }
}

TEST(MenuOverlay, ShortcutsMatchTheKeysAsTyped) {
    // A single character becomes a character key with its case kept, and a key with a kind of its
    // own becomes that kind. Other known names, such as F5 and M-x, stay names. Empty text and
    // unknown words give no key.
    const struct {
        const char* text;
        std::optional<PromptInputEvent> event;
    } cases[] = {
        {"", std::nullopt},
        {"w", PromptInputEvent::character_key('w')},
        {"X", PromptInputEvent::character_key('X')},
        {"<", PromptInputEvent::character_key('<')},
        {"é", PromptInputEvent::character_key(U'é')},
        {"Enter", PromptInputEvent::of(MenuTestKey::Enter)},
        {"Escape", PromptInputEvent::of(MenuTestKey::Escape)},
        {"Up", PromptInputEvent::of(MenuTestKey::Up)},
        {"DC", PromptInputEvent::of(MenuTestKey::DC)},
        {"C-r", PromptInputEvent::ctrl('r')},
        {"F5", PromptInputEvent::named("F5")},
        {"M-x", PromptInputEvent::named("M-x")},
        {"two", std::nullopt},
    };
    // The length has to be counted in characters: é is two bytes in UTF-8 and still one key, while
    // "two" is three characters and names no key.
    for (const auto& c : cases) EXPECT_EQ(parse_menu_shortcut(c.text), c.event) << c.text;
    // Typed w reaches the item keyed "w".
    MenuOverlayState menu;
    menu.items = {menu_test_item("New window", "new-window", parse_menu_shortcut("w"))};
    EXPECT_EQ(menu_handle_event(menu, menu_test_char('w')), (MenuOutcome{MenuTestOutcome::Command, {}, "new-window"}));
}

TEST(MenuOverlay, DrawsTheSelectedRowInItsStyle) {
    MenuOverlayState menu;
    menu.title = "Menu";
    // The shortcut text is set for drawing, and the key is left out because no event is sent to
    // this menu.
    menu.items = {MenuOverlayItem{"New", "w", std::string("new-window"), std::nullopt, false}, menu_test_separator()};
    // Two items and two border rows. The small box at the origin also keeps the cursor positions
    // in the output too low to contain the 43 that is searched for below.
    menu.rect = {0, 0, 10, 4};
    menu.selected = 0;
    auto selected_style = core::Style::parse("bg=yellow,fg=black");
    ASSERT_TRUE(selected_style);
    menu.selected_style = *selected_style;
    const std::string drawn = render_menu(menu);
    EXPECT_NE(drawn.find("Menu"), std::string::npos);
    EXPECT_NE(drawn.find("New"), std::string::npos);
    EXPECT_NE(drawn.find("43"), std::string::npos) << "yellow background";
    menu.selected.reset();
    // With the selection gone the yellow background must be gone from the whole output, so the
    // style belongs to the selected row and not to the menu.
    EXPECT_EQ(render_menu(menu).find("43"), std::string::npos);
}

}  // namespace
}  // namespace zenk::server
