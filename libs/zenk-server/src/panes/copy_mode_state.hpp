// CopyModeState: what a pane in copy or view mode keeps (a private copy of
// the pane's screen, the copy-mode cursor, selection and search), as the
// pane transcript sees it: the screen copy mode shows, the digest formats
// read, a resize and new character widths. Copy mode itself implements it.
//
// Thread-safety: none of its own; changed and read only under the lock of
// the transcript that holds it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "zenk/core/screen/screen.hpp"
#include "zenk/core/utf8/utf8_config.hpp"

namespace zenk::server {

// A position in copy mode: absolute line (0 the oldest history line) and
// cell column.
struct CopyPosition {
    std::uint64_t line = 0;
    std::uint32_t x = 0;
    friend bool operator==(const CopyPosition&, const CopyPosition&) = default;
};

enum class CopySelectionMode : std::uint8_t { Character, Word, Line };

// The read-only digest of a copy-mode state that formats use.
struct CopyModeSummary {
    std::optional<CopyPosition> selection_start;
    std::optional<CopyPosition> selection_end;
    bool selection_present = false;
    bool selection_active = false;
    std::optional<CopySelectionMode> selection_mode;
    bool rectangle = false;
    bool view_mode = false;
    bool show_position = true;       // the position indicator is drawn
    std::uint64_t history_size = 0;  // lines of the copy above its visible part
    std::uint64_t cursor_line = 0;
    std::uint32_t cursor_x = 0;
    std::uint64_t scroll_position = 0;
    std::int64_t top_line_time = 0;
    std::string cursor_word;
    std::string cursor_line_text;
    std::optional<std::string> cursor_hyperlink;
    bool search_present = false;
    std::string search_pattern;
    std::uint64_t search_count = 0;
    std::optional<std::string> search_match;
    bool search_timed_out = false;
    bool search_count_partial = false;
};

class CopyModeState {
public:
    virtual ~CopyModeState() = default;

    // The screen to draw while the pane is in copy mode: the visible part of
    // the copy with the selection marked.
    virtual core::Screen render_screen() const = 0;
    virtual CopyModeSummary summary() const = 0;
    // Follows a new pane size.
    virtual void resize(std::uint16_t cols, std::uint16_t rows) = 0;
    // New character widths for the copy's screen.
    virtual void set_utf8_config(core::Utf8Config config) = 0;

protected:
    CopyModeState() = default;
    CopyModeState(const CopyModeState&) = default;
    CopyModeState& operator=(const CopyModeState&) = default;
};

}  // namespace zenk::server
