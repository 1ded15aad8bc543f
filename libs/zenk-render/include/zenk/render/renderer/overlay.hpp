// Overlay drawing: the boxes of menus and popups laid over a client's view.
//
// Placement turns the -x and -y position expressions of a menu or popup into
// a rectangle on the client's terminal, offering the expressions the
// popup_* format variables (centre, mouse, pane, status line positions).
// Drawing fills the rectangle, draws a box in one of the BoxLines styles with
// an optional title, and the menu items or popup lines inside it. Labels,
// keys, titles and popup lines are format text: "#[...]" directives in them
// take effect, and each such line fills its whole width.
//
// Every drawing begins with ESC 7 and ends with ESC 8, so the caller's cursor
// is kept (never CSI s / CSI u: with left/right margins on, CSI s sets them).
//
// Pure functions of their arguments; the expander of resolve_overlay_rect
// says its own thread-safety.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zenk/core/style/style.hpp"
#include "zenk/core/vis/box_lines.hpp"

namespace zenk::render {

class FormatExpander;
struct FormatTarget;

namespace overlay {

// A rectangle on the client's terminal.
struct OverlayRect {
    std::uint16_t column = 0;
    std::uint16_t row = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;

    friend bool operator==(const OverlayRect&, const OverlayRect&) = default;
};

struct MenuRenderItem {
    std::string label;
    std::optional<std::string> key;  // the shortcut key shown at the right
    bool separator = false;
    bool selected = false;
};

struct MenuRenderSpec {
    std::optional<std::string> title;
    std::vector<MenuRenderItem> items;
    core::Style menu_style;
    core::Style selected_style;
    core::Style border_style;
    OverlayRect rect;
    core::BoxLines box_lines;
};

struct PopupRenderSpec {
    std::optional<std::string> title;
    std::vector<std::string> lines;  // format text, one per content row
    core::Style popup_style;
    core::Style border_style;
    OverlayRect rect;
    core::BoxLines box_lines;
};

// What placement knows about the client, the target pane, the mouse and the
// status line.
struct OverlayPositionContext {
    bool pane_known = false;
    std::uint16_t pane_column = 0;  // in the window
    std::uint16_t pane_row = 0;
    std::uint16_t pane_width = 0;
    std::uint16_t pane_height = 0;

    bool mouse_known = false;
    std::uint16_t mouse_column = 0;
    std::uint16_t mouse_row = 0;

    bool status_shown = false;
    std::uint16_t status_row = 0;    // 0 when the status line is at the top
    std::uint16_t status_lines = 0;  // 0 or 1

    bool window_range_known = false;
    std::uint16_t window_range_first_column = 0;  // the current window's range on the status line

    std::uint16_t client_columns = 0;
    std::uint16_t client_rows = 0;
};

// The rectangle of a width x height overlay: the x and y expressions (none
// means "C", centred; one letter of C, M, P, R, S, W names a position) are
// expanded through the expander for the target, with the popup_* variables
// added to the target's values, and read as signed numbers (anything else
// counts as 0). The y value is the row just below the overlay. None when the
// size is 0 or does not fit the client.
std::optional<OverlayRect> resolve_overlay_rect(const FormatTarget& target, const OverlayPositionContext& position,
                                                std::optional<std::string_view> x_expression,
                                                std::optional<std::string_view> y_expression, std::uint16_t width,
                                                std::uint16_t height, const FormatExpander& expander);

std::string render_menu_overlay(const MenuRenderSpec& spec);
std::string render_popup_overlay(const PopupRenderSpec& spec);

// The box's outline in `style`, with the title (format text) on its top line
// when there is one (not empty) and the box is wider than 4 columns.
void draw_box(std::string& out, const OverlayRect& rect, const core::Style& style, core::BoxLines lines,
              std::optional<std::string_view> title, bool centred_title);

// Every cell of the rectangle as a space in `style`.
void fill_rect(std::string& out, const OverlayRect& rect, const core::Style& style);

// Plain text at a position, in `style` (its fill colour used on a default
// background).
void draw_styled_text(std::string& out, std::uint16_t column, std::uint16_t row, std::string_view text,
                      const core::Style& style);

// Format text laid out in exactly `width` columns at a position, control
// characters shown as spaces.
void draw_formatted_text(std::string& out, std::uint16_t column, std::uint16_t row, std::string_view text,
                         const core::Style& style, std::uint16_t width);

}  // namespace overlay
}  // namespace zenk::render
