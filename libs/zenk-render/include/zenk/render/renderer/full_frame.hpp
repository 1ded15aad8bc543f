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

// The pieces of a full frame, each a range of its bytes that draws one thing
// whatever was drawn before it (each sets its own style and cursor, and the
// drawing ones put the cursor back): a client that shows one frame is taken
// to another by the pieces that differ, as long as the pieces are the same
// things at the same places.
struct FramePart {
    enum class Kind : std::uint8_t {
        Settings,  // the prelude: titles, cursor colour (nothing drawn)
        Body,      // the zoomed window's clear, or the borders
        Status,    // the status line or prompt
        Pane,      // one pane (with the copy-mode indicator of the active one)
        Outside,   // what is cleared beside and below the window
        Cursor,    // the active pane's cursor and whether it shows
    };
    Kind kind = Kind::Settings;
    std::uint32_t pane = 0;  // the pane's id, for Kind::Pane
    std::size_t begin = 0;
    std::size_t end = 0;

    friend bool operator==(const FramePart&, const FramePart&) = default;
};

struct DrawnFrame {
    std::string bytes;
    std::vector<FramePart> parts;  // in the order of the bytes, covering them
};

DrawnFrame render_full_frame_parts(const FullFrameRequest& request);
std::string render_full_frame(const FullFrameRequest& request);

}  // namespace zenk::render
