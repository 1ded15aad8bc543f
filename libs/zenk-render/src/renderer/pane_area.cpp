/*
 * Turns a pane's place in the window into terminal coordinates by adding the geometry's top
 * offset, cutting the height to the pane rows but leaving the width alone.
 */
#include <algorithm>

#include "renderer/large_glyphs.hpp"
#include "zenk/core/session/session.hpp"
#include "zenk/render/renderer/status.hpp"

namespace zenk::render {

std::optional<PaneArea> pane_area(const core::Session& session, const StatusGeometry& geometry,
                                  const core::Pane& pane) {
    const core::Window& window = session.window();
    if (window.zoomed) {
        if (pane.index != window.active_pane) return std::nullopt;
        return PaneArea{0, geometry.pane_top, geometry.columns, geometry.pane_rows};
    }
    // Clamping y first keeps pane_rows - y from going negative: with 23 rows, a pane at row 30
    // gets height 0.
    const std::uint16_t y = std::min(pane.y, geometry.pane_rows);
    PaneArea area;
    area.column = pane.x;
    area.row = static_cast<std::uint16_t>(std::min<std::uint32_t>(std::uint32_t{y} + geometry.pane_top, 65535));
    area.width = pane.width;
    area.height = std::min<std::uint16_t>(pane.height, static_cast<std::uint16_t>(geometry.pane_rows - y));
    return area;
}

}  // namespace zenk::render
