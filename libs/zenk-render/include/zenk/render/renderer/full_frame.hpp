// The full frame of an attached client: everything that repaints its
// terminal, in this order: the outer terminal's prelude, the frame body
// (clear when zoomed, borders, status line or prompt), every drawn pane of
// the current window in the window's order, the copy-mode position
// indicator after the active pane when it is in copy mode, and, when no
// prompt is open, the active pane's cursor. An unzoomed window is not
// cleared first: the frame repaints every cell it owns.
//
// Pure function of its arguments; the caller gathers the screens (under
// whatever locks guard them) and keeps them alive for the call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zenk/render/outer_terminal/outer_terminal.hpp"
#include "zenk/render/renderer/pane_screen.hpp"

namespace zenk::render {

// One pane of the current window as the frame draws it.
struct FramePaneScreen {
    const core::Pane* pane = nullptr;
    // The copy-mode screen of a pane in copy mode, else its live screen;
    // null: the pane is skipped.
    const core::Screen* screen = nullptr;
    // For the active pane in copy mode: what its position indicator shows.
    std::optional<CopyModePositionValues> copy_mode;
};

struct FullFrameRequest {
    const OuterTerminal* outer_terminal = nullptr;
    const core::Session* session = nullptr;
    const core::options::OptionStore* options = nullptr;
    const FormatExpander* expander = nullptr;
    std::uint64_t attached = 0;
    std::optional<RenderedPrompt> prompt;
    // Title and path of the active pane's screen, when it has one.
    std::optional<PreludePaneState> active_pane_state;
    // In the window's pane order.
    std::vector<FramePaneScreen> panes;
};

std::string render_full_frame(const FullFrameRequest& request);

}  // namespace zenk::render
