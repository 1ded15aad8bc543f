// Pane render snapshots and line deltas.
#include "zenk/render/renderer/pane_delta.hpp"

#include <algorithm>

#include "renderer/cursor_position.hpp"
#include "zenk/core/options/option_store.hpp"
#include "zenk/core/options/store_option_reader.hpp"
#include "zenk/core/screen/screen.hpp"
#include "zenk/core/session/session.hpp"
#include "zenk/core/utf8/utf8_config.hpp"
#include "zenk/render/renderer/pane_screen.hpp"

namespace zenk::render {

namespace {

constexpr core::RenderOptions kPaneLineRendering{core::RenderOptions::kEscapeSequences |
                                                 core::RenderOptions::kKeepTrailing};

// Everything but the rows: the cursor, titles, modes and placement.
void take_screen_state(PaneRenderSnapshot& snapshot, const PanePlacement& placement, const core::Screen& screen) {
    append_cursor_position(snapshot.cursor,
                           std::size_t{placement.top} + std::min<std::uint32_t>(screen.cursor_y(), placement.rows - 1u),
                           std::size_t{placement.x} + std::min<std::uint32_t>(screen.cursor_x(), placement.width - 1u));
    snapshot.title = screen.title();
    snapshot.path = screen.path();
    snapshot.cursor_style = screen.cursor_style();
    snapshot.modes = screen.mode();
    snapshot.x = placement.x;
    snapshot.top = placement.top;
    snapshot.rows = placement.rows;
    snapshot.width = placement.width;
}

}  // namespace

std::optional<PaneRenderSnapshot> PaneRenderSnapshot::capture(const core::Session& session,
                                                              const core::options::OptionStore& options,
                                                              const core::Pane& pane, const core::Screen& screen) {
    const StatusGeometry geometry = StatusGeometry::for_session(session, options);
    const PanePlacement placement = PanePlacement::of(geometry, pane);
    if (!placement.visible()) return std::nullopt;

    const core::Screen styled = styled_pane_screen(session, options, pane, screen);
    core::CaptureRange range;
    range.start = 0;
    range.end = static_cast<std::int64_t>(styled.grid().height()) - 1;
    std::vector<std::string> rendered = styled.capture_transcript_lines_independent(range, kPaneLineRendering);
    if (rendered.size() > placement.rows) rendered.resize(placement.rows);
    const core::Utf8Config utf8 = core::Utf8Config::from_options(core::options::StoreOptionReader(options));
    for (std::string& line : rendered) line = truncate_rendered_pane_line(line, placement.width, utf8);

    PaneRenderSnapshot snapshot;
    snapshot.lines = std::move(rendered);
    take_screen_state(snapshot, placement, screen);
    return snapshot;
}

std::optional<PaneRenderSnapshot> PaneRenderSnapshot::capture_rows(const core::Session& session,
                                                                   const core::options::OptionStore& options,
                                                                   const core::Pane& pane, const core::Screen& screen,
                                                                   const PaneRenderSnapshot& previous,
                                                                   std::span<const std::uint32_t> changed_rows) {
    const StatusGeometry geometry = StatusGeometry::for_session(session, options);
    const PanePlacement placement = PanePlacement::of(geometry, pane);
    if (!placement.visible()) return std::nullopt;
    const std::size_t shown = std::min<std::size_t>(screen.grid().height(), placement.rows);
    if (previous.x != placement.x || previous.top != placement.top || previous.rows != placement.rows ||
        previous.width != placement.width || previous.lines.size() != shown) {
        return capture(session, options, pane, screen);
    }

    PaneRenderSnapshot snapshot;
    snapshot.lines = previous.lines;
    if (!changed_rows.empty()) {
        const core::Screen styled = styled_pane_screen(session, options, pane, screen);
        const core::Utf8Config utf8 = core::Utf8Config::from_options(core::options::StoreOptionReader(options));
        for (const std::uint32_t y : changed_rows) {
            if (y >= shown) continue;
            core::CaptureRange range;
            range.start = y;
            range.end = y;
            std::vector<std::string> rendered = styled.capture_transcript_lines_independent(range, kPaneLineRendering);
            if (rendered.size() != 1) return capture(session, options, pane, screen);
            snapshot.lines[y] = truncate_rendered_pane_line(rendered.front(), placement.width, utf8);
        }
    }
    take_screen_state(snapshot, placement, screen);
    return snapshot;
}

std::optional<PaneDelta> PaneRenderSnapshot::diff_to(const PaneRenderSnapshot& next) const {
    if (x != next.x || top != next.top || rows != next.rows || width != next.width) return std::nullopt;
    PaneDelta delta;
    const std::string blank(width, ' ');
    const std::size_t count = std::max(lines.size(), next.lines.size());
    bool wrote = false;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& before = i < lines.size() ? lines[i] : blank;
        const std::string& after = i < next.lines.size() ? next.lines[i] : blank;
        if (before == after) continue;
        if (!wrote) delta.bytes += "\x1b" "7";
        wrote = true;
        append_cursor_position(delta.bytes, std::size_t{top} + i, x);
        delta.bytes += "\x1b[0m";
        delta.bytes += after;
    }
    if (wrote) delta.bytes += "\x1b[0m\x1b" "8";
    if (cursor != next.cursor) delta.bytes += next.cursor;
    if (((modes ^ next.modes) & core::mode::kCursorVisible) != 0) {
        delta.bytes += (next.modes & core::mode::kCursorVisible) != 0 ? "\x1b[?25h" : "\x1b[?25l";
    }
    delta.cursor_style_changed = cursor_style != next.cursor_style;
    delta.cursor_style = next.cursor_style;
    return delta;
}

}  // namespace zenk::render
