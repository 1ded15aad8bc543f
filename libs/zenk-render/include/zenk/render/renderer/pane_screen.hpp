// Pane screens and the pieces of a full frame: each pane of a client's
// current window drawn from its screen (with the window styles and the
// selection style laid over it), the pane cursor, the copy-mode position
// indicator, the message line and the frame body (clear when zoomed,
// borders, status line).
//
// A pane is drawn when its window is not zoomed (or it is the active pane),
// its width is not 0 and some of its rows fall inside the pane area; every
// pane renderer answers empty bytes for a pane that is not drawn.
//
// Pure functions of their arguments (the pane's own screen is never
// changed); callers hold whatever lock guards the session, the options and
// the screen for the duration of a call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zenk/render/renderer/status.hpp"

namespace zenk::core {
class Screen;
class Utf8Config;
struct Pane;
}  // namespace zenk::core

namespace zenk::render {

// Where a pane lands on the client's terminal.
struct PanePlacement {
    std::uint16_t x = 0;
    std::uint16_t top = 0;    // terminal row of the first visible row
    std::uint16_t rows = 0;   // visible rows
    std::uint16_t width = 0;

    // Ignores zoom; rows is 0 for a pane below the pane area.
    static PanePlacement of(const StatusGeometry& geometry, const core::Pane& pane);
    bool visible() const { return width != 0 && rows != 0; }

    friend bool operator==(const PanePlacement&, const PanePlacement&) = default;
};

// Whether the pane is drawn in the session's current window.
bool pane_is_drawn(const core::Session& session, const StatusGeometry& geometry, const core::Pane& pane);

// A copy of the screen's visible rows with window-style (and window-active-style for the
// active pane) laid under its default colours and attributes, and
// copy-mode-selection-style over its selected cells, expanded as a format
// when an expander is given.
core::Screen styled_pane_screen(const core::Session& session, const core::options::OptionStore& options,
                                const core::Pane& pane, const core::Screen& screen,
                                const FormatExpander* expander = nullptr);

// The bytes that repaint the pane's visible rows.
std::string render_pane_screen(const core::Session& session, const core::options::OptionStore& options,
                               const core::Pane& pane, const core::Screen& screen,
                               const FormatExpander* expander = nullptr);

// ESC[row;colH for the pane's cursor, clamped into its visible part.
std::string render_pane_cursor(const core::Session& session, const core::options::OptionStore& options,
                               const core::Pane& pane, const core::Screen& screen);

// What the copy-mode position indicator shows of copy mode.
struct CopyModePositionValues {
    std::uint64_t scroll_position = 0;
    std::uint64_t history_size = 0;
    bool search_timed_out = false;
    std::uint64_t search_count = 0;
    bool search_count_partial = false;
    std::int64_t top_line_time = 0;
};

// copy-mode-position-format drawn right-aligned on the pane's top row.
std::string render_copy_mode_position(const core::Session& session, const core::options::OptionStore& options,
                                      std::uint32_t window_index, const core::Pane& pane,
                                      const CopyModePositionValues& values, const FormatExpander& expander);

// The message line drawn over the message row (the status row, or without
// one the last row).
std::string render_status_message(const core::Session& session, const core::options::OptionStore& options,
                                  std::string_view message, const FormatExpander& expander);

// ESC[0m ESC[H ESC[2J for a zoomed window, the borders of an unzoomed window
// of two or more panes, nothing for one pane.
std::string render_window_body(const core::Session& session, const core::options::OptionStore& options,
                               const FormatExpander& expander);

// The frame body: render_window_body, then the status line.
std::string render_with_attached_count_prompt_and_pane_title(const core::Session& session,
                                                             const core::options::OptionStore& options,
                                                             std::uint64_t attached,
                                                             const std::optional<RenderedPrompt>& prompt,
                                                             std::optional<std::string_view> pane_title,
                                                             const FormatExpander& expander);

// The status line alone.
std::string render_status_only_with_attached_count_and_prompt(const core::Session& session,
                                                              const core::options::OptionStore& options,
                                                              std::uint64_t attached,
                                                              const std::optional<RenderedPrompt>& prompt,
                                                              const FormatExpander& expander);

}  // namespace zenk::render
