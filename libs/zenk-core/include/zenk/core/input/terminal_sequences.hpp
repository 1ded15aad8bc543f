// Sequences for the outer terminal a client runs in: whether its type takes
// the title-stack window operations, and how to enter and leave its alternate
// screen. Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace zenk::core::terminal_sequences {

bool uses_xterm_window_ops(std::string_view term);
std::string alternate_screen_enter_sequence(std::string_view term);
std::string alternate_screen_exit_sequence(std::string_view term);

}  // namespace zenk::core::terminal_sequences
