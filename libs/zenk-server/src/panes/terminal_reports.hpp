// The sequences a terminal wraps pasted text in and reports focus changes
// with. The user's terminal sends them to zenk (the attach start turns
// them on); a pane's or a popup's program gets them only when it turned
// the mode on itself (core::mode::kBracketPaste, core::mode::kFocusEvents).
#pragma once

#include <string_view>

namespace zenk::server::terminal_reports {

inline constexpr std::string_view kPasteStart = "\x1b[200~";
inline constexpr std::string_view kPasteEnd = "\x1b[201~";
inline constexpr std::string_view kFocusIn = "\x1b[I";
inline constexpr std::string_view kFocusOut = "\x1b[O";

}  // namespace zenk::server::terminal_reports
