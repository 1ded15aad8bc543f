// The largest window and client: 2000 columns by 1000 rows.
//
// Sizes that come from outside (an attached client's terminal,
// resize-window, new-session -x/-y, a layout, the client library) are
// clamped to it where they enter, so that one pane's screen stays at a few
// tens of megabytes at most however large a size a client asks for; the wire
// itself carries any 16-bit size.
#pragma once

#include <cstdint>

#include "zenk/types/terminal_size.hpp"

namespace zenk {

inline constexpr std::uint16_t kMaxTerminalCols = 2000;
inline constexpr std::uint16_t kMaxTerminalRows = 1000;

// The size within the largest window.
constexpr TerminalSize clamp_terminal_size(TerminalSize size) {
    return TerminalSize{size.cols < kMaxTerminalCols ? size.cols : kMaxTerminalCols,
                        size.rows < kMaxTerminalRows ? size.rows : kMaxTerminalRows};
}

}  // namespace zenk
