// Pane screens, the pane cursor, the copy-mode position indicator, the
// message line and the frame body.
#include "zenk/render/renderer/pane_screen.hpp"
#include "renderer/pane_rows.hpp"
#include "renderer/window_style.hpp"
#include "zenk/core/capture/capture.hpp"

#include <algorithm>

#include "renderer/cursor_position.hpp"
#include "zenk/core/options/option_store.hpp"
#include "zenk/core/options/store_option_reader.hpp"
#include "zenk/core/screen/screen.hpp"
#include "zenk/core/session/session.hpp"
#include "zenk/core/utf8/utf8_config.hpp"
#include "zenk/render/renderer/borders.hpp"
#include "zenk/render/renderer/style_encoding.hpp"
#include "zenk/text/utf8.hpp"

namespace zenk::render {
namespace {

using core::options::OptionStore;
using proto::OptionName;

// The sum is formed in 32 bits and then capped, so 65530 + 10 gives 65535 instead of wrapping
// round to 4.
std::uint16_t saturating_add16(std::uint32_t a, std::uint32_t b) {
    return static_cast<std::uint16_t>(std::min<std::uint32_t>(a + b, 65535));
}

// A style option that is set, not empty and not "default" parsed over the
// style; a text that does not parse leaves the style as it was.
bool parse_window_style_option(core::Style& style, std::optional<std::string_view> text) {
    // False covers both ignored text and text that fails to parse; pane_window_style uses the
    // result to tell "no style at all" from a style that happens to look like the default.
    if (!text || text->empty() || *text == "default") return false;
    return core::Style::parse_in_place(style, core::StyleBase{}, *text).has_value();
}

// One pass over the stored cells of the visible rows. Looking a style up
// may renumber cells, so each cell is written after its lookup.
void lay_window_style_under(core::Screen& screen, const core::Style& style) {
    core::Grid& grid = screen.grid();
    for (std::uint32_t y = 0; y < grid.height(); ++y) {
        // Only stored cells are visited, and a row that stores none is skipped before a writable
        // line is asked for.
        const std::uint32_t end = std::min(grid.line(y).used(), grid.width());
        if (end == 0) continue;
        core::GridLine& line = grid.line_mut(y);
        for (std::uint32_t x = 0; x < end; ++x) {
            // The second half of a wide character keeps its number; the style goes on the cell
            // that holds the character.
            if (line.cells[x].is_padding()) continue;
            const core::Pen own = grid.style(line.cells[x].style);
            const core::Pen pen = pen_under_window_style(own, style);
            // A cell whose pen already settles everything needs no lookup and keeps its number.
            if (pen == own) continue;
            const std::uint32_t number = grid.style_number(pen);
            line.cells[x].style = number;
        }
    }
}

// render_copy_mode_position measures and draws with the one config built here; two different
// configs could make the measured width disagree with the drawn one.
core::Utf8Config pane_screen_utf8(const OptionStore& options) {
    return core::Utf8Config::from_options(core::options::StoreOptionReader(options));
}

// What a format about the pane in the session's window at `window_index`
// expands against.
FormatTarget pane_format_target(const core::Session& session, std::uint32_t window_index, const core::Pane& pane) {
    // The target keeps plain pointers to the session, the window and the pane, so it must not
    // outlive them. If there is no window at the index, the window fields keep their initial
    // values and the pane's own values are still filled in.
    FormatTarget target;
    target.base = core::FormatContext::from_session(session);
    target.session = &session;
    if (const core::Window* window = session.window_at(window_index)) {
        target.base = std::move(target.base)
                          .with_window(window_index, *window, window_index == session.active_window, false);
        // Written after with_window, as are the pane values below, so that these win over whatever
        // that call put in the same fields.
        target.base.pane_active = pane.index == window->active_pane;
        target.window_index = window_index;
        target.window = window;
    }
    target.base.pane_index = pane.index;
    target.base.pane_id = pane.id;
    target.base.pane_size = TerminalSize{pane.width, pane.height};
    target.pane = &pane;
    return target;
}

}  // namespace

std::optional<core::Style> pane_window_style(const core::Session& session, const OptionStore& options,
                                             const core::Pane& pane) {
    // Options are looked up under the session's active window, so the pane has to be one of that
    // window's panes.
    const std::uint32_t window_index = session.active_window;
    core::Style style;
    bool styled = parse_window_style_option(
        style, options.resolve_for_pane(session.name, window_index, pane.index, OptionName::WindowStyle));
    if (pane.index == session.window().active_pane) {
        // The parse stands to the left of the "or" on purpose: with the operands swapped, a
        // window-style that was set would short-circuit it and the active style would never be
        // applied. It parses over the style already built, so "bg=blue" followed by an active
        // "fg=red" gives the active pane both.
        styled = parse_window_style_option(style, options.resolve_for_pane(session.name, window_index, pane.index,
                                                                           OptionName::WindowActiveStyle)) ||
                 styled;
    }
    if (!styled) return std::nullopt;
    return style;
}

// The cell's own choices win and the window style only fills what the cell left at default: a red
// character on a default background, under "fg=green,bg=blue", comes out red on blue.
core::Pen pen_under_window_style(core::Pen pen, const core::Style& style) {
    if (is_default_like(pen.fg) && !is_default_like(style.fg)) pen.fg = style.fg;
    if (is_default_like(pen.bg)) {
        // The fill colour stands in when the style names no background of its own.
        const core::Colour bg = is_default_like(style.bg) ? style.fill : style.bg;
        if (!is_default_like(bg)) pen.bg = bg;
    }
    if (is_default_like(pen.us) && !is_default_like(style.us)) pen.us = style.us;
    // The noattr bit is masked out first, so a style that carries nothing else counts as having no
    // attributes.
    const core::Attributes attributes = style.attributes & ~core::attr::noattr;
    // Attributes are taken all or nothing: a bold cell under an underlined window style stays bold
    // only.
    if (pen.attributes == 0 && attributes != 0) pen.attributes = attributes;
    return pen;
}

// Turns a pane's place in the window into terminal rows and cuts it at the end of the pane area.
// With 23 pane rows starting at row 1, a pane at y 12 with height 20 gets top 13 and 11 rows.
PanePlacement PanePlacement::of(const StatusGeometry& geometry, const core::Pane& pane) {
    const std::uint16_t area = geometry.pane_rows;
    // Clamping y first keeps the subtraction below from going negative; a pane that starts at or
    // past the end of the area ends up with 0 rows.
    const std::uint16_t y = std::min(pane.y, area);
    PanePlacement placement;
    placement.x = pane.x;
    placement.top = saturating_add16(y, geometry.pane_top);
    placement.rows = std::min<std::uint16_t>(static_cast<std::uint16_t>(area - y), pane.height);
    placement.width = pane.width;
    return placement;
}

bool pane_is_drawn(const core::Session& session, const StatusGeometry& geometry, const core::Pane& pane) {
    const core::Window& window = session.window();
    // While the window is zoomed, only its active pane has a place on the terminal, whatever
    // positions the others still hold.
    if (window.zoomed && pane.index != window.active_pane) return false;
    return PanePlacement::of(geometry, pane).visible();
}

core::Screen styled_pane_screen(const core::Session& session, const OptionStore& options, const core::Pane& pane,
                                const core::Screen& screen, const FormatExpander* expander) {
    // Only the visible rows are drawn: the copy leaves the history behind.
    const std::size_t history = screen.grid().history_size();
    core::ViewportCopyOptions what;
    // render_pane_screen hands the copy's link table to the row renderer, so the links have to
    // come along with the cells.
    what.hyperlinks = true;
    // The cursor row is passed counted from the top of the history: with 100 history rows and the
    // cursor on screen row 5, that is 105.
    core::Screen copy = screen.clone_viewport(history, screen.cursor_x(), history + screen.cursor_y(), what);
    const std::uint32_t window_index = session.active_window;
    // This changes only the copy, never the pane's own screen. It runs before the selection style,
    // which is then overlaid on cells that already have their window colours.
    if (const auto style = pane_window_style(session, options, pane)) lay_window_style_under(copy, *style);
    if (const auto selection =
            options.resolve_for_pane(session.name, window_index, pane.index, OptionName::CopyModeSelectionStyle)) {
        // The default refers to mode-style as a format ("#{E:mode-style}").
        if (expander != nullptr) {
            copy.overlay_style_on_selected(
                expander->expand(*selection, pane_format_target(session, window_index, pane), false));
        } else {
            // Without an expander the option's text is used exactly as written, with any formats
            // in it left unexpanded.
            copy.overlay_style_on_selected(*selection);
        }
    }
    return copy;
}

// Builds the whole pane as one string: save the cursor, draw each visible row at its absolute
// position, restore the cursor. The result is empty for a pane that is not drawn.
std::string render_pane_screen(const core::Session& session, const OptionStore& options, const core::Pane& pane,
                               const core::Screen& screen, const FormatExpander* expander) {
    const StatusGeometry geometry = StatusGeometry::for_session(session, options);
    if (!pane_is_drawn(session, geometry, pane)) return {};
    const PanePlacement placement = PanePlacement::of(geometry, pane);
    // The grid reference and the link table used below belong to this copy, so it has to stay
    // alive until the last row is written.
    const core::Screen styled = styled_pane_screen(session, options, pane, screen, expander);
    const core::Grid& grid = styled.grid();
    const std::uint32_t row_width = std::min<std::uint32_t>(grid.width(), placement.width);
    // Trailing blanks are kept because they overwrite whatever the terminal showed there before.
    const core::RenderOptions rendering{core::RenderOptions::kEscapeSequences | core::RenderOptions::kKeepTrailing};

    // The style carries from row to row; each row is cut by its cells' own
    // widths, so no style change of a row is ever cut off with its tail.
    std::string out = "\x1b" "7\x1b[0m";
    core::RenderState state;
    std::vector<core::GridCell> cells;
    // Stops at the shorter of the two heights, since the pane's screen and its placement may
    // differ in rows.
    for (std::uint32_t i = 0; i < placement.rows && i < grid.height(); ++i) {
        append_cursor_position(out, std::size_t{placement.top} + i, placement.x);
        grid.read_line(grid.history_size() + i, cells, false);
        // The filled variant is needed here: a row holding "abc" in an 80-column pane becomes 80
        // cells, and the 77 blanks clear the old text.
        cut_pane_row(cells, row_width);
        core::render_with_options(cells, rendering, state, &styled.hyperlinks(), out);
        // A row ends with its link closed.
        state.cell.link = 0;
    }
    // Restoring the saved cursor means that drawing a pane leaves the cursor where it was.
    out += "\x1b[0m\x1b" "8";
    return out;
}

// Unlike the screen drawing, this does not save and restore, so the cursor stays where it is put.
// It has to be sent after any output that should not move it.
std::string render_pane_cursor(const core::Session& session, const OptionStore& options, const core::Pane& pane,
                               const core::Screen& screen) {
    const StatusGeometry geometry = StatusGeometry::for_session(session, options);
    if (!pane_is_drawn(session, geometry, pane)) return {};
    const PanePlacement placement = PanePlacement::of(geometry, pane);
    std::string out;
    // The cursor is held inside the visible part: with 10 rows drawn, a cursor on row 15 goes to
    // offset 9. Rows and width must be at least 1 here, because 0 - 1u wraps to a huge value and
    // the clamp would do nothing.
    append_cursor_position(out,
                           std::size_t{placement.top} + std::min<std::uint32_t>(screen.cursor_y(), placement.rows - 1u),
                           std::size_t{placement.x} + std::min<std::uint32_t>(screen.cursor_x(), placement.width - 1u));
    return out;
}

std::string render_copy_mode_position(const core::Session& session, const OptionStore& options,
                                      std::uint32_t window_index, const core::Pane& pane,
                                      const CopyModePositionValues& values, const FormatExpander& expander) {
    const StatusGeometry geometry = StatusGeometry::for_session(session, options);
    if (!pane_is_drawn(session, geometry, pane)) return {};
    const PanePlacement placement = PanePlacement::of(geometry, pane);
    // pane_format_target would accept a missing window and build a partial target; here it means
    // there is nothing to draw.
    if (session.window_at(window_index) == nullptr) return {};

    FormatTarget target = pane_format_target(session, window_index, pane);
    // These values must be added before either expansion below, since both the position text and
    // its style are expanded against this target.
    target.base.add_named_value("scroll_position", std::to_string(values.scroll_position));
    target.base.add_named_value("history_size", std::to_string(values.history_size));
    target.base.add_named_value("search_timed_out", values.search_timed_out ? "1" : "0");
    target.base.add_named_value("search_count", std::to_string(values.search_count));
    target.base.add_named_value("search_count_partial", values.search_count_partial ? "1" : "0");
    target.base.add_named_value("top_line_time", std::to_string(values.top_line_time));

    const auto tmpl =
        options.resolve_for_pane(session.name, window_index, pane.index, OptionName::CopyModePositionFormat);
    // With the fallback template, a scroll position of 5 in a history of 200 gives "[5/200]".
    const std::string expanded =
        expander.expand(tmpl.value_or("[#{scroll_position}/#{history_size}]"), target, false);
    const core::Style style = apply_runtime_style_overlay(
        core::Style{}, options.resolve_for_window(session.name, window_index, OptionName::CopyModePositionStyle),
        expander, target);
    const std::string markup = "#[align=right " + core::style_tostring(style) + "]" + expanded;
    const core::Utf8Config utf8 = pane_screen_utf8(options);
    const std::size_t content = format_draw_content_width(markup, core::Style{}, utf8);
    // The line is laid out only as wide as its content, capped at the pane's width, so the rest of
    // the pane's top row is left untouched.
    const std::size_t width = std::min<std::size_t>(placement.width, content);
    if (width == 0) return {};
    const FormattedLine line = format_draw_line(markup, core::Style{}, width, utf8).trim_leading_ascii_space();
    std::string out;
    // Uses the width left after trimming, so the text still ends at the pane's right edge: x 40,
    // pane width 80 and a 7-column line start at column 113. The inner minimum keeps the
    // subtraction from going below zero.
    const std::size_t column = std::size_t{placement.x} + (placement.width - std::min<std::size_t>(placement.width, line.width));
    render_formatted_line(out, static_cast<std::uint16_t>(std::min<std::size_t>(column, 65535)), placement.top, line);
    return out;
}

std::string render_status_message(const core::Session& session, const OptionStore& options, std::string_view message,
                                  const FormatExpander& expander) {
    const StatusGeometry geometry = StatusGeometry::for_session(session, options);
    const std::optional<std::uint16_t> row = geometry.message_row();
    // No message row or no columns leaves nowhere to draw, so the result is empty.
    if (!row || geometry.columns == 0) return {};
    // The false marks this as a plain message, which selects message-style rather than
    // message-command-style.
    const FormattedLine line = format_status_message_line(session, options, geometry.columns, message, false, expander);
    std::string out;
    render_formatted_line(out, 0, *row, line);
    return out;
}

std::string render_window_body(const core::Session& session, const OptionStore& options,
                               const FormatExpander& expander) {
    const core::Window& window = session.window();
    // A zoomed window has no borders to draw, so the terminal is cleared instead. Attributes are
    // reset first, since terminals may clear with the current background. Anything that should
    // stay visible must be sent after this.
    if (window.zoomed) return "\x1b[0m\x1b[H\x1b[2J";
    // A single pane has no neighbour and therefore no border.
    if (window.panes.size() < 2) return {};
    return render_border_cells(
        runtime_border_cells(session, options, StatusGeometry::for_session(session, options), expander));
}

std::string render_with_attached_count_prompt_and_pane_title(const core::Session& session, const OptionStore& options,
                                                             std::uint64_t attached,
                                                             const std::optional<RenderedPrompt>& prompt,
                                                             std::optional<std::string_view> pane_title,
                                                             const FormatExpander& expander) {
    const StatusGeometry geometry = StatusGeometry::for_session(session, options);
    // The body goes first: for a zoomed window it clears the terminal and would wipe out a status
    // line written before it.
    std::string out = render_window_body(session, options, expander);
    out += render_status_bar(session, options, geometry, attached, prompt, pane_title, expander);
    return out;
}

std::string render_status_only_with_attached_count_and_prompt(const core::Session& session, const OptionStore& options,
                                                              std::uint64_t attached,
                                                              const std::optional<RenderedPrompt>& prompt,
                                                              const FormatExpander& expander) {
    const StatusGeometry geometry = StatusGeometry::for_session(session, options);
    // No body is drawn, so this never clears the terminal, and no pane title is handed to the
    // formats.
    return render_status_bar(session, options, geometry, attached, prompt, std::nullopt, expander);
}

}  // namespace zenk::render
