// Pane borders: the one-column and one-row lines between the panes of a
// window, with junctions where lines meet, which pane each border cell
// belongs to (and whether that is the active pane), the style of each cell
// from the pane-border options, and the bytes that draw them.
//
// Lines are always drawn with single line-drawing characters. With the split
// indicator of two panes, each half of the border is owned by the pane it
// runs along, so only the active pane's half takes the active style.
//
// Pure functions; callers hold whatever lock guards the session and the
// option store for the duration of a call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zenk/core/style/style.hpp"

namespace zenk::core {
struct Session;
struct Window;
struct Pane;
namespace options {
class OptionStore;
}
}  // namespace zenk::core

namespace zenk::render {

class FormatExpander;
struct StatusGeometry;

struct BorderCell {
    std::optional<std::uint32_t> owner;  // pane index
    char32_t character = U'\u2502';
    std::uint16_t column = 0;
    std::uint16_t row = 0;  // screen row
    bool active = false;    // the owner is the active pane

    friend bool operator==(const BorderCell&, const BorderCell&) = default;
};

struct StyledBorderCell {
    core::Style style;
    char32_t character = U'\u2502';
    std::uint16_t column = 0;
    std::uint16_t row = 0;

    friend bool operator==(const StyledBorderCell&, const StyledBorderCell&) = default;
};

// The border cells of a window laid out in the geometry's pane area, ordered
// by column and then row; none for fewer than two panes.
std::vector<BorderCell> border_layout_cells_with_geometry(const core::Window& window, std::uint32_t active_pane,
                                                          const StatusGeometry& geometry, bool split_indicator);

// The border cells of the session's current window with their styles.
std::vector<StyledBorderCell> runtime_border_cells(const core::Session& session,
                                                   const core::options::OptionStore& options,
                                                   const StatusGeometry& geometry, const FormatExpander& expander);

// pane-active-border-style (active) or pane-border-style of the pane,
// expanded for it and laid over the default style.
core::Style resolve_border_style_for_pane(const core::Session& session, const core::options::OptionStore& options,
                                          std::uint32_t window_index, const core::Pane& pane, bool active,
                                          const FormatExpander& expander);

// The bytes that draw the cells; nothing for no cells.
std::string render_border_cells(const std::vector<StyledBorderCell>& cells);

}  // namespace zenk::render
