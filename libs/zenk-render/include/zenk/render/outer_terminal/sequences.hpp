// Helpers of the outer terminal's sequences (the sequences themselves are
// OuterTerminal's operations): the fixed mouse sequences, mode toggles
// between two terminals and the cursor-style option.
//
// Pure functions; safe for concurrent use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zenk::render {

// SGR mouse reporting with button and motion events, and its reverse.
// Terminals keep a single tracking mode, the one set last, so button-event
// tracking (1002, which reports drags) comes after plain button tracking.
inline constexpr std::string_view kMouseOn = "\x1b[?1006h\x1b[?1000h\x1b[?1002h";
inline constexpr std::string_view kMouseOff = "\x1b[?1000l\x1b[?1002l\x1b[?1006l";

// Appends the change of one mode: nothing when old and new "on" sequences are
// equal or both absent; when they differ, the old "off" (when present) and
// the new "on"; when only the old one is present, the old "off".
void sync_toggle(std::string& out, const std::optional<std::string>& old_on,
                 const std::optional<std::string>& new_on, const std::optional<std::string>& old_off);

// Cursor style numbers: 0 the terminal's default, 1 blinking block, 2 block,
// 3 blinking underline, 4 underline, 5 blinking bar, 6 bar. Unknown and
// absent values are 0.
std::uint32_t parse_cursor_style_option(std::optional<std::string_view> value);

// "rgb:RR/GG/BB" of a colour, or none for a default-like colour (none,
// default, terminal) or a value that is no colour.
std::optional<std::string> cursor_colour_rgb_text(std::int32_t colour);

}  // namespace zenk::render
