// The geometry formats report: a window's stored size and layout, which is
// the area its panes tile and what their programs are sized to (an attached
// client's status line is not part of the window), and the layout of a
// window with its zoom undone, worked out on a private copy.
//
// Thread-safety: as RuntimeFormatContext (under the state lock).
#pragma once

#include <optional>
#include <string>

#include "zenk/core/window/window.hpp"
#include "zenk/types/terminal_size.hpp"

namespace zenk::server {
class RuntimeFormatContext;
}

namespace zenk::server::format_runtime::geometry {

// The size of the session's current window; nothing without a session.
std::optional<TerminalSize> visible_session_size(const RuntimeFormatContext& context);

// The context's window (the session's current window without a window
// index).
std::optional<core::Window> visible_window_snapshot(const RuntimeFormatContext& context);

// The context's pane (the window's active pane without a pane).
std::optional<core::Pane> visible_pane_snapshot(const RuntimeFormatContext& context);

// The layout string of the context's window, unzoomed.
std::optional<std::string> unzoomed_window_layout(const RuntimeFormatContext& context);

}  // namespace zenk::server::format_runtime::geometry
