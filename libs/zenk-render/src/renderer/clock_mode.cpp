// The clock over panes in clock mode, and the frame that restores them.
#include "zenk/render/renderer/clock_mode.hpp"

#include <algorithm>

#include "renderer/cursor_position.hpp"
#include "renderer/large_glyphs.hpp"
#include "zenk/core/options/option_store.hpp"
#include "zenk/core/session/session.hpp"
#include "zenk/core/style/colour.hpp"
#include "zenk/render/renderer/status.hpp"
#include "zenk/render/renderer/style_encoding.hpp"

namespace zenk::render::clock_mode {
namespace {

// Builds the terminal output that draws a clock over chosen panes and the output that later puts
// the panes' own lines back. The overlay resolves the colour and style options for each pane,
// formats the time and centres it in the pane's area, in large digits where they fit and as plain
// text otherwise. Both frames save the cursor with ESC 7 and restore it with ESC 8, so the drawing
// between may move it freely. The overlay leaves the cursor hidden, and the restore frame sets its
// visibility again.
std::string two_digits(int value, char pad) {
    std::string out(2, pad);
    if (value >= 10) out[0] = static_cast<char>('0' + value / 10 % 10);
    out[1] = static_cast<char>('0' + value % 10);
    return out;
}

// ESC[{parameter}m of the colour on the layer; nothing when it has none.
std::string colour_sgr(core::Colour colour, ColourLayer layer) {
    const auto parameter = colour_sgr_parameter(colour, layer);
    return parameter ? "\x1b[" + *parameter + "m" : std::string();
}

void draw_pane_clock(std::string& out, const PaneArea& area, std::string_view text,
                     std::optional<core::Colour> colour) {
    // Rows are blanked with the default background first, so whatever the pane showed is gone even
    // when a later branch draws no text.
    out += "\x1b[49m";
    const std::string blank(area.width, ' ');
    for (std::uint32_t i = 0; i < area.height; ++i) {
        append_cursor_position(out, std::uint32_t{area.row} + i, area.column);
        out += blank;
    }
    const std::size_t n = text.size();
    const std::size_t cx = std::min<std::size_t>(std::size_t{area.column} + area.width / 2, 65535);
    const std::size_t cy = std::min<std::size_t>(std::size_t{area.row} + area.height / 2, 65535);

    // Each character takes kGlyphAdvance columns. A height of at least 6 puts cy three rows or
    // more below the pane's top, so cy - 2 cannot wrap below zero.
    if (area.height >= 6 && area.width >= kGlyphAdvance * n) {
        // Large digits are spaces on a coloured background, so without a colour they could not be
        // seen and the pane stays blank. The small text below is still drawn in that case.
        if (!colour) return;
        out += colour_sgr(*colour, ColourLayer::Background);
        const std::size_t x0 = cx > 3 * n ? cx - 3 * n : 0;
        const std::size_t y0 = cy - 2;
        for (std::size_t k = 0; k < n; ++k) {
            const Glyph* glyph = large_glyph(text[k]);
            // A character without a glyph is not drawn but keeps its slot, because the column
            // comes from k.
            if (glyph == nullptr) continue;
            for (std::size_t r = 0; r < kGlyphSize; ++r) {
                for (std::size_t c = 0; c < kGlyphSize; ++c) {
                    if ((*glyph)[r][c] != '#') continue;
                    append_cursor_position(out, y0 + r, x0 + kGlyphAdvance * k + c);
                    out += ' ';
                }
            }
        }
        return;
    }
    if (area.width < n) return;
    const std::size_t half = n / 2;
    // With five characters and cx 50, half is 2 and the column written is 49 in 1-based terms, so
    // the text covers 0-based columns 48 to 52 around 50.
    out += "\x1b[" + std::to_string(screen_coordinate_plus_one(cy)) + ";" +
           std::to_string(cx >= half ? cx - half + 1 : 1) + "H";
    if (colour) {
        const std::string sgr = colour_sgr(*colour, ColourLayer::Foreground);
        // A colour that has no SGR parameter falls back to a reset, which gives the terminal's
        // default text colour.
        out += sgr.empty() ? "\x1b[0m" : sgr;
    }
    out += text;
}

}  // namespace

// Out-of-range fields are clamped, with second 60 allowed for a leap second. Hour 0 gives "12:05
// AM" and hour 13 gives " 1:05 PM", where the space keeps the text the same width all day. A style
// that matches none of the names is shown as 24-hour time without seconds.
std::string clock_text(std::string_view style, const std::tm& now) {
    const int hour = std::clamp(now.tm_hour, 0, 23);
    const std::string minute = two_digits(std::clamp(now.tm_min, 0, 59), '0');
    const std::string second = two_digits(std::clamp(now.tm_sec, 0, 60), '0');
    const std::string hour12 = two_digits(hour % 12 == 0 ? 12 : hour % 12, ' ');
    const std::string_view meridiem = hour < 12 ? "AM" : "PM";
    if (style == "12") return hour12 + ":" + minute + " " + std::string(meridiem);
    if (style == "12-with-seconds") return hour12 + ":" + minute + ":" + second + " " + std::string(meridiem);
    if (style == "24-with-seconds") return two_digits(hour, '0') + ":" + minute + ":" + second;
    return two_digits(hour, '0') + ":" + minute;
}

std::string render_clock_overlay(const core::Session& session, const core::options::OptionStore& options,
                                 std::span<const std::uint32_t> pane_indexes, const std::tm& now) {
    if (pane_indexes.empty()) return {};
    const StatusGeometry geometry = StatusGeometry::for_session(session, options);
    const core::Window& window = session.window();
    // The literal is split because "\x1b7" would be read as one longer hex escape.
    std::string out = "\x1b" "7\x1b[?25l";
    for (std::uint32_t index : pane_indexes) {
        const core::Pane* pane = window.pane(index);
        if (pane == nullptr) continue;
        const std::optional<PaneArea> area = pane_area(session, geometry, *pane);
        if (!area || area->width == 0 || area->height == 0) continue;
        const auto option = [&](proto::OptionName name) {
            return options.resolve_for_pane(session.name, session.active_window, pane->index, name);
        };
        std::optional<core::Colour> colour;
        if (const auto value = option(proto::OptionName::ClockModeColour)) {
            // An unset or unparseable colour leaves this empty, which draw_pane_clock treats as no
            // colour.
            if (const auto parsed = core::parse_colour(*value)) colour = *parsed;
        }
        const std::string text = clock_text(option(proto::OptionName::ClockModeStyle).value_or("24"), now);
        draw_pane_clock(out, *area, text, colour);
    }
    out += "\x1b[0m\x1b" "8";
    return out;
}

// Each entry's lines go to the pane's rows from the top. Lines past the pane's height are dropped,
// and rows without a line are left untouched. Widths are not checked here, so a line must already
// fit its pane.
std::string render_clock_restore_frame(const core::Session& session, const core::options::OptionStore& options,
                                       std::span<const ClockRestoreEntry> entries, bool cursor_visible) {
    if (entries.empty()) return {};
    const StatusGeometry geometry = StatusGeometry::for_session(session, options);
    const core::Window& window = session.window();
    std::string out = "\x1b" "7\x1b[0m";
    for (const ClockRestoreEntry& entry : entries) {
        const core::Pane* pane = window.pane(entry.pane_index);
        if (pane == nullptr) continue;
        const std::optional<PaneArea> area = pane_area(session, geometry, *pane);
        if (!area || area->height == 0) continue;
        for (std::size_t i = 0; i < entry.lines.size() && i < area->height; ++i) {
            append_cursor_position(out, area->row + i, area->column);
            // The reset on each row keeps styling left open by one line out of the next.
            out += "\x1b[0m";
            out += entry.lines[i];
        }
    }
    out += "\x1b[0m";
    out += cursor_visible ? "\x1b[?25h" : "\x1b[?25l";
    out += "\x1b" "8";
    return out;
}

}  // namespace zenk::render::clock_mode
