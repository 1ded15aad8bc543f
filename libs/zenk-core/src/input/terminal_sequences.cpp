/*
 * Builds the sequences that enter and leave the alternate screen, saving and restoring the window
 * title on terminals chosen by name.
 */
#include "zenk/core/input/terminal_sequences.hpp"

#include <array>

namespace zenk::core::terminal_sequences {

bool uses_xterm_window_ops(std::string_view term) {
    static constexpr std::array<std::string_view, 8> kPrefixes{"xterm", "rxvt",    "foot", "alacritty",
                                                               "wezterm", "kitty", "st",   "vte"};
    // A prefix match, so xterm-256color counts as xterm. An empty name matches nothing.
    for (std::string_view prefix : kPrefixes)
        if (term.starts_with(prefix)) return true;
    return false;
}

std::string alternate_screen_enter_sequence(std::string_view term) {
    std::string s = "\x1b[?1049h";
    // Pushes the title on the terminal's stack; the exit sequence pops it, so both need the same
    // term.
    if (uses_xterm_window_ops(term)) s += "\x1b[22;0;0t";
    return s;
}

std::string alternate_screen_exit_sequence(std::string_view term) {
    std::string s = "\x1b[?1049l";
    if (uses_xterm_window_ops(term)) s += "\x1b[23;0;0t";
    return s;
}

}  // namespace zenk::core::terminal_sequences
