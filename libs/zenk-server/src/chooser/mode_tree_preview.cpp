/*
 * Turns the selected chooser row into lines for the preview area. preview_content picks the form
 * from the row's action: one pane's screen, columns for a window or a session, or the item's
 * stored lines. For columns, a layout is computed first, the pane behind each visible column is
 * drawn at its content width, and the renderer computes the same layout again to join them. Both
 * computations must get the same count, width and current index, or the drawn lines would not
 * match their columns. Pane drawing reads the terminal grid and falls back to captured text when
 * there is no transcript handle.
 */
#include "chooser/mode_tree_preview.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "zenk/core/screen/screen_writer.hpp"
#include "zenk/core/session/session.hpp"
#include "zenk/core/style/colour.hpp"
#include "zenk/core/utf8/text_cell.hpp"
#include "zenk/core/window/window.hpp"
#include "zenk/text/utf8.hpp"
#include "chooser/mode_tree_build.hpp"
#include "state/server_state.hpp"

namespace zenk::server::mode_tree_preview {

namespace {

// Below this average width fewer columns are shown instead of narrower ones: 5 columns in 80 would
// get 16 each, so 80 / 24 = 3 are shown.
constexpr std::size_t kPreviewColumnMin = 24;

// Counts the bytes that do not continue a UTF-8 sequence (10xxxxxx), so "│" with its three bytes
// counts once. This is a count of characters, not of screen columns.
std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) != 0x80) ++count;
    }
    return count;
}

// The byte offset after the first `chars` characters (the end when shorter).
std::size_t byte_offset_of_char(std::string_view text, std::size_t chars) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes are passed over, so the offset returned lies at the start of a
        // character and a cut there never splits one.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        if (seen == chars) return i;
        ++seen;
    }
    return text.size();
}

// Goes on after the match in the source and does not look at what it inserted, so "#" can become
// "##" without matching again. `from` must not be empty, or the position would never advance.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    std::size_t pos = 0;
    while (true) {
        const std::size_t found = text.find(from, pos);
        if (found == std::string_view::npos) break;
        out.append(text.substr(pos, found - pos));
        out.append(to);
        pos = found + from.size();
    }
    out.append(text.substr(pos));
    return out;
}

std::vector<std::string> blank_lines(std::size_t height, std::size_t width) {
    return std::vector<std::string>(height, std::string(width, ' '));
}

std::size_t clamp_screen_size(std::uint32_t size) { return std::clamp<std::size_t>(size, 1, 65535); }

// The offset that keeps `cursor` in a window of `size` over `total`.
std::size_t preview_offset_for(std::size_t size, std::size_t total, std::size_t cursor, bool cursor_visible) {
    // With size 30 and total 90, a cursor at 50 gives 50 - 10 = 40, so a third of the view lies
    // before it. A cursor at 85 gives 75, which would run past the end and is pulled back to 60.
    // Everything starts at 0 when it fits or the cursor is hidden.
    if (size >= total || !cursor_visible) return 0;
    std::size_t offset = cursor > size / 3 ? cursor - size / 3 : 0;
    if (offset + size > total) offset = total - size;
    return offset;
}

std::vector<std::string> preview_fallback_lines(const ServerState& state, const proto::PaneTarget& target,
                                                std::size_t height, std::size_t width,
                                                const core::Utf8Config& utf8) {
    std::vector<std::string> lines;
    auto captured = state.capture_transcript(target, CaptureOptions{});
    if (captured && !captured->empty()) {
        const std::string text = text::decode_utf8_lossy(*captured);
        std::size_t pos = 0;
        // The `<=` admits the empty piece after a final newline: "a\n" makes the line "a" and a
        // blank one. For the last piece `end` is the text size, so `pos` moves one past it and the
        // loop stops.
        while (lines.size() < height && pos <= text.size()) {
            const std::size_t end = std::min(text.find('\n', pos), text.size());
            lines.push_back(pad_visible_width(std::string_view(text).substr(pos, end - pos), width, utf8));
            pos = end + 1;
        }
    }
    while (lines.size() < height) lines.emplace_back(width, ' ');
    return lines;
}

core::Style preview_column_style(const ServerState& state, const proto::SessionName& session,
                                 proto::OptionName option) {
    // An option that does not resolve or does not parse as a colour leaves the default style.
    core::Style style;
    if (auto value = state.options.resolve(&session, option)) {
        if (auto colour = core::parse_colour(*value)) style.fg = *colour;
    }
    return style;
}

std::string column_label_fitted(const std::string& label, std::size_t width, const core::Utf8Config& utf8) {
    if (core::text_width(label, utf8) <= width) return label;
    // A window label gives up its name first: " 3:vim " in 5 columns becomes " 3". A pane label
    // has no colon, so it stays whole here and is cut to the width below.
    std::string cut = label.substr(0, label.find(':'));
    if (core::text_width(cut, utf8) > width) cut = core::truncate_to_width(cut, width, utf8);
    return cut;
}

// The part of one column for row y.
std::string column_row(const PreviewColumn& column, std::size_t cw, std::size_t y, std::size_t h,
                       const core::Style& style, const core::Utf8Config& utf8) {
    const std::string label = column_label_fitted(column.label, cw, utf8);
    const std::size_t lw = core::text_width(label, utf8);
    // Centres the label, with an odd spare column going to the left. For width 20 and a label of
    // 5, s is 8: the label takes columns 8 to 12 and the box borders stand at 7 and 13. For height
    // 10, m is 5 and the box covers rows 4 to 6.
    const std::size_t s = cw > lw ? (cw - lw + 1) / 2 : 0;
    const std::size_t m = h - h / 2;
    // The box needs a free column outside both borders; otherwise the label is drawn without one.
    // Requiring s >= 2 also keeps `s - 1` in box_row from wrapping below zero.
    const bool box = h >= 3 && s >= 2 && s + lw + 1 < cw;
    auto box_row = [&](std::string_view left, std::string_view fill, std::string_view right) {
        std::string row;
        for (std::size_t x = 0; x < cw; ++x) {
            if (x == s - 1) {
                row += left;
            } else if (x >= s && x < s + lw) {
                row += fill;
            } else if (x == s + lw) {
                row += right;
            } else {
                row += ' ';
            }
        }
        return row;
    };
    // The box and label rows replace the pane's line over the whole column width, so the pane does
    // not show beside the box.
    if (box && y + 1 == m) return box_row("┌", "─", "┐");
    if (box && y == m + 1) return box_row("└", "─", "┘");
    if (y == m) {
        const std::string row = box ? box_row("│", " ", "│") : std::string(cw, ' ');
        return overlay_coloured_text(row, s, style, label);
    }
    // A missing or empty line becomes blanks of the full width, which keeps the separators and
    // columns to its right in place.
    if (y < column.lines.size() && !column.lines[y].empty()) return column.lines[y];
    return std::string(cw, ' ');
}

std::vector<std::string> columns_preview(const ServerState& state, const proto::SessionName& session,
                                         std::vector<PreviewColumn> columns, std::size_t current,
                                         std::vector<proto::PaneTarget> panes, std::size_t width,
                                         std::size_t height, const core::Utf8Config& utf8) {
    if (columns.empty()) return blank_lines(height, width);
    const PreviewColumnLayout layout = preview_column_layout(columns.size(), width, current);
    // Just the visible columns are drawn, as each costs a read of its pane. Entry k of `panes`
    // must belong to entry k of `columns`. Nothing is read when the layout does not fit, since the
    // renderer then gives blank lines.
    for (std::size_t k = layout.start; k < layout.end && layout.fits; ++k) {
        columns[k].width = layout.content_width(k);
        columns[k].lines = preview_lines_for_target(state, panes[k], height, columns[k].width, utf8);
    }
    std::vector<std::string> out;
    render_tree_columns_preview(out, columns, current, width, height,
                                preview_column_style(state, session, proto::OptionName::DisplayPanesColour),
                                preview_column_style(state, session, proto::OptionName::DisplayPanesActiveColour),
                                utf8);
    return out;
}

std::vector<std::string> session_preview(const ServerState& state, const ModeTreeClientState& chooser,
                                         const std::string& name, std::size_t width, std::size_t height,
                                         const core::Utf8Config& utf8) {
    auto session_name = proto::SessionName::from_wire(name);
    const core::Session* session = session_name ? state.sessions.session(*session_name) : nullptr;
    // A session that is gone gives `height` empty strings, not padded ones.
    if (session == nullptr) return std::vector<std::string>(height);
    std::vector<PreviewColumn> columns;
    std::vector<proto::PaneTarget> panes;
    std::size_t current = 0;
    for (std::uint32_t index : mode_tree_build::ordered_window_indexes(chooser, *session)) {
        const core::Window& window = *session->window_at(index);
        // The position in the list is recorded, not the window index, because the layout counts
        // columns. It is taken before the push, so it equals the place this window is about to
        // get.
        if (index == session->active_window) current = columns.size();
        columns.push_back({" " + std::to_string(index) + ":" + window.name.value_or("") + " ", {}, 0});
        const core::Pane* active = window.active();
        // A session column previews the window's active pane, or pane index 0 when there is none.
        panes.push_back({session->name, index, active ? active->index : 0});
    }
    return columns_preview(state, session->name, std::move(columns), current, std::move(panes), width, height,
                           utf8);
}

std::vector<std::string> window_preview(const ServerState& state, const std::string& name, std::uint32_t index,
                                        std::size_t width, std::size_t height, const core::Utf8Config& utf8) {
    auto session_name = proto::SessionName::from_wire(name);
    const core::Session* session = session_name ? state.sessions.session(*session_name) : nullptr;
    const core::Window* window = session ? session->window_at(index) : nullptr;
    if (window == nullptr) return std::vector<std::string>(height);
    // Sorts pointers, so the panes are neither copied nor reordered in the window. They point into
    // the window and are used just within this call.
    std::vector<const core::Pane*> sorted;
    for (const core::Pane& pane : window->panes) sorted.push_back(&pane);
    std::sort(sorted.begin(), sorted.end(), [](const core::Pane* a, const core::Pane* b) { return a->index < b->index; });
    std::vector<PreviewColumn> columns;
    std::vector<proto::PaneTarget> panes;
    std::size_t current = 0;
    for (const core::Pane* pane : sorted) {
        if (pane->index == window->active_pane) current = columns.size();
        columns.push_back({" " + std::to_string(pane->index) + " ", {}, 0});
        panes.push_back({session->name, index, pane->index});
    }
    return columns_preview(state, session->name, std::move(columns), current, std::move(panes), width, height,
                           utf8);
}

}  // namespace

std::string replace_control_characters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // DEL and the bytes below 0x20 other than the tab become spaces one for one. U+0080 to
        // U+009F are two bytes in UTF-8, 0xC2 and then 0x80 to 0x9F, so that pair becomes a single
        // space and the second byte is skipped. Other characters led by 0xC2 pass unchanged.
        if ((c < 0x20 && c != '\t') || c == 0x7F) {
            out += ' ';
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            out += ' ';
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string pad_visible_width(std::string_view text, std::size_t width, const core::Utf8Config& utf8) {
    std::string cut = core::truncate_to_width(text, width, utf8);
    // Measured again after the cut, because a double-width character that does not fit can leave
    // the text short: 4 used columns of 5 get one space.
    const std::size_t used = core::text_width(cut, utf8);
    if (used < width) cut.append(width - used, ' ');
    return cut;
}

std::string preview_line_for_screen_view(const core::ScreenLineView& line, std::size_t first, std::size_t width,
                                         std::size_t row, std::size_t cursor_x, std::size_t cursor_y,
                                         const core::Utf8Config&) {
    std::size_t remaining = width;
    if (remaining == 0) return {};
    std::string out;
    std::optional<core::Style> last;
    for (std::size_t column = first; column < line.cells.size(); ++column) {
        const core::ScreenCellView& cell = line.cells[column];
        // Padding cells add no text and take no width; the width comes off once, at the cell that
        // carries it.
        if (cell.padding) continue;
        const std::size_t cell_width = std::max<std::size_t>(cell.width, 1);
        // A double-width cell with one column left is not drawn; the loop ends and the padding
        // below fills that column.
        if (cell_width > remaining) break;
        core::Style style;
        style.fg = cell.fg;
        style.bg = cell.bg;
        style.us = cell.us;
        style.attributes = cell.attributes;
        if (row == cursor_y && column == cursor_x) style.attributes |= core::attr::reverse;
        // A style marker is written just where the style changes. `last` starts unset, so the
        // first cell drawn writes its marker even when its style is the default.
        if (!last || !(*last == style)) {
            out += "#[" + core::style_tostring(style) + "]";
            last = style;
        }
        const std::string text = cell.text.empty() ? std::string(" ") : replace_control_characters(cell.text);
        // A doubled "#" draws one: pane text never opens a style.
        out += replace_all(text, "#", "##");
        remaining -= cell_width;
    }
    // Closes the style before the padding, which would otherwise take on the last cell's
    // background.
    if (last) out += "#[default]";
    out.append(remaining, ' ');
    return out;
}

std::vector<std::string> preview_lines_for_target(const ServerState& state, const proto::PaneTarget& target,
                                                  std::size_t height, std::size_t width,
                                                  const core::Utf8Config& utf8) {
    if (height == 0 || width == 0) return {};
    auto handle = state.transcript_handle(target);
    if (!handle) return preview_fallback_lines(state, target, height, width, utf8);
    // The lines are built as plain strings inside the callback, so nothing that refers to the
    // transcript is used after it returns.
    std::vector<std::string> lines = (*handle)->with([&](const PaneTranscript& transcript) {
        const core::Screen& screen = transcript.terminal.screen();
        const std::size_t sw = clamp_screen_size(screen.grid().width());
        const std::size_t sh = clamp_screen_size(screen.grid().height());
        const std::size_t cx = screen.cursor_x();
        const std::size_t cy = screen.cursor_y();
        const bool visible = (screen.mode() & core::mode::kCursorVisible) != 0;
        const std::size_t xo = preview_offset_for(width, sw, cx, visible);
        const std::size_t yo = preview_offset_for(height, sh, cy, visible);
        // The offset is either 0 or at most the screen height less the view height, so the
        // subtraction cannot wrap. A 24-row screen in a view of 40 yields at most 24 lines, and
        // the rest are filled with blanks after the callback.
        const std::size_t shown = std::min(height, sh - yo);
        const std::size_t history = screen.grid().history_size();
        std::vector<std::string> made;
        for (std::size_t r = 0; r < shown; ++r) {
            auto view = screen.absolute_line_view(history + yo + r);
            if (!view) continue;
            made.push_back(preview_line_for_screen_view(*view, xo, width, yo + made.size(), cx, cy, utf8));
        }
        return made;
    });
    while (lines.size() < height) lines.emplace_back(width, ' ');
    return lines;
}

// A column that has another to its right gives one column up for the separator; the last gives up
// none and takes the remainder as well. With per 25, rem 2 and three columns the widths are 24, 24
// and 27, which with two separators make 77.
std::size_t PreviewColumnLayout::content_width(std::size_t k) const {
    if (k + 1 == end) return per + rem;
    return per == 0 ? 0 : per - 1;
}

PreviewColumnLayout preview_column_layout(std::size_t n, std::size_t w, std::size_t c) {
    PreviewColumnLayout layout;
    if (n == 0) return layout;
    // At least 1 here, which the division by v below relies on.
    const std::size_t v = w / n >= kPreviewColumnMin ? n : std::min(n, std::max<std::size_t>(w / kPreviewColumnMin, 1));
    const std::size_t cc = std::min(c, n - 1);
    // Shows the first v columns if the current one is among them, the last v if it is among those,
    // and otherwise puts it in the middle: n = 10, v = 3 and c = 5 show columns 4 to 6.
    if (cc < v) {
        layout.start = 0;
        layout.end = v;
    } else if (cc >= n - v) {
        layout.start = n - v;
        layout.end = n;
    } else {
        layout.start = cc - v / 2;
        layout.end = layout.start + v;
    }
    layout.left = layout.start > 0;
    layout.right = layout.end != n;
    // Two arrows take 6 columns and one takes 3, so at these widths nothing would be left for
    // content. The arrows are dropped and the range goes back to the first columns, whatever the
    // current one is.
    if ((w <= 6 && layout.left && layout.right) || (w <= 3 && (layout.left || layout.right))) {
        layout.left = layout.right = false;
        layout.start = 0;
        layout.end = v;
    }
    // For n = 5, w = 80 and c = 2, columns 0 to 2 show with a right arrow: 77 columns remain, per
    // is 25 and rem is 2.
    const std::size_t arrows = (layout.left ? 3 : 0) + (layout.right ? 3 : 0);
    const std::size_t available = w > arrows ? w - arrows : 0;
    // Happens for a width of 0, where one column is still asked for; per and rem then stay 0.
    if (v > available) {
        layout.fits = false;
        return layout;
    }
    layout.per = available / v;
    layout.rem = available - v * layout.per;
    return layout;
}

void render_tree_columns_preview(std::vector<std::string>& out, const std::vector<PreviewColumn>& columns,
                                 std::size_t current, std::size_t width, std::size_t height,
                                 const core::Style& other_style, const core::Style& current_style,
                                 const core::Utf8Config& utf8) {
    out.clear();
    const PreviewColumnLayout layout = preview_column_layout(columns.size(), width, current);
    if (columns.empty() || !layout.fits) {
        out = blank_lines(height, width);
        return;
    }
    for (std::size_t y = 0; y < height; ++y) {
        // The arrow sign stands on one row and a space takes its place on the others, so an arrow
        // side is 3 columns wide on all rows, as the layout reckons.
        const bool middle = y == height / 2;
        std::string line;
        if (layout.left) line += std::string(middle ? "<" : " ") + " │";
        for (std::size_t k = layout.start; k < layout.end; ++k) {
            const core::Style& style = k == current ? current_style : other_style;
            line += column_row(columns[k], layout.content_width(k), y, height, style, utf8);
            if (k + 1 < layout.end) line += "│";
        }
        if (layout.right) line += std::string("│ ") + (middle ? ">" : " ");
        out.push_back(std::move(line));
    }
}

std::string overlay_coloured_text(std::string_view line, std::size_t position, const core::Style& style,
                                  std::string_view text) {
    // `line` must hold no style markup before or under the text, because markup would be counted
    // as characters. Ten spaces with "ab" at position 3 become three spaces, the styled "ab" and
    // five spaces.
    std::string out(line.substr(0, byte_offset_of_char(line, position)));
    out += "#[" + core::style_tostring(style) + "]";
    // A "#[" in a window name would open a style; with the "#" doubled it is drawn as text.
    out += replace_all(text, "#[", "##[");
    out += "#[default]";
    // The offset is measured in the original line, not in `out`, which the markup has made longer.
    // When the text reaches past the end, nothing is appended.
    out += line.substr(byte_offset_of_char(line, position + char_count(text)));
    return out;
}

std::vector<std::string> preview_content(const ServerState& state, const ModeTreeClientState& chooser,
                                         const ModeTreeItem& item, std::size_t width, std::size_t height,
                                         const core::Utf8Config& utf8) {
    const ModeTreeAction& action = item.action;
    if (action.kind == ModeTreeAction::Kind::Tree) {
        // The order of the tests matters: window and pane together mean one pane, a window alone
        // its panes, and neither of them the session. A pane without a window falls through to the
        // stored lines, as do actions of other kinds.
        if (action.window && action.pane) {
            auto session = proto::SessionName::from_wire(action.session);
            if (!session) return std::vector<std::string>(height);
            return preview_lines_for_target(state, {*session, *action.window, *action.pane}, height, width, utf8);
        }
        if (action.window) return window_preview(state, action.session, *action.window, width, height, utf8);
        if (!action.pane) return session_preview(state, chooser, action.session, width, height, utf8);
    }
    std::vector<std::string> lines;
    // Stops at `height` and adds no blank lines, so a short item returns fewer lines than the area
    // has.
    for (std::size_t i = 0; i < item.preview_lines.size() && i < height; ++i) {
        lines.push_back(pad_visible_width(item.preview_lines[i], width, utf8));
    }
    return lines;
}

}  // namespace zenk::server::mode_tree_preview
