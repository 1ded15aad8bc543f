// CopyModeSummary: what formats show of a pane in copy mode (cursor,
// selection, search), and the pane's summary as the server state has it.
//
// Thread-safety: plain values; the look-up runs under the state lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zenk/proto/identity.hpp"

namespace zenk::server {

class HandlerState;

enum class CopySelectionMode : std::uint8_t { Char, Word, Line };

struct CopyPosition {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
};

struct CopyModeSummary {
    std::uint32_t cursor_x = 0;
    std::uint32_t cursor_line = 0;
    std::string cursor_word;
    std::string cursor_line_text;
    std::string cursor_hyperlink;
    std::uint64_t scroll_position = 0;
    std::int64_t top_line_time = 0;
    bool selection_present = false;
    bool selection_active = false;
    std::optional<CopySelectionMode> selection_mode;
    std::optional<CopyPosition> selection_start;
    std::optional<CopyPosition> selection_end;
    bool rectangle = false;
    bool search_present = false;
    bool search_timed_out = false;
    bool search_count_partial = false;
    std::uint64_t search_count = 0;
    std::optional<std::string> search_match;
    std::string search_string;
};

// The summary of a pane in copy mode; nothing when it is not in copy mode.
// Copy mode does not publish its state yet, so this answers nothing for
// every pane until it does.
std::optional<CopyModeSummary> pane_copy_mode_summary(const HandlerState& state, const proto::SessionName& session,
                                                      proto::PaneId pane);

// The value of one copy-mode format variable (copy_cursor_x, selection_mode,
// search_match, ...) from a summary; nothing for another name or a part the
// summary lacks.
std::optional<std::string> copy_mode_variable(const CopyModeSummary& summary, std::string_view name);
// Whether `name` is one of those variables.
bool is_copy_mode_variable(std::string_view name);

}  // namespace zenk::server
