// Menus and popups: placement from position expressions, and the bytes of
// their boxes, items and lines.
#include "zenk/render/renderer/overlay.hpp"

#include <algorithm>

#include "renderer/cursor_position.hpp"
#include "zenk/core/utf8/utf8_config.hpp"
#include "zenk/render/renderer/format_draw.hpp"
#include "zenk/render/renderer/format_expander.hpp"
#include "zenk/render/renderer/status.hpp"
#include "zenk/render/renderer/style_encoding.hpp"
#include "zenk/text/number.hpp"
#include "zenk/text/utf8.hpp"

namespace zenk::render::overlay {
namespace {

// Adds in 32 bits and caps at 65535, so a far coordinate does not wrap round to 0.
std::uint16_t add_sat(std::uint32_t a, std::uint32_t b) { return static_cast<std::uint16_t>(std::min<std::uint32_t>(a + b, 65535)); }
std::uint16_t sub_sat(std::uint16_t a, std::uint16_t b) { return a > b ? static_cast<std::uint16_t>(a - b) : 0; }

std::string repeated(char32_t c, std::size_t count) {
    std::string one;
    text::append_utf8(one, c);
    std::string out;
    out.reserve(one.size() * count);
    for (std::size_t i = 0; i < count; ++i) out += one;
    return out;
}

// Both ends are written whatever the width, and the middle fills the rest: width 10 gives eight
// middle characters, width 2 none.
std::string box_line(char32_t left, char32_t middle, char32_t right, std::uint16_t width) {
    std::string out;
    text::append_utf8(out, left);
    out += repeated(middle, width > 2 ? width - 2u : 0u);
    text::append_utf8(out, right);
    return out;
}

// The rectangle inside a box's outline, or the whole rectangle without one.
OverlayRect content_area(const OverlayRect& rect, core::BoxLines lines) {
    // An outline takes one cell on each side: a 20 by 6 box at column 4 has 18 by 4 cells of
    // content from column 5.
    if (lines == core::BoxLines::None) return rect;
    return OverlayRect{add_sat(rect.column, 1), add_sat(rect.row, 1), sub_sat(rect.width, 2), sub_sat(rect.height, 2)};
}

std::int64_t clamp_signed(std::int64_t value, std::int64_t low, std::int64_t high) {
    return std::max(low, std::min(value, high));
}

// A single letter names a position; anything else is used as it is.
std::string_view position_expression(std::optional<std::string_view> expression, bool horizontal) {
    // A missing expression centres. R names no vertical position and S no horizontal one, so there
    // they pass through as plain text, as other single characters do.
    const std::string_view text = expression.value_or("C");
    if (text.size() != 1) return text;
    switch (text.front()) {
        case 'C': return horizontal ? "#{popup_centre_x}" : "#{popup_centre_y}";
        case 'M': return horizontal ? "#{popup_mouse_centre_x}" : "#{popup_mouse_top}";
        case 'P': return horizontal ? "#{popup_pane_left}" : "#{popup_pane_bottom}";
        case 'R': return horizontal ? "#{popup_pane_right}" : text;
        case 'S': return horizontal ? text : "#{popup_status_line_y}";
        case 'W': return horizontal ? "#{popup_window_status_line_x}" : "#{popup_window_status_line_y}";
        default: return text;
    }
}

void add_value(core::FormatContext& context, std::string name, std::int64_t value) {
    context.add_named_value(std::move(name), std::to_string(value));
}

}  // namespace

// Offers candidate positions as named values, expands both expressions against them, then forces
// the result onto the client. The x expression gives the left column, but the y expression gives
// the row just below the overlay, so the height is taken off at the end. On 80 by 24 cells, a
// centred 20 by 10 overlay gets 29 and 16, which means column 29 and row 6.
std::optional<OverlayRect> resolve_overlay_rect(const FormatTarget& target, const OverlayPositionContext& position,
                                                std::optional<std::string_view> x_expression,
                                                std::optional<std::string_view> y_expression, std::uint16_t width,
                                                std::uint16_t height, const FormatExpander& expander) {
    const std::int64_t w = width, h = height;
    const std::int64_t columns = position.client_columns, rows = position.client_rows;
    // Turning away a size that does not fit keeps columns - w and rows - h at zero or more, as the
    // clamps below need.
    if (w < 1 || w > columns || h < 1 || h > rows) return std::nullopt;

    FormatTarget placed = target;
    core::FormatContext& values = placed.base;
    add_value(values, "popup_width", w);
    add_value(values, "popup_height", h);
    add_value(values, "popup_centre_x", std::max<std::int64_t>(0, (columns - 1) / 2 - w / 2));
    // The row below a centred overlay (never below the client).
    add_value(values, "popup_centre_y", std::min(rows, (rows - 1) / 2 + h / 2));
    // Values that depend on an unknown mouse, pane or status line are not added at all, rather
    // than given a made-up position.
    if (position.mouse_known) {
        const std::int64_t mx = position.mouse_column, my = position.mouse_row;
        add_value(values, "popup_mouse_x", mx);
        add_value(values, "popup_mouse_y", my);
        add_value(values, "popup_mouse_centre_x", clamp_signed(mx - w / 2, 0, columns - w));
        const std::int64_t m = my - h / 2;
        add_value(values, "popup_mouse_centre_y", m + h < rows ? m : rows - h);
        // With 24 rows and a height of 10, a mouse on row 5 gives 15, so the overlay starts on row
        // 5; on row 20 it gives 23, and the overlay starts on row 13.
        add_value(values, "popup_mouse_top", my + h < rows ? my + h : rows - 1);
        add_value(values, "popup_mouse_bottom", std::max<std::int64_t>(0, my - h));
    }
    const bool status_at_top = position.status_shown && position.status_row == 0;
    if (position.pane_known) {
        // Status lines at the top push the panes down, so they are added to the pane's row.
        const std::int64_t offset = status_at_top ? position.status_lines : 0;
        const std::int64_t px = position.pane_column, py = position.pane_row;
        add_value(values, "popup_pane_left", px);
        add_value(values, "popup_pane_right", clamp_signed(px + position.pane_width - w, 0, columns - w));
        const std::int64_t top = offset + py + h;
        add_value(values, "popup_pane_top", top < rows ? top : rows - h);
        add_value(values, "popup_pane_bottom", offset + py + position.pane_height);
    }
    if (position.status_shown) {
        const std::int64_t lines = position.status_lines;
        if (position.window_range_known) {
            add_value(values, "popup_window_status_line_x", position.window_range_first_column);
            add_value(values, "popup_window_status_line_y", status_at_top ? h + 1 : rows - lines);
        }
        // Places the overlay against the status lines: with 24 rows, one line and a height of 10,
        // a status at the top gives 11 (row 1), one at the bottom 23 (row 13).
        add_value(values, "popup_status_line_y", status_at_top ? h + lines : rows - lines);
    }

    // Time tokens are left unexpanded, and a result that is not a number counts as 0, the first
    // column or the top row.
    const auto evaluate = [&](std::optional<std::string_view> expression, bool horizontal) {
        const std::string expanded = expander.expand(position_expression(expression, horizontal), placed, false);
        return text::parse_int<std::int64_t>(expanded).value_or(0);
    };
    const std::int64_t x = evaluate(x_expression, true);
    const std::int64_t y = evaluate(y_expression, false);

    OverlayRect rect;
    rect.column = static_cast<std::uint16_t>(clamp_signed(x, 0, columns - w));
    rect.row = static_cast<std::uint16_t>(y < h ? 0 : std::min(y - h, rows - h));
    rect.width = width;
    rect.height = height;
    return rect;
}

// Saves the cursor and restores it after drawing, so calls leave it where it was. The text is
// written as it is, neither cut nor sanitized: labels and titles go through draw_formatted_text
// instead.
void draw_styled_text(std::string& out, std::uint16_t column, std::uint16_t row, std::string_view text,
                      const core::Style& style) {
    // The literal is split because \x1b7 would be read as one longer hex escape.
    out += "\x1b" "7\x1b[0m";
    append_cursor_position(out, row, column);
    append_style_sgr(out, style, true);
    out += text;
    out += "\x1b[0m\x1b" "8";
}

void draw_formatted_text(std::string& out, std::uint16_t column, std::uint16_t row, std::string_view text,
                         const core::Style& style, std::uint16_t width) {
    const FormattedLine line =
        format_draw_line(runs::sanitize_status_text(text), style, width, core::Utf8Config::defaults());
    render_formatted_line(out, column, row, line);
}

// Writes spaces over the whole rectangle so that nothing beneath shows through; borders and text
// must therefore come after it.
void fill_rect(std::string& out, const OverlayRect& rect, const core::Style& style) {
    const std::string blank(rect.width, ' ');
    for (std::uint32_t i = 0; i < rect.height; ++i) draw_styled_text(out, rect.column, add_sat(rect.row, i), blank, style);
}

void draw_box(std::string& out, const OverlayRect& rect, const core::Style& style, core::BoxLines lines,
              std::optional<std::string_view> title, bool centred_title) {
    if (rect.width == 0 || rect.height == 0) return;
    const core::BoxLineChars& c = lines.chars();
    const std::uint16_t right = add_sat(rect.column, rect.width - 1u);
    const std::uint16_t bottom = add_sat(rect.row, rect.height - 1u);
    draw_styled_text(out, rect.column, rect.row, box_line(c.top_left, c.horizontal, c.top_right, rect.width), style);
    // In a box of one row the bottom line would overwrite the top one.
    if (rect.height != 1) {
        draw_styled_text(out, rect.column, bottom, box_line(c.bottom_left, c.horizontal, c.bottom_right, rect.width),
                         style);
    }
    std::string vertical;
    text::append_utf8(vertical, c.vertical);
    // Covers the rows between the two lines: height 5 gives rows 1 to 3, heights 1 and 2 none.
    for (std::uint32_t i = 1; i + 1 < rect.height; ++i) {
        const std::uint16_t row = add_sat(rect.row, i);
        draw_styled_text(out, rect.column, row, vertical, style);
        draw_styled_text(out, right, row, vertical, style);
    }
    // An empty title (a popup opened without one) leaves the line whole.
    if (title && !title->empty() && rect.width > 4) {
        // The title keeps two columns clear at each end, the corner and one cell of line, so width
        // 10 leaves it six columns.
        const std::string text = std::string(centred_title ? "#[align=centre]" : "#[align=left]") + std::string(*title);
        draw_formatted_text(out, add_sat(rect.column, 2), rect.row, text, style, static_cast<std::uint16_t>(rect.width - 4));
    }
}

// Paints in layers, later ones over earlier: background, outline, then a row for each item. Items
// past the content height are dropped.
std::string render_menu_overlay(const MenuRenderSpec& spec) {
    const OverlayRect& rect = spec.rect;
    std::string out;
    fill_rect(out, rect, spec.menu_style);
    if (spec.box_lines != core::BoxLines::None) draw_box(out, rect, spec.border_style, spec.box_lines, spec.title, false);
    const OverlayRect content = content_area(rect, spec.box_lines);
    const std::uint16_t text_width = sub_sat(content.width, 2);
    const core::BoxLineChars& c = spec.box_lines.chars();

    for (std::size_t i = 0; i < spec.items.size() && i < content.height; ++i) {
        const MenuRenderItem& item = spec.items[i];
        const std::uint16_t row = add_sat(content.row, static_cast<std::uint32_t>(i));
        if (item.separator) {
            if (spec.box_lines == core::BoxLines::None) {
                draw_styled_text(out, rect.column, row, std::string(rect.width, ' '), spec.border_style);
            } else if (rect.width > 1) {
                // Spans the whole box, so its junctions replace the vertical edges that draw_box
                // put there; box_line writes two ends at least, hence the width test.
                draw_styled_text(out, rect.column, row,
                                 box_line(c.left_junction, c.horizontal, c.right_junction, rect.width),
                                 spec.border_style);
            }
            continue;
        }
        const core::Style& style = item.selected ? spec.selected_style : spec.menu_style;
        // Blanks the full row first, so the selected style also covers the padding and the gap
        // before the key.
        draw_styled_text(out, content.column, row, std::string(content.width, ' '), style);
        const std::uint16_t label_column = add_sat(content.column, 1);
        if (!item.key) {
            draw_formatted_text(out, label_column, row, item.label, style, text_width);
            continue;
        }
        const std::string key = runs::sanitize_status_text(*item.key);
        // Measured on sanitized text, since draw_formatted_text sanitizes too, and capped before
        // it is narrowed to 16 bits.
        const auto key_width = static_cast<std::uint16_t>(
            std::min<std::size_t>(format_draw_content_width(key, style, core::Utf8Config::defaults()), 65535));
        // The key is right-aligned after a blank column: with a text width of 18 and a key 3 wide,
        // the label gets 14 columns and the key starts 15 past the label's start.
        draw_formatted_text(out, label_column, row, item.label, style, sub_sat(sub_sat(text_width, key_width), 1));
        draw_formatted_text(out, add_sat(label_column, sub_sat(text_width, key_width)), row, key, style, key_width);
    }
    return out;
}

// Layers like a menu, but centres the title and gives lines the full content width without
// padding. Lines past the content height are dropped, and rows without a line keep the background.
std::string render_popup_overlay(const PopupRenderSpec& spec) {
    std::string out;
    fill_rect(out, spec.rect, spec.popup_style);
    if (spec.box_lines != core::BoxLines::None) {
        draw_box(out, spec.rect, spec.border_style, spec.box_lines, spec.title, true);
    }
    const OverlayRect content = content_area(spec.rect, spec.box_lines);
    for (std::size_t i = 0; i < spec.lines.size() && i < content.height; ++i) {
        draw_formatted_text(out, content.column, add_sat(content.row, static_cast<std::uint32_t>(i)), spec.lines[i],
                            spec.popup_style, content.width);
    }
    return out;
}

}  // namespace zenk::render::overlay
