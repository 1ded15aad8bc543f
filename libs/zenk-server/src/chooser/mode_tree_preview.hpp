// What the chooser's preview frame shows for the selected row: a pane's
// screen as it looks now (cursor cell in reverse), a window as columns of
// its panes, a session as columns of its windows (with arrows when they do
// not fit), or the row's own preview lines. Lines are markup ("#[" opens a
// style) exactly as wide as the content area.
//
// Thread-safety: call with the server state locked; each pane's transcript
// lock is taken alone and briefly.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "mode_tree/mode_tree_state.hpp"
#include "zenk/core/capture/line_view.hpp"
#include "zenk/core/style/style.hpp"
#include "zenk/core/utf8/utf8_config.hpp"
#include "zenk/proto/identity.hpp"

namespace zenk::server {

class ServerState;

namespace mode_tree_preview {

// Every control character (U+0000 to U+001F but the tab, U+007F to U+009F)
// as a space.
std::string replace_control_characters(std::string_view text);

// The text cut to `width` columns, then padded with spaces to it.
std::string pad_visible_width(std::string_view text, std::size_t width, const core::Utf8Config& utf8);

// The pane's screen: `height` lines of `width` columns (none when either is
// 0), scrolled so that a visible cursor stays in view.
std::vector<std::string> preview_lines_for_target(const ServerState& state, const proto::PaneTarget& target,
                                                  std::size_t height, std::size_t width, const core::Utf8Config& utf8);

// One screen line from column `first` in `width` columns; `row` is the
// line's screen row, (cursor_x, cursor_y) the cursor.
std::string preview_line_for_screen_view(const core::ScreenLineView& line, std::size_t first, std::size_t width,
                                         std::size_t row, std::size_t cursor_x, std::size_t cursor_y,
                                         const core::Utf8Config& utf8);

struct PreviewColumn {
    std::string label;
    std::vector<std::string> lines;
    std::size_t width = 0;
};

// Which of n columns show in w columns around the current one c.
struct PreviewColumnLayout {
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t per = 0;
    std::size_t rem = 0;
    bool left = false;
    bool right = false;
    // False when the shown columns cannot fit at all.
    bool fits = true;

    // The content width of column k (k in [start, end)).
    std::size_t content_width(std::size_t k) const;
    friend bool operator==(const PreviewColumnLayout&, const PreviewColumnLayout&) = default;
};

PreviewColumnLayout preview_column_layout(std::size_t n, std::size_t w, std::size_t c);

// `height` lines of the columns side by side (with arrows and separators).
void render_tree_columns_preview(std::vector<std::string>& out, const std::vector<PreviewColumn>& columns,
                                 std::size_t current, std::size_t width, std::size_t height,
                                 const core::Style& other_style, const core::Style& current_style,
                                 const core::Utf8Config& utf8);

// The line with `text` laid over it in `style` from character `position`.
std::string overlay_coloured_text(std::string_view line, std::size_t position, const core::Style& style,
                                  std::string_view text);

// The content of the preview area (width x height) for the selected item.
std::vector<std::string> preview_content(const ServerState& state, const ModeTreeClientState& chooser,
                                         const ModeTreeItem& item, std::size_t width, std::size_t height,
                                         const core::Utf8Config& utf8);

}  // namespace mode_tree_preview
}  // namespace zenk::server
