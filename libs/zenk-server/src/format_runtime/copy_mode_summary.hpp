// The copy-mode format variables (copy_cursor_x, selection_mode,
// search_match, ...) read from a pane's CopyModeSummary.
//
// Pure functions; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "panes/copy_mode_state.hpp"

namespace zenk::server {

// The value of one copy-mode variable; nothing for another name or a part
// the summary lacks.
std::optional<std::string> copy_mode_variable(const CopyModeSummary& summary, std::string_view name);
// Whether `name` is one of those variables.
bool is_copy_mode_variable(std::string_view name);

}  // namespace zenk::server
