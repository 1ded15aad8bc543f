// The size of the terminal this process runs on.
//
// Stateless; safe from any thread.
#pragma once

#include <optional>

#include "zenk/types/terminal_size.hpp"

namespace zenk::os::terminal {

// The window size of the terminal open on `fd` (TIOCGWINSZ); nothing when
// `fd` is no terminal or either dimension is 0.
std::optional<TerminalSize> size_of(int fd);

// The size of standard input's terminal, else of standard output's.
std::optional<TerminalSize> current_size();

}  // namespace zenk::os::terminal
