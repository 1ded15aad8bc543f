// The view of a client whose terminal is smaller than the frames drawn for
// its session (the session took the size of another client, or the client
// ignores its size): the frames, deltas and overlays drawn for the session's
// size go through a screen of that size here, and the client is sent the
// part of it that fits, row by row, only where it changed.
//
// The view follows the frame's cursor: it stays at the frame's top-left
// corner while that shows the cursor, and otherwise moves just enough to keep
// the cursor in sight (but see hold_at_origin and set_pan). Status lines stay on the
// client's own top or bottom row, cut to its width (following the cursor
// along the line while a prompt is open). Sequences that set the terminal
// rather than draw on it (modes other than the cursor's visibility, titles,
// the clipboard, passthrough strings, the bell) go to the client as they
// are; the cursor's visibility follows the frame's, and the cursor is hidden
// while it is out of the view.
//
// A client at least as large as the frame in both directions is drawn as
// it is (`active` false) and costs nothing here.
//
// Thread-safety: belongs to one attach task.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zenk/types/terminal_size.hpp"

namespace zenk::core {
class TerminalScreen;
}

namespace zenk::render {

// What a frame covers: its size and its status lines (at most one row at
// the top or at the bottom).
struct FrameGeometry {
    std::uint16_t columns = 0;
    std::uint16_t rows = 0;
    std::uint16_t status_top = 0;
    std::uint16_t status_bottom = 0;

    friend bool operator==(const FrameGeometry&, const FrameGeometry&) = default;
};

struct ViewPosition {
    std::uint32_t column = 0;
    std::uint32_t row = 0;
    friend bool operator==(const ViewPosition&, const ViewPosition&) = default;
};

class ClientViewport {
public:
    ClientViewport();
    ~ClientViewport();
    ClientViewport(ClientViewport&&) noexcept;
    ClientViewport& operator=(ClientViewport&&) noexcept;

    // The frame about to be drawn and the client's size. Call before a whole
    // frame: a change starts the view afresh, and that frame fills it.
    void set_geometry(std::optional<FrameGeometry> frame, std::optional<TerminalSize> client);

    bool active() const { return screen_ != nullptr; }

    // While menus, popups and tree choosers are shown the view stays at the
    // frame's top-left corner, where they are placed for the client's size
    // (and where a tree chooser's list begins), instead of following the
    // cursor.
    void hold_at_origin(bool held) { held_ = held; }
    // A view panned by hand (refresh-client) stays at that offset from the
    // corner, as far as the frame reaches, instead of following the cursor;
    // none follows the cursor again.
    void set_pan(std::optional<ViewPosition> pan) { pan_ = pan; }

    // The bytes the client's terminal is to get for bytes drawn for the
    // frame: the settings among them, then the rows of the view that
    // changed and the cursor. The bytes themselves while not active.
    std::string pass(std::string_view frame_bytes);

    // Where a cell of the client's terminal (0-based) stands in the frame;
    // itself while not active.
    ViewPosition frame_position(ViewPosition client) const;

    // Mouse reports in the client's input (SGR and the X10 form) rewritten
    // to the frame's positions; nothing changes while not active.
    void translate_mouse_input(std::string& input) const;

    // The view's top-left cell in the frame's area below or above the
    // status line (for tests).
    ViewPosition offset() const { return {offset_x_, offset_y_}; }

private:
    // A row of the client: the frame row it shows and the column it starts at.
    struct Source {
        std::uint32_t row = 0;
        std::uint32_t column = 0;
    };
    bool status_row(std::uint32_t client_row) const;
    Source source_of(std::uint32_t client_row) const;
    void follow_cursor();
    std::string render_row(std::uint32_t client_row) const;
    // The frame's screen keeps no cell of the default blanks that end a
    // row (a frame writes every cell of its panes): a frame as large as the
    // largest window costs what it shows, not eight bytes a cell.
    void forget_blank_ends();
    void forget_blank_end(std::uint32_t y);

    std::optional<FrameGeometry> frame_;
    TerminalSize client_{};
    std::unique_ptr<core::TerminalScreen> screen_;
    // The screen's revision when forget_blank_ends last ran.
    std::uint64_t blank_ends_forgotten_ = 0;
    std::uint32_t offset_x_ = 0;
    std::uint32_t offset_y_ = 0;
    std::uint32_t status_offset_x_ = 0;
    // What each client row shows now; none until it was drawn.
    std::vector<std::optional<std::string>> sent_;
    std::optional<bool> cursor_shown_;
    bool held_ = false;
    std::optional<ViewPosition> pan_;
};

}  // namespace zenk::render
