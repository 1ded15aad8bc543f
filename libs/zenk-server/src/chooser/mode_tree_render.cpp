/*
 * Paints the chooser by writing each row of the session's window area in turn, list first, then
 * the framed preview or blank rows. overlay_geometry alone decides how the area is split, and
 * drawn_rows and render_mode_tree_overlay both use it, so the keys reported agree with the rows
 * painted. The shortcut column is measured once per overlay and handed to row_text, which joins
 * shortcut, guides, expand mark and line. Positions inside the area are relative; the area's top
 * row is added only when a row is written.
 */
#include "chooser/mode_tree_render.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "chooser/mode_tree_preview.hpp"
#include "format_runtime/runtime_format_context.hpp"
#include "state/pane_spawning.hpp"
#include "state/server_state.hpp"
#include "zenk/core/options/store_option_reader.hpp"
#include "zenk/core/session/session.hpp"
#include "zenk/core/utf8/text_cell.hpp"
#include "zenk/core/window/window.hpp"
#include "zenk/render/renderer/format_draw.hpp"

namespace zenk::server::mode_tree_render {

namespace {

// Saves the cursor position before hiding the cursor, so that kOverlayEnd can put it back after
// the rows have moved it.
constexpr std::string_view kOverlayStart = "\x1b[s\x1b[?25l";
constexpr std::string_view kOverlayEnd = "\x1b[0m\x1b[u";

// Holds large rows at the limit instead of letting the cast wrap: 70000 gives 65535, not 4464.
std::uint16_t saturate_row(std::size_t row) { return static_cast<std::uint16_t>(std::min<std::size_t>(row, 65535)); }

// The reference points into the build and is valid only as long as the build is. An item whose
// parent key is not in the build is treated as a top-level one.
const std::vector<std::string>& siblings_of(const ModeTreeBuild& build, const ModeTreeItem& item) {
    if (item.parent) {
        if (const ModeTreeItem* parent = build.item(*item.parent)) return parent->children;
    }
    return build.roots;
}

bool last_of_siblings(const ModeTreeBuild& build, const std::string& key) {
    const ModeTreeItem* item = build.item(key);
    // An unknown key counts as last, so its guide column stays blank.
    if (item == nullptr) return true;
    const std::vector<std::string>& siblings = siblings_of(build, *item);
    return siblings.empty() || siblings.back() == key;
}

std::string tree_guides(const ModeTreeBuild& build, const ModeTreeItem& item) {
    if (item.depth == 0) return {};
    std::vector<std::string> ancestors;
    std::optional<std::string> parent = item.parent;
    // The size check ends the walk when parent keys form a loop.
    while (parent && ancestors.size() <= build.items.size()) {
        ancestors.push_back(*parent);
        const ModeTreeItem* found = build.item(*parent);
        if (found == nullptr) break;
        parent = found->parent;
    }
    // The walk went from the parent up to the root, but guides are written from the left, root
    // first. A depth-2 item gets one four-column segment and then its four-column connector.
    std::reverse(ancestors.begin(), ancestors.end());
    std::string guides;
    for (std::size_t i = 0; i + 1 < ancestors.size(); ++i) {
        guides += last_of_siblings(build, ancestors[i]) ? "    " : "│   ";
    }
    guides += last_of_siblings(build, item.key) ? "└─> " : "├─> ";
    return guides;
}

std::string expand_mark(const ModeTreeClientState& chooser, const ModeTreeBuild& build, const ModeTreeItem& item) {
    const std::vector<std::string>& siblings = siblings_of(build, item);
    const bool any_children = std::any_of(siblings.begin(), siblings.end(), [&](const std::string& key) {
        const ModeTreeItem* sibling = build.item(key);
        return sibling != nullptr && !sibling->children.empty();
    });
    // When nothing on this level can be opened, the mark takes no room at all. Otherwise rows
    // without children get two blanks, so that the text of all siblings starts in the same column.
    if (!any_children) return {};
    if (item.children.empty()) return "  ";
    // Below the top level, a row at the chooser's level with a single child
    // has nothing worth opening.
    if (item.depth != 0 && item.depth == static_cast<std::size_t>(chooser.tree_level) && item.children.size() == 1) {
        return "  ";
    }
    return chooser.expanded.contains(item.key) ? "- " : "+ ";
}

// An unset or unparsable mode-style falls back to the default style, so drawing does not fail on a
// bad option value.
core::Style selected_row_style(const ServerState& state, const core::Session& session) {
    auto value = state.options.resolve_for_window(session.name, session.active_window, proto::OptionName::ModeStyle);
    auto parsed = core::Style::parse(value ? *value : std::string_view("default"));
    return parsed ? *parsed : core::Style{};
}

}  // namespace

// A missing active window is handled like a missing session, so callers have one case to check.
std::optional<WindowArea> window_area(const ServerState& state, const proto::SessionName& name) {
    const core::Session* session = state.sessions.session(name);
    if (session == nullptr) return std::nullopt;
    const core::Window* window = session->window_at(session->active_window);
    if (window == nullptr || window->width == 0 || window->height == 0) return std::nullopt;
    // The window's height leaves the status line out already.
    const bool status_on_top = status_line_rows(state.options, name) != 0 &&
                               state.options.resolve(&name, proto::OptionName::StatusPosition) == "top";
    return WindowArea{status_on_top ? 1u : 0u, window->height, window->width};
}

// Example: 24 rows and 80 columns with a list height of 10 leave 14 preview rows; the frame runs
// from row 10 to row 23 and encloses 12 content rows of 76 columns.
std::optional<OverlayGeometry> overlay_geometry(const ServerState& state, const ModeTreeClientState& chooser,
                                                const ModeTreeBuild& build) {
    const std::optional<WindowArea> area = window_area(state, chooser.session_name);
    if (!area) return std::nullopt;
    OverlayGeometry geometry;
    geometry.width = area->columns;
    geometry.top = area->top;
    geometry.area_rows = area->rows;
    geometry.list_rows = mode_tree::list_height(geometry.area_rows, build.visible.size(), chooser.preview);
    // Unsigned subtraction: this relies on list_height not returning more than area_rows.
    geometry.preview_rows = geometry.area_rows - geometry.list_rows;
    // Leaves the frame unset and the content size at 0. Drawing a frame needs two rows and two
    // columns for its borders.
    if (chooser.preview == ModeTreePreview::Off || geometry.preview_rows <= 1 || geometry.width < 2) return geometry;
    geometry.frame_top = geometry.list_rows;
    geometry.frame_bottom = std::min<std::size_t>(geometry.list_rows + geometry.preview_rows - 1, 65535);
    // With exactly two preview rows the frame is just its top and bottom lines, with no content
    // between them.
    if (geometry.preview_rows >= 3) {
        geometry.content_rows = geometry.preview_rows - 2;
        // The four columns are a border and a blank on each side, which is why content starts at
        // column 2. The width test keeps the subtraction from wrapping.
        geometry.content_columns = geometry.width >= 4 ? geometry.width - 4 : 0;
    }
    return geometry;
}

std::vector<std::string> drawn_rows(const ServerState& state, const ModeTreeClientState& chooser,
                                    const ModeTreeBuild& build) {
    const auto geometry = overlay_geometry(state, chooser, build);
    if (!geometry) return {};
    std::vector<std::string> keys;
    for (std::size_t r = 0; r < geometry->list_rows && chooser.scroll_offset + r < build.visible.size(); ++r) {
        keys.push_back(build.visible[chooser.scroll_offset + r]);
    }
    // Added even when it is scrolled out of view, because the preview depends on it. A selected
    // row that is in view therefore appears twice in the result.
    if (chooser.selected) keys.push_back(*chooser.selected);
    return keys;
}

std::string row_shortcut(const ServerState& state, const ModeTreeClientState& chooser, std::size_t row) {
    // The default key format, worked out directly: it is expanded for every
    // row on every redraw, and the format engine does no arithmetic.
    if (chooser.key_format == mode_tree::kDefaultKeyFormat) {
        if (row < 10) return std::to_string(row);
        // Row 10 gives M-a and row 35 gives M-z; later rows have no shortcut.
        if (row < 36) return "M-" + std::string(1, static_cast<char>('a' + (row - 10)));
        return {};
    }
    RuntimeFormatContext context =
        RuntimeFormatContext::for_state(state, FormatRequester{.read_only = chooser.read_only_user.has_value()});
    // A custom format sees the zero-based index in the whole visible list, not the row on the
    // screen.
    context.base.add_named_value("line", std::to_string(row));
    return format_runtime::render_runtime_template(chooser.key_format, context, false);
}

std::size_t shortcut_column_width(const ServerState& state, const ModeTreeClientState& chooser,
                                  const ModeTreeBuild& build, const core::Utf8Config& utf8) {
    std::size_t width = 0;
    // Measures rows outside the view too, so that the text does not shift sideways while
    // scrolling.
    for (std::size_t row = 0; row < build.visible.size(); ++row) {
        const std::string shortcut = row_shortcut(state, chooser, row);
        if (shortcut.empty()) continue;
        // The extra column is the gap before the text: "(M-a)" is 5 wide and makes the column 6,
        // and "(0)" is then padded to 6 as well.
        width = std::max(width, core::text_width("(" + shortcut + ")", utf8) + 1);
    }
    return width;
}

std::string row_text(const ServerState& state, const ModeTreeClientState& chooser, const ModeTreeBuild& build,
                     std::size_t row, std::size_t key_width, const core::Utf8Config& utf8) {
    // Rows past the end give an empty text, which the overlay uses to blank the unused list rows.
    if (row >= build.visible.size()) return {};
    const ModeTreeItem* item = build.item(build.visible[row]);
    if (item == nullptr) return {};
    std::string text;
    if (const std::string shortcut = row_shortcut(state, chooser, row); !shortcut.empty()) {
        text += mode_tree_preview::pad_visible_width("(" + shortcut + ")", key_width, utf8);
    }
    text += tree_guides(build, *item);
    text += expand_mark(chooser, build, *item);
    text += item->line;
    // Applied to the joined text, so that output of a custom key format is covered as well as the
    // item's line.
    return mode_tree_preview::replace_control_characters(text);
}

std::string preview_title(const ModeTreeClientState& chooser, const ModeTreeBuild& build) {
    // Takes precedence over the selection and leaves out the sort note.
    if (build.no_matches) return " no matches ";
    std::string name = "Preview";
    if (chooser.selected) {
        // The name is the part before the first ": ", so "main: 3 windows" gives "main". Without
        // that separator find returns npos and the whole line is used.
        if (const ModeTreeItem* item = build.item(*chooser.selected))
            name = item->line.substr(0, item->line.find(": "));
    }
    std::string title = " " + name;
    if (chooser.sort_key != ModeTreeSortKey::None) {
        title += " (sort: " + std::string(mode_tree::sort_key_name(chooser.sort_key));
        if (chooser.reversed) title += ", reversed";
        title += ")";
    }
    return title + " ";
}

void render_overlay_line(std::string& out, std::uint16_t row, std::uint16_t width, std::string_view text,
                         const core::Style& style, const core::Utf8Config& utf8) {
    const std::string cut = mode_tree_preview::replace_control_characters(core::truncate_to_width(text, width, utf8));
    // The column argument comes before the row here.
    render::render_formatted_line(out, 0, row, render::format_draw_line(cut, style, width, utf8));
}

std::string render_mode_tree_overlay(const ServerState& state, const ModeTreeClientState& chooser,
                                     const ModeTreeBuild& build) {
    const auto geometry = overlay_geometry(state, chooser, build);
    if (!geometry) return {};
    // Dereferenced without a check because overlay_geometry has already returned none for a
    // missing session; the state must stay locked between the two lookups.
    const core::Session& session = *state.sessions.session(chooser.session_name);
    const core::Utf8Config utf8 = core::Utf8Config::from_options(core::options::StoreOptionReader(state.options));
    const core::Style selected_style = selected_row_style(state, session);
    const core::Style plain;
    const auto width = static_cast<std::uint16_t>(std::min<std::size_t>(geometry->width, 65535));
    const std::size_t top = geometry->top;

    std::string out(kOverlayStart);
    const std::size_t key_width = shortcut_column_width(state, chooser, build, utf8);
    for (std::size_t r = 0; r < geometry->list_rows; ++r) {
        const std::size_t i = chooser.scroll_offset + r;
        // The index can lie past the end when the list is shorter than its area, so the bound is
        // tested before the key is read.
        const bool selected = chooser.selected && i < build.visible.size() && build.visible[i] == *chooser.selected;
        render_overlay_line(out, saturate_row(top + r), width, row_text(state, chooser, build, i, key_width, utf8),
                            selected ? selected_style : plain, utf8);
    }
    // Without a frame the rows below the list are still written as blanks, so nothing of the panes
    // shows through.
    if (!geometry->frame_top) {
        for (std::size_t r = geometry->list_rows; r < geometry->area_rows; ++r) {
            render_overlay_line(out, saturate_row(top + r), width, "", plain, utf8);
        }
        out += kOverlayEnd;
        return out;
    }
    // Cannot wrap: a frame exists only when the width is at least 2.
    const std::size_t inner = geometry->width - 2;
    const std::string title = core::truncate_to_width(preview_title(chooser, build), inner, utf8);
    std::string frame_top = "┌" + title;
    // Counts display columns, not bytes, since the title may hold multi-byte text. With 78 inner
    // columns and a title 12 wide, 66 line characters follow.
    for (std::size_t used = core::text_width(title, utf8); used < inner; ++used) frame_top += "─";
    frame_top += "┐";
    render_overlay_line(out, saturate_row(top + *geometry->frame_top), width, frame_top, plain, utf8);
    // Draws the side borders and clears the inside; the content is written over it afterwards, so
    // this has to come first.
    const std::string middle = "│" + std::string(inner, ' ') + "│";
    for (std::size_t r = *geometry->frame_top + 1; r < *geometry->frame_bottom; ++r) {
        render_overlay_line(out, saturate_row(top + r), width, middle, plain, utf8);
    }
    std::string bottom = "└";
    for (std::size_t c = 0; c < inner; ++c) bottom += "─";
    bottom += "┘";
    render_overlay_line(out, saturate_row(top + *geometry->frame_bottom), width, bottom, plain, utf8);

    if (geometry->content_rows > 0) {
        std::vector<std::string> lines;
        // With no selection, or a selected key that is not in the build, the lines stay empty and
        // the content rows are drawn blank.
        const ModeTreeItem* item = chooser.selected ? build.item(*chooser.selected) : nullptr;
        if (item != nullptr && geometry->width >= 5) {
            lines = mode_tree_preview::preview_content(state, chooser, *item, geometry->content_columns,
                                                       geometry->content_rows, utf8);
        }
        for (std::size_t j = 0; j < geometry->content_rows; ++j) {
            const std::size_t index = chooser.preview_offset + j;
            const std::string_view text = index < lines.size() ? std::string_view(lines[index]) : std::string_view();
            // The 1 steps over the frame's top line: with the area at terminal row 1 and the frame
            // at row 10, the first content line goes to row 12.
            render::render_formatted_line(out, static_cast<std::uint16_t>(geometry->content_column),
                                          saturate_row(top + *geometry->frame_top + 1 + j),
                                          render::format_draw_line(text, plain, geometry->content_columns, utf8));
        }
    }
    out += kOverlayEnd;
    return out;
}

}  // namespace zenk::server::mode_tree_render
