// PaneRenderSnapshot: the followed pane of an attached client as last drawn
// (its rows as bytes, its cursor, its placement on the client's terminal),
// and the line-level delta from one snapshot to the next: only the rows that
// changed, each repainted from a reset style, then the cursor when it moved.
// No delta is possible when the pane moved or changed size; the caller then
// redraws the client whole.
//
// Plain values; capture is a pure function of its arguments (callers hold
// whatever lock guards the session, options and screen).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zenk::core {
class Screen;
struct Session;
struct Pane;
namespace options {
class OptionStore;
}
}  // namespace zenk::core

namespace zenk::render {

struct PaneDelta {
    std::string bytes;  // empty when nothing visible changed
    bool cursor_style_changed = false;
    std::uint32_t cursor_style = 0;
};

struct PaneRenderSnapshot {
    std::vector<std::string> lines;  // each from the default SGR state, cut to the width
    std::string cursor;              // ESC[row;colH
    std::string title;
    std::string path;
    std::uint32_t cursor_style = 0;
    std::uint32_t modes = 0;
    std::uint16_t x = 0;
    std::uint16_t top = 0;
    std::uint16_t rows = 0;
    std::uint16_t width = 0;

    // None when the pane has no width or no visible rows. Zoom is not
    // considered: only the followed pane is captured.
    static std::optional<PaneRenderSnapshot> capture(const core::Session& session,
                                                     const core::options::OptionStore& options,
                                                     const core::Pane& pane, const core::Screen& screen);

    // The same as capture, drawing only `changed_rows` (visible rows of
    // `screen`, 0 the top) again and taking every other row from `previous`,
    // which was captured for the same pane and options from a screen whose
    // other rows were the same. A whole capture when the pane's placement or
    // row count is not that of `previous`.
    static std::optional<PaneRenderSnapshot> capture_rows(const core::Session& session,
                                                          const core::options::OptionStore& options,
                                                          const core::Pane& pane, const core::Screen& screen,
                                                          const PaneRenderSnapshot& previous,
                                                          std::span<const std::uint32_t> changed_rows);

    // The delta from this snapshot to `next`; none when their geometries
    // differ.
    std::optional<PaneDelta> diff_to(const PaneRenderSnapshot& next) const;
};

}  // namespace zenk::render
