// The layout cycle of a window: next, previous and chosen named layouts,
// custom layout strings, the saved previous layout and spreading.
#include "zenk/core/session/session.hpp"

namespace zenk::core {

namespace {

using proto::LayoutName;

// The cycle is a ring of five: EvenHorizontal, EvenVertical, MainHorizontal, MainVertical, Tiled,
// and back to the start. A window with no selected layout enters it at the first entry going
// forward and at the last going backward.
LayoutName step_layout(std::optional<LayoutName> current, bool forward) {
    if (!current) return forward ? LayoutName::EvenHorizontal : LayoutName::Tiled;
    switch (*current) {
        case LayoutName::EvenHorizontal: return forward ? LayoutName::EvenVertical : LayoutName::Tiled;
        case LayoutName::EvenVertical:
            return forward ? LayoutName::MainHorizontal : LayoutName::EvenHorizontal;
        // A mirrored layout steps as its plain form does, and no step leads to a mirrored one.
        // Forward from MainHorizontalMirrored gives MainVertical, and one step back from there
        // gives MainHorizontal.
        case LayoutName::MainHorizontal:
        case LayoutName::MainHorizontalMirrored:
            return forward ? LayoutName::MainVertical : LayoutName::EvenVertical;
        case LayoutName::MainVertical:
        case LayoutName::MainVerticalMirrored:
            return forward ? LayoutName::Tiled : LayoutName::MainHorizontal;
        case LayoutName::Tiled: return forward ? LayoutName::EvenHorizontal : LayoutName::MainVertical;
    }
    return LayoutName::EvenHorizontal;
}

// Both main pane sizes are overwritten even when empty, so a size from an earlier call does not
// linger. Zoom is left first, and the names and sizes are in place before the tree is rebuilt.
void apply_named(Window& w, LayoutName layout, std::optional<std::uint16_t> main_width,
                 std::optional<std::uint16_t> main_height) {
    w.auto_unzoom();
    w.selected_layout = layout;
    w.layout_name = layout;
    w.main_pane_width = main_width;
    w.main_pane_height = main_height;
    w.rebuild_named_layout_tree(layout);
}

}  // namespace

proto::Result<LayoutName> Session::next_layout_in_window_with_main_pane_size(
    std::uint32_t window_index, std::optional<std::uint16_t> main_width,
    std::optional<std::uint16_t> main_height) {
    auto w = checked_window(window_index);
    if (!w) return proto::fail(w.error());
    // The step starts from selected_layout, which apply_named sets, and not from layout_name,
    // which a pane split also overwrites.
    const LayoutName layout = step_layout((*w)->selected_layout, true);
    apply_named(**w, layout, main_width, main_height);
    return layout;
}

proto::Result<LayoutName> Session::previous_layout_in_window_with_main_pane_size(
    std::uint32_t window_index, std::optional<std::uint16_t> main_width,
    std::optional<std::uint16_t> main_height) {
    auto w = checked_window(window_index);
    if (!w) return proto::fail(w.error());
    const LayoutName layout = step_layout((*w)->selected_layout, false);
    apply_named(**w, layout, main_width, main_height);
    return layout;
}

proto::Result<void> Session::select_layout_in_window_with_main_pane_size(
    std::uint32_t window_index, LayoutName layout, std::optional<std::uint16_t> main_width,
    std::optional<std::uint16_t> main_height) {
    auto w = checked_window(window_index);
    if (!w) return proto::fail(w.error());
    apply_named(**w, layout, main_width, main_height);
    return {};
}

proto::Result<void> Session::select_custom_layout_in_window(std::uint32_t window_index,
                                                            std::string_view text) {
    auto w = checked_window(window_index);
    if (!w) return proto::fail(w.error());
    return (*w)->apply_custom_layout(text);
}

// Replaces any string saved before with the present layout, which a later reapply then exchanges
// with the one in use.
proto::Result<void> Session::save_old_layout_in_window(std::uint32_t window_index) {
    auto w = checked_window(window_index);
    if (!w) return proto::fail(w.error());
    (*w)->saved_layout = (*w)->layout_dump();
    return {};
}

// Exchanges the current and saved layouts, so repeated calls alternate between two: with A saved
// and B in use, A is applied and B saved. With nothing saved it records the current layout,
// changes nothing on screen and returns false.
proto::Result<bool> Session::reapply_old_layout_in_window(std::uint32_t window_index) {
    auto w = checked_window(window_index);
    if (!w) return proto::fail(w.error());
    Window& win = **w;
    const std::optional<std::string> saved = win.saved_layout;
    // The dump must be taken before the saved string is applied, as afterwards it would describe
    // the new layout.
    std::string current = win.layout_dump();
    if (!saved) {
        win.saved_layout = std::move(current);
        return false;
    }
    // Apply first and save only on success, so that a refused string leaves
    // the window, and the string it would restore, as they were.
    if (auto ok = win.apply_custom_layout(*saved); !ok) return proto::fail(ok.error());
    win.saved_layout = std::move(current);
    return true;
}

proto::Result<bool> Session::spread_layout_in_window(std::uint32_t window_index) {
    auto w = checked_window(window_index);
    if (!w) return proto::fail(w.error());
    // active_pane is a pane index, while the layout tree is addressed by place in the pane list,
    // so the index is translated first.
    const auto at = (*w)->position_of((*w)->active_pane);
    if (!at || !(*w)->layout) return false;
    // Spreading rewrites every pane's rectangle, so a zoomed window leaves
    // zoom first; a spread that changes nothing leaves it zoomed.
    Window next = **w;
    // All changes go to the copy, so the early return below drops the unzoom together with the
    // failed spread.
    next.auto_unzoom();
    if (!next.layout->spread_from_leaf(*at)) return false;
    next.layout->apply_to_panes(next.panes);
    **w = std::move(next);
    return true;
}

}  // namespace zenk::core
