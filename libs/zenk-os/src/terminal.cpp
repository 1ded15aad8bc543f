/*
 * Asks the kernel for a terminal's window size, trying standard input before standard output, so a
 * redirected input still leaves the output's terminal to answer.
 */
#include "zenk/os/terminal.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

namespace zenk::os::terminal {

std::optional<TerminalSize> size_of(int fd) {
    winsize ws{};
    if (::ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) {
        return std::nullopt;
    }
    return TerminalSize{ws.ws_col, ws.ws_row};
}

std::optional<TerminalSize> current_size() {
    if (auto size = size_of(STDIN_FILENO)) {
        return size;
    }
    return size_of(STDOUT_FILENO);
}

}  // namespace zenk::os::terminal
