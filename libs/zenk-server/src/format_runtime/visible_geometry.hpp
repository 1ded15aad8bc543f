// The geometry an attached client sees: the context's windows fitted to the
// view (one row less for the status line while a client is attached and
// `status` is not "off"), and the layout of a window with its zoom undone.
// Fitting works on private copies; the real session is never changed.
//
// A session's windows are laid out each on its own, so a fitted window is
// computed from a copy of that window alone, never of the whole session.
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

// The size of the session's current window as the client sees it (the
// stored size with `raw_geometry`); nothing without a session.
std::optional<TerminalSize> visible_session_size(const RuntimeFormatContext& context);

// The context's window (the session's current window without a window
// index), fitted.
std::optional<core::Window> visible_window_snapshot(const RuntimeFormatContext& context);

// The context's pane (the window's active pane without a pane), in the
// fitted window.
std::optional<core::Pane> visible_pane_snapshot(const RuntimeFormatContext& context);

// The layout string of the context's window, unzoomed, then fitted.
std::optional<std::string> unzoomed_window_layout(const RuntimeFormatContext& context);

}  // namespace zenk::server::format_runtime::geometry
