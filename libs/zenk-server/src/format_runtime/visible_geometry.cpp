/*
 * Answers size, pane and layout queries about the context's window with values rather than
 * pointers into the session, which is left unchanged. The window, pane and layout queries share
 * one helper that finds and copies the window; the session size reads the current window directly
 * and ignores the context's window index. A missing session, window or pane comes back as nullopt.
 */
#include "format_runtime/visible_geometry.hpp"

#include "zenk/core/session/session.hpp"
#include "format_runtime/runtime_format_context.hpp"

namespace zenk::server::format_runtime::geometry {

namespace {

// A copy of the context's window, unzoomed first when asked; nothing without
// a session or that window.
std::optional<core::Window> window_copy(const RuntimeFormatContext& context, bool unzoom) {
    if (!context.session) return std::nullopt;
    const std::uint32_t index = context.window_index.value_or(context.session->active_window);
    const core::Window* window = context.session->window_at(index);
    if (!window) return std::nullopt;
    // A window that is not zoomed has to leave here, because the toggle below would zoom it.
    if (!(unzoom && window->zoomed)) return *window;
    // Zoom is toggled through a session, so the copy is placed in a throwaway one and the real
    // window keeps its zoom.
    core::Session scratch;
    scratch.name = context.session->name;
    auto& copy = scratch.windows.emplace(index, *window).first->second;
    (void)scratch.toggle_zoom_in_window(index, copy.active_pane);
    // The reference points into scratch, which ends with this call, so the window is moved out
    // into the result.
    return std::move(copy);
}

}  // namespace

std::optional<TerminalSize> visible_session_size(const RuntimeFormatContext& context) {
    if (!context.session) return std::nullopt;
    const core::Window& current = context.session->window();
    return TerminalSize{current.width, current.height};
}

std::optional<core::Window> visible_window_snapshot(const RuntimeFormatContext& context) {
    return window_copy(context, false);
}

std::optional<core::Pane> visible_pane_snapshot(const RuntimeFormatContext& context) {
    auto window = window_copy(context, false);
    if (!window) return std::nullopt;
    const core::Pane* pane = window->pane(context.pane ? context.pane->index : window->active_pane);
    if (!pane) return std::nullopt;
    return *pane;
}

std::optional<std::string> unzoomed_window_layout(const RuntimeFormatContext& context) {
    auto window = window_copy(context, true);
    if (!window) return std::nullopt;
    return window->layout_dump();
}

}  // namespace zenk::server::format_runtime::geometry
