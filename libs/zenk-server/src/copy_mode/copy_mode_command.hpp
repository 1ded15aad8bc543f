// What a copy-mode command is given and what it hands back: the context the
// server builds for every command (options, the shell for pipes, a fresh
// screen for refresh-from-pane, the mouse), and the outcome: whether to
// leave copy mode and the text to store in a paste buffer or pipe to a
// shell command, which the server carries out after the command, outside
// the transcript's lock.
//
// Plain values; the context holds a screen, so it moves but does not copy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "zenk/core/screen/screen.hpp"

namespace zenk::server {

// Where the mouse is, for copy mode: the cell within the pane and the
// scrollbar values of a drag on the slider.
struct CopyModeMouseContext {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    // The mouse's row on the scrollbar track and how far below the slider's
    // top the drag took hold of it; a negative offset means no drag.
    std::uint16_t scrollbar_row = 0;
    std::int32_t scrollbar_grab_offset = -1;
};

struct CopyModeCommandContext {
    std::string word_separators = " -_@";
    std::string shell = "/bin/sh";
    std::optional<std::string> cwd;
    // A fresh copy of the source pane's screen, only for refresh-from-pane.
    std::optional<core::Screen> screen;
    std::optional<CopyModeMouseContext> mouse;
    bool mode_keys_vi = false;
};

// Which paste buffer a copy goes to.
struct CopyBufferNamed {
    std::string name;
    friend bool operator==(const CopyBufferNamed&, const CopyBufferNamed&) = default;
};
struct CopyBufferAutomatic {
    friend bool operator==(const CopyBufferAutomatic&, const CopyBufferAutomatic&) = default;
};
// The most recent buffer (with `append`).
struct CopyBufferTop {
    friend bool operator==(const CopyBufferTop&, const CopyBufferTop&) = default;
};
using CopyBufferTarget = std::variant<CopyBufferNamed, CopyBufferAutomatic, CopyBufferTop>;

struct CopyModeTransfer {
    std::string data;                         // UTF-8; present even when empty
    std::optional<std::string> pipe_command;  // absent: nothing is piped
    std::optional<CopyBufferTarget> target;   // absent: no paste buffer is written
    bool append = false;
    friend bool operator==(const CopyModeTransfer&, const CopyModeTransfer&) = default;
};

struct CopyModeCommandOutcome {
    std::optional<CopyModeTransfer> transfer;
    bool cancel = false;  // leave copy mode
    friend bool operator==(const CopyModeCommandOutcome&, const CopyModeCommandOutcome&) = default;
};

}  // namespace zenk::server
