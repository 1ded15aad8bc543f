#include "format_runtime/visible_geometry.hpp"

#include "zenk/core/options/option_store.hpp"
#include "zenk/core/session/session.hpp"
#include "format_runtime/runtime_format_context.hpp"

namespace zenk::server::format_runtime::geometry {

namespace {

// The size every window of the session is shown at, when it differs from
// the stored size of the current window: while a client is attached and the
// status line is on, one row less (whatever the number of status lines).
std::optional<TerminalSize> view_size(const RuntimeFormatContext& context) {
    if (context.raw_geometry || !context.session) return std::nullopt;
    const core::Window& current = context.session->window();
    if (current.width == 0 || current.height == 0 || !context.options || context.session_attached_count() == 0) {
        return std::nullopt;
    }
    auto status = context.options->resolve(&context.session->name, proto::OptionName::Status);
    if (status && *status == "off") return std::nullopt;
    return TerminalSize{current.width, static_cast<std::uint16_t>(current.height - 1)};
}

std::uint32_t window_index_of(const RuntimeFormatContext& context) {
    return context.window_index.value_or(context.session->active_window);
}

// A copy of the context's window, unzoomed first when asked, fitted to the
// view; nothing without a session or that window.
std::optional<core::Window> fitted_window(const RuntimeFormatContext& context, bool unzoom) {
    if (!context.session) return std::nullopt;
    const std::uint32_t index = window_index_of(context);
    const core::Window* window = context.session->window_at(index);
    if (!window) return std::nullopt;
    const auto size = view_size(context);
    if (!size && !(unzoom && window->zoomed)) return *window;
    core::Session scratch;
    scratch.name = context.session->name;
    auto& copy = scratch.windows.emplace(index, *window).first->second;
    if (unzoom && copy.zoomed) (void)scratch.toggle_zoom_in_window(index, copy.active_pane);
    if (size) (void)scratch.resize_window(index, *size);
    return std::move(copy);
}

}  // namespace

std::optional<TerminalSize> visible_session_size(const RuntimeFormatContext& context) {
    if (!context.session) return std::nullopt;
    if (auto size = view_size(context)) return size;
    const core::Window& current = context.session->window();
    return TerminalSize{current.width, current.height};
}

std::optional<core::Window> visible_window_snapshot(const RuntimeFormatContext& context) {
    return fitted_window(context, false);
}

std::optional<core::Pane> visible_pane_snapshot(const RuntimeFormatContext& context) {
    auto window = fitted_window(context, false);
    if (!window) return std::nullopt;
    const core::Pane* pane = window->pane(context.pane ? context.pane->index : window->active_pane);
    if (!pane) return std::nullopt;
    return *pane;
}

std::optional<std::string> unzoomed_window_layout(const RuntimeFormatContext& context) {
    auto window = fitted_window(context, true);
    if (!window) return std::nullopt;
    return window->layout_dump();
}

}  // namespace zenk::server::format_runtime::geometry
