// Drawing an open chooser: one string of terminal sequences that paints the
// chooser's rows (shortcut, tree guides, expand mark, row text; the selected
// row in mode-style) over the top of the session's window area and, with the
// preview on, a framed preview of the selected row below them.
//
// Thread-safety: call with the server state locked; reads only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mode_tree/mode_tree_state.hpp"
#include "zenk/core/style/style.hpp"
#include "zenk/core/utf8/utf8_config.hpp"
#include "zenk/proto/identity.hpp"

namespace zenk::server {

class ServerState;

namespace mode_tree_render {

// The rows of the session's current window on the client's terminal: its
// panes' rows, below a status line on top or above one at the bottom.
struct WindowArea {
    std::size_t top = 0;
    std::size_t rows = 0;
    std::size_t columns = 0;
};
// None when the session is gone or its window has no columns or rows.
std::optional<WindowArea> window_area(const ServerState& state, const proto::SessionName& session);

// Where the parts of the overlay go: rows counted from the top of the
// window's area, columns from the terminal's left edge.
struct OverlayGeometry {
    std::size_t width = 0;
    // The terminal row of the area's first row.
    std::size_t top = 0;
    // The window's rows.
    std::size_t area_rows = 0;
    std::size_t list_rows = 0;
    std::size_t preview_rows = 0;
    // The frame (none without preview or with fewer than 2 rows for it).
    std::optional<std::size_t> frame_top;
    std::optional<std::size_t> frame_bottom;
    // The preview's content area.
    std::size_t content_rows = 0;
    std::size_t content_columns = 0;
    std::size_t content_column = 2;
    friend bool operator==(const OverlayGeometry&, const OverlayGeometry&) = default;
};

// None when nothing can be drawn: the session is gone or its window has no
// columns or rows.
std::optional<OverlayGeometry> overlay_geometry(const ServerState& state, const ModeTreeClientState& chooser,
                                                const ModeTreeBuild& build);

// The keys of the rows the overlay draws (the list rows in view, and the
// selected row, whose line names the preview); none when nothing can be
// drawn.
std::vector<std::string> drawn_rows(const ServerState& state, const ModeTreeClientState& chooser,
                                    const ModeTreeBuild& build);

// The shortcut of visible row `row` ("" for none) and the width of the
// shortcut column over every visible row (0 when no row has one).
std::string row_shortcut(const ServerState& state, const ModeTreeClientState& chooser, std::size_t row);
std::size_t shortcut_column_width(const ServerState& state, const ModeTreeClientState& chooser,
                                  const ModeTreeBuild& build, const core::Utf8Config& utf8);

// The text of visible row `row` before styling: shortcut, guides, expand
// mark and line, control characters as spaces.
std::string row_text(const ServerState& state, const ModeTreeClientState& chooser, const ModeTreeBuild& build,
                     std::size_t row, std::size_t key_width, const core::Utf8Config& utf8);

// The preview frame's title.
std::string preview_title(const ModeTreeClientState& chooser, const ModeTreeBuild& build);

// Appends one full row: the text cut to `width`, control characters as
// spaces, laid out in `style`, at column 0 of `row`.
void render_overlay_line(std::string& out, std::uint16_t row, std::uint16_t width, std::string_view text,
                         const core::Style& style, const core::Utf8Config& utf8);

// The overlay; "" when nothing can be drawn.
std::string render_mode_tree_overlay(const ServerState& state, const ModeTreeClientState& chooser,
                                     const ModeTreeBuild& build);

}  // namespace mode_tree_render
}  // namespace zenk::server
